/*
 * Builds the backend requests for listing and creating velms, keeping the password out of the
 * arguments, and turns each JSON reply into normalized velm JSON text or an error naming the
 * command.
 */
#include "model/velm_requests.hpp"

#include <utility>

namespace model {

BackendRequest list_velms_request(const std::string& user_id, const std::string& password) {
  return BackendRequest{"list-velms", {user_id}, {{"password", password}}, std::nullopt};
}

std::string avatar_style_flag() { return "--avatar-style"; }

BackendRequest create_velm_request(const CreateVelmArgs& a) {
  BackendRequest req{"create-velm", {}, {{"password", a.password}}, std::nullopt};
  // The order is fixed, with the user id first and without a flag. An empty value still keeps its
  // place after its flag.
  req.args = {a.user_id,
              "--name", a.name,
              "--genesis-prompt", a.genesis_prompt,
              "--ai-provider", a.ai_provider,
              "--ai-model", a.ai_model,
              "--voice-model", a.voice_model,
              "--owner-pubkey", a.owner_pubkey,
              "--encrypt-genesis", a.encrypt_genesis ? "true" : "false",
              "--favorite-color", a.favorite_color};
  // Tests presence, not content: an empty path still counts as a file and rules out generation and
  // style.
  if (a.avatar_file) {
    req.args.push_back("--avatar-file");
    req.args.push_back(*a.avatar_file);
  } else if (a.generate_avatar) {
    req.args.push_back("--generate-avatar");
    if (a.avatar_style) {
      req.args.push_back(avatar_style_flag());
      req.args.push_back(*a.avatar_style);
    }
  }
  return req;
}

platform::Result<std::string> list_velms_result(json reply) {
  // Reading into Velm and writing it out again drops unknown keys and fills absent optional fields
  // with null.
  auto velms = reply_from_json<std::vector<Velm>>("list-velms", std::move(reply));
  if (!velms) return velms.error();
  return serialize_velm_list(*velms);
}

platform::Result<std::string> create_velm_result(json reply) {
  auto velm = reply_from_json<Velm>("create-velm", std::move(reply));
  if (!velm) return velm.error();
  return serialize_velm(*velm);
}

}  // namespace model
