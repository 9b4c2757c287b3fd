#pragma once
// The data half of the velm listing and creation commands: the backend request each one sends
// and the handling of the backend's reply. The commands themselves (argument reading, guards,
// the backend runner) only pass these values through:
//
//   list_velms:  read userId, password -> identifier check of userId as "user_id"
//                -> list_velms_request(userId, password) -> backend runner (its error text is
//                returned unchanged) -> list_velms_result(reply) -> the command's result
//   create_velm: read the thirteen arguments -> rate limiter "create_velm" -> identifier check
//                of userId as "user_id" -> create_velm_request(args) -> backend runner
//                -> create_velm_result(reply) -> the command's result

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/record.hpp"
#include "model/velm.hpp"
#include "platform/core/result.hpp"

namespace model {

// One backend request as data: subcommand, positional values, secrets, optional time limit.
// Secrets travel only in the secrets map, never among the positional values.
struct BackendRequest {
  std::string subcommand;
  std::vector<std::string> args;
  std::map<std::string, std::string> secrets;
  std::optional<unsigned> timeout_secs;  // none: the runner's default

  bool operator==(const BackendRequest&) const = default;
};

// list-velms with the user id as its one positional value, the password as secret "password".
BackendRequest list_velms_request(const std::string& user_id, const std::string& password);

// The arguments of create_velm after they were read.
struct CreateVelmArgs {
  std::string user_id;
  std::string name;
  std::string genesis_prompt;
  std::string ai_provider;
  std::string ai_model;
  std::string voice_model;
  std::string owner_pubkey;
  std::string password;
  bool encrypt_genesis = false;
  std::string favorite_color;
  std::optional<std::string> avatar_file;
  bool generate_avatar = false;
  std::optional<std::string> avatar_style;
};

// "--avatar-style", shared with the mint preparation.
std::string avatar_style_flag();

// create-velm: the user id, seven flags with their values (values sent as given), then the
// avatar values: "--avatar-file" and the path when a file is given; otherwise, when an avatar
// is to be generated, "--generate-avatar" and, only with a style, "--avatar-style" and the
// style; otherwise nothing. The password is the secret "password".
BackendRequest create_velm_request(const CreateVelmArgs& args);

// The reply of list-velms read into velms and written as the command's result (a JSON array
// of velm objects), or "Failed to parse list-velms response: ...".
platform::Result<std::string> list_velms_result(json reply);

// The reply of create-velm read into one velm and written as the command's result, or
// "Failed to parse create-velm response: ...".
platform::Result<std::string> create_velm_result(json reply);

}  // namespace model
