/*
 * Describes the velm and skill commands as data: each row names a command and its typed arguments,
 * then chains the checks, secrets, timeouts, request values and reply type that apply to it.
 * command_rows() only builds this list and hands it over by value; nothing is sent while it runs.
 * The values inside .send() stand in the order the backend receives them, so reordering them
 * changes the request. creation_values() builds the long value list of create_velm apart from its
 * row, with a gap in the middle where another creating command can put values of its own.
 */
#include "agents/rows.hpp"

#include <string>
#include <utility>

#include "agents/avatar_files.hpp"
#include "agents/records.hpp"
#include "model/address.hpp"
#include "model/generic_success.hpp"
#include "model/typescript.hpp"
#include "model/velm.hpp"

namespace agents {

std::vector<dispatch::RequestValue> creation_values(std::vector<dispatch::RequestValue> after_owner) {
  using namespace dispatch::rows;
  // The user id is positional and has no flag name. Each flag() pairs the name the backend reads
  // with the name of the page's argument, so the two spellings can differ, as in --ai-model and
  // aiModel.
  std::vector<dispatch::RequestValue> values{arg("userId"),
                                          flag("--name", "name"),
                                          flag("--genesis-prompt", "genesisPrompt"),
                                          flag("--ai-provider", "aiProvider"),
                                          flag("--ai-model", "aiModel"),
                                          flag("--voice-model", "voiceModel"),
                                          flag("--owner-pubkey", "ownerPubkey")};
  // With the default empty list nothing goes in here, and --encrypt-genesis directly follows the
  // owner's public key.
  values.insert(values.end(), after_owner.begin(), after_owner.end());
  // A given avatarFile drops both generation flags, and a style also needs generateAvatar to be
  // true. With avatarFile null, generateAvatar true and avatarStyle "pixel", the request ends in
  // --generate-avatar --avatar-style pixel. --generate-avatar stands alone, while
  // --encrypt-genesis is followed by its value as text.
  values.insert(values.end(),
                {flag("--encrypt-genesis", "encryptGenesis"), flag("--favorite-color", "favoriteColor"),
                 flag_if_given("--avatar-file", "avatarFile"),
                 flag_if_true("--generate-avatar", "generateAvatar").unless_given("avatarFile"),
                 flag_if_given("--avatar-style", "avatarStyle").unless_given("avatarFile").when_true("generateAvatar")});
  return values;
}

dispatch::RowList command_rows() {
  using namespace dispatch::rows;
  dispatch::RowList r;
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- agents and skills ----
  // Adding experience points is not re-sent: a second delivery would add them twice.
  add(cmd("add_skill_xp", {T("userId"), T("velmId"), T("skillId"), I32("xpAmount"), OT("evidenceBlockId")})
          .uv()
          .no_secret()
          .never_resent("the velm list")
          .send({arg("userId"), arg("velmId"), arg("skillId"), arg("xpAmount"), if_given("evidenceBlockId")})
          .answers<model::GenericSuccessResponse>());
  // The page's masterPassword travels under the secret name "password". The error prefix is
  // spelled out because it says "cleanup", not the command's full name as the other typed replies
  // do.
  add(cmd("cleanup_incomplete_velms", {T("userId"), T("masterPassword")})
          .u()
          .secret("password", "masterPassword")
          .timeout(30)
          .send({arg("userId")})
          .reply<agents::CleanupIncompleteVelmsResponse>("Failed to parse cleanup response: "));
  // The password is absent from creation_values() because it goes as a secret, not among the
  // flags. avatarFile is tied to the paths recorded under kCroppedAvatar, the record that saving a
  // cropped avatar makes.
  add(cmd("create_velm", {T("userId"), T("name"), T("genesisPrompt"), T("aiProvider"), T("aiModel"), T("voiceModel"),
                          T("ownerPubkey"), T("password"), B("encryptGenesis"), T("favoriteColor"), OT("avatarFile"),
                          B("generateAvatar"), OT("avatarStyle")})
          .rate("create_velm")
          .u()
          .written_file("avatarFile", agents::kCroppedAvatar)
          .never_resent("the velm list")
          .send(creation_values())
          .reply<model::Velm>());
  // Deleting may sweep the velm's wallet: never carried out twice. The address the sweep goes to
  // names a thing: it holds no control character and does not begin with "-".
  // The sweep address, when one is given, is read as every address argument is (decoded with its
  // checksum, sent in its normal form); the empty text asks for no sweep.
  add(cmd("delete_velm", {T("userId"), T("velmId"), T("password"), OT("sweepAddress")})
          .uv()
          .normal_form("sweepAddress", model::kAddressKind, model::normal_address)
          .never_resent("the velm list")
          .send({arg("userId"), arg("velmId"), flag_if_filled("--sweep-address", "sweepAddress")})
          .reply<agents::DeleteResponse>());
  // There is no userId here, so velmId is checked by its own name. The two passwords need distinct
  // secret names, since one request carries both.
  add(cmd("export_velm", {T("velmId"), T("exportPath"), T("exportPassword"), T("masterPassword")})
          .check("velmId")
          .picked_path("exportPath")
          .secret("export_password", "exportPassword")
          .secret("master_password", "masterPassword")
          .finished_before_exit()
          .send({arg("velmId"), arg("exportPath")})
          .reply<agents::ExportVelmResponse>());
  add(cmd("get_velm_skills", {T("userId"), T("velmId")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId")})
          .reply<agents::SkillsResponse>());
  // Only the user id and the category are request values. The WIF is a private key in text form,
  // so it goes with the password among the secrets.
  add(cmd("import_from_wallet", {T("userId"), T("walletWif"), T("categoryId"), T("password")})
          .u()
          .names("categoryId")
          .secret("password", "password")
          .secret("wallet_wif", "walletWif")
          .never_resent("the velm list")
          .send({arg("userId"), flag("--category-id", "categoryId")})
          .reply<agents::ImportFromWalletResponse>());
  add(cmd("import_velm", {T("importPath"), T("importPassword"), T("masterPassword")})
          .picked_path("importPath")
          .secret("import_password", "importPassword")
          .secret("master_password", "masterPassword")
          .never_resent("the velm list")
          .send({arg("importPath")})
          .reply<agents::ImportVelmResponse>());
  // No secret is named, yet the password is sent as the secret "password": that is a row's
  // default. Rows whose command takes no password turn it off with .no_secret().
  add(cmd("list_velms", {T("userId"), T("password")}).u().send({arg("userId")}).reply<std::vector<model::Velm>>());
  // Shares its record with delete_velm, so a change to DeleteResponse changes both answers.
  add(cmd("reset_velm", {T("userId"), T("velmId"), T("password")})
          .uv()
          .timeout(30)
          .send({arg("userId"), arg("velmId")})
          .reply<agents::DeleteResponse>());
  // The path of the saved image, for the avatar commands' argument.
  add(local("save_cropped_avatar", {T("base64Data")}).answers<std::string>());
  add(cmd("save_velm_skills", {T("userId"), T("velmId"), T("skillsJson")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId"), arg("skillsJson")})
          .reply<agents::SkillsResponse>());
  // With .answers<>() the backend's JSON passes through unchanged, whereas .reply<>() reads it
  // into a record and refuses what does not fit.
  add(cmd("unlock_skill", {T("userId"), T("velmId"), T("skillId")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId"), arg("skillId")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("update_velm_avatar", {T("userId"), T("velmId"), T("avatarPath")})
          .uv()
          .written_file("avatarPath", agents::kCroppedAvatar)
          .no_secret()
          .send({arg("userId"), arg("velmId"), arg("avatarPath")})
          .answers<model::GenericSuccessResponse>());
  // Seven fixed positions; the password only as a secret, and only when given.
  add(cmd("update_velm_config", {T("userId"), T("velmId"), OT("aiModel"), OT("voiceModel"), OT("favoriteColor"),
                                 OB("ttsEnabled"), OT("evaluationModel"), OT("password")})
          .send({arg("userId"), arg("velmId"), or_empty("aiModel"), or_empty("voiceModel"), or_empty("favoriteColor"),
                 or_empty("ttsEnabled"), or_empty("evaluationModel")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("upload_avatar_to_ipfs", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId")})
          .reply<agents::UploadAvatarToIpfsResponse>());
  return r;
}

}  // namespace agents
