#include "shell/dispatch/command_table.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "accounts/records.hpp"
#include "agents/avatar_files.hpp"
#include "agents/records.hpp"
#include "conversations/chat_records.hpp"
#include "memory/records.hpp"
#include "model/generic_success.hpp"
#include "model/velm.hpp"
#include "models/records.hpp"
#include "relationships/clearance.hpp"
#include "relationships/relationship.hpp"
#include "relationships/tags.hpp"
#include "relationships/trust.hpp"
#include "voice/records.hpp"
#include "wallet/records.hpp"

namespace shell {
namespace {

ParamSpec T(std::string_view k) { return {k, Kind::text}; }
ParamSpec OT(std::string_view k) { return {k, Kind::opt_text}; }
ParamSpec B(std::string_view k) { return {k, Kind::boolean}; }
ParamSpec OB(std::string_view k) { return {k, Kind::opt_boolean}; }
ParamSpec I32(std::string_view k) { return {k, Kind::i32}; }
ParamSpec OI32(std::string_view k) { return {k, Kind::opt_i32}; }
ParamSpec OU32(std::string_view k) { return {k, Kind::opt_u32}; }
ParamSpec I64(std::string_view k) { return {k, Kind::i64}; }
ParamSpec OI64(std::string_view k) { return {k, Kind::opt_i64}; }
ParamSpec U64(std::string_view k) { return {k, Kind::u64}; }
ParamSpec LT(std::string_view k) { return {k, Kind::text_list}; }
ParamSpec OLT(std::string_view k) { return {k, Kind::opt_text_list}; }
ParamSpec BYTES(std::string_view k) { return {k, Kind::byte_list}; }
ParamSpec APP(std::string_view k = "appHandle") { return {k, Kind::app_handle}; }

std::string_view id_name(std::string_view key) {
  if (key == "userId") return "user_id";
  if (key == "velmId") return "velm_id";
  if (key == "entityId") return "entity_id";
  if (key == "requestId") return "request_id";
  if (key == "entityFilter") return "entity_filter";
  if (key == "username") return "username";
  if (key == "installId") return "install_id";
  if (key == "pendingId") return "pending_id";
  throw std::logic_error(fmt::format("no identifier name for key {}", key));
}

// The elements of a request's values (see RequestValue).
using F = RequestValue::Form;
RequestValue arg(std::string_view key) { return {F::arg, key, {}, {}, {}}; }
[[maybe_unused]] RequestValue lit(std::string_view text) { return {F::literal, {}, text, {}, {}}; }
RequestValue flag(std::string_view flag, std::string_view key) { return {F::flag, key, flag, {}, {}}; }
RequestValue flag_if_true(std::string_view flag, std::string_view key) { return {F::flag_if_true, key, flag, {}, {}}; }
RequestValue flag_if_given(std::string_view flag, std::string_view key) {
  return {F::flag_if_given, key, flag, {}, {}};
}
RequestValue flag_if_filled(std::string_view flag, std::string_view key) {
  return {F::flag_if_filled, key, flag, {}, {}};
}
[[maybe_unused]] RequestValue if_given(std::string_view key) { return {F::if_given, key, {}, {}, {}}; }
[[maybe_unused]] RequestValue or_empty(std::string_view key) { return {F::or_empty, key, {}, {}, {}}; }
RequestValue or_default(std::string_view key, std::string_view fallback) {
  return {F::or_default, key, fallback, {}, {}};
}

// One row as written below; finish() turns it into the table's row.
struct Row {
  CommandSpec spec;
  std::optional<std::vector<SecretSpec>> secrets;  // none: the master password rule

  Row&& check(std::string_view key) && {
    spec.guards.push_back({Guard::Kind::identifier, key, id_name(key)});
    return std::move(*this);
  }
  Row&& uv() && { return std::move(*this).check("userId").check("velmId"); }
  Row&& u() && { return std::move(*this).check("userId"); }
  Row&& rate(std::string_view key) && {
    spec.guards.push_back({Guard::Kind::rate_limit, key, {}});
    return std::move(*this);
  }
  // The text argument must be exactly one of these texts (see Guard::Kind::one_of); checked after
  // the identifier and path checks.
  Row&& one_of(std::string_view key, std::string_view what, std::vector<std::string_view> allowed) && {
    spec.guards.push_back({Guard::Kind::one_of, key, what, std::move(allowed)});
    return std::move(*this);
  }
  // The argument names a file the shell wrote in this run for this purpose (or no file at all).
  Row&& written_file(std::string_view key, std::string_view purpose) && {
    spec.guards.push_back({Guard::Kind::written_file, key, purpose, {}});
    return std::move(*this);
  }
  // The argument names a path the user picked through a file dialog in this run (or no file).
  Row&& picked_path(std::string_view key) && {
    spec.guards.push_back({Guard::Kind::picked_path, key, {}, {}});
    return std::move(*this);
  }
  // The check of the program's own install: run from an AppImage, the backend must be packaged.
  Row&& packaging() && {
    spec.guards.push_back({Guard::Kind::packaging, {}, {}});
    return std::move(*this);
  }
  Row&& sub(std::string name) && {
    spec.subcommand = std::move(name);
    return std::move(*this);
  }
  Row&& timeout(int seconds) && {
    spec.timeout_s = seconds;
    return std::move(*this);
  }
  Row&& road(Backend backend) && {
    spec.backend = backend;
    return std::move(*this);
  }
  Row&& no_secret() && {
    secrets.emplace();
    return std::move(*this);
  }
  // Left out when an optional argument has no value.
  Row&& secret(std::string_view name, std::string_view key) && {
    if (!secrets) secrets.emplace();
    secrets->push_back({name, key, false});
    return std::move(*this);
  }
  // Always in the map: the empty text when the optional argument has no value.
  Row&& secret_always(std::string_view name, std::string_view key) && {
    if (!secrets) secrets.emplace();
    secrets->push_back({name, key, true});
    return std::move(*this);
  }
  Row&& never_resent() && {
    spec.resendable = false;
    return std::move(*this);
  }
  // Its values must stay off command lines: no one-shot fallback.
  Row&& no_oneshot() && {
    spec.oneshot_fallback = false;
    return std::move(*this);
  }
  Row&& send(std::vector<RequestValue> values) && {
    spec.request = std::move(values);
    return std::move(*this);
  }
  // The reply read as this record (or list of records) and written in declared member order.
  template <class R>
  Row&& reply(std::string failure_prefix = {}) && {
    spec.reply = record_reply<R>(std::move(failure_prefix));
    return std::move(*this);
  }
};

Row make(std::string_view name, Mode mode, Backend backend, std::vector<ParamSpec> params) {
  Row r;
  r.spec.name = name;
  r.spec.mode = mode;
  r.spec.backend = backend;
  r.spec.params = std::move(params);
  return r;
}
// A task that asks the backend through the runner.
Row cmd(std::string_view name, std::vector<ParamSpec> params) {
  return make(name, Mode::task, Backend::runner, std::move(params));
}
// A task that runs the backend once as its own process.
Row one_shot(std::string_view name, std::vector<ParamSpec> params) {
  return make(name, Mode::task, Backend::one_shot, std::move(params));
}
// A task that the shell answers without the backend.
Row local(std::string_view name, std::vector<ParamSpec> params) {
  return make(name, Mode::task, Backend::none, std::move(params));
}
// A synchronous command on the main thread (none of them asks the backend).
Row sync(std::string_view name, std::vector<ParamSpec> params) {
  return make(name, Mode::sync, Backend::none, std::move(params));
}

bool has_param(const CommandSpec& s, std::string_view key) {
  return std::any_of(s.params.begin(), s.params.end(), [&](const ParamSpec& p) { return p.key == key; });
}

CommandSpec finish(Row row) {
  CommandSpec s = std::move(row.spec);
  if (s.backend == Backend::none) return s;
  // As a rule the subcommand is the command name in kebab case.
  if (s.subcommand.empty()) {
    s.subcommand = std::string(s.name);
    std::replace(s.subcommand.begin(), s.subcommand.end(), '_', '-');
  }
  // Every user and velm id that reaches the backend names a folder of its data: check it, also
  // where the command's own list leaves it out (after the listed ones).
  for (std::string_view key : {"userId", "velmId"}) {
    const bool listed = std::any_of(s.guards.begin(), s.guards.end(), [&](const Guard& g) {
      return g.kind == Guard::Kind::identifier && g.key == key;
    });
    // Path and value checks come after every identifier check.
    const auto before = std::find_if(s.guards.begin(), s.guards.end(), [](const Guard& g) {
      return g.kind == Guard::Kind::one_of || g.kind == Guard::Kind::written_file ||
             g.kind == Guard::Kind::picked_path;
    });
    if (!listed && has_param(s, key)) s.guards.insert(before, {Guard::Kind::identifier, key, id_name(key)});
  }
  // Unless the row says otherwise, the master password travels as the secret "password".
  if (row.secrets) {
    s.secrets = std::move(*row.secrets);
  } else if (has_param(s, "password")) {
    s.secrets = {{"password", "password", false}};
  }
  if (s.reply.read_record && s.reply.failure_prefix.empty()) {
    s.reply.failure_prefix = fmt::format("Failed to parse {} response: ", s.subcommand);
  }
  return s;
}

std::vector<Row> rows() {
  std::vector<Row> r;
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- the shell itself ----
  add(sync("force_exit", {}));
  add(sync("get_bundle_dir", {}));
  add(sync("greet", {T("name")}));
  add(local("open_external_url", {T("url")}));

  // ---- backend bridge ----
  add(local("get_backend_diagnostics", {}));

  // ---- agents and skills ----
  // Adding experience points is not re-sent: a second delivery would add them twice.
  add(cmd("add_skill_xp", {T("userId"), T("velmId"), T("skillId"), I32("xpAmount"), OT("evidenceBlockId")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId"), arg("skillId"), arg("xpAmount"), if_given("evidenceBlockId")}));
  add(cmd("cleanup_incomplete_velms", {T("userId"), T("masterPassword")})
          .u()
          .secret("password", "masterPassword")
          .timeout(30)
          .send({arg("userId")})
          .reply<agents::CleanupIncompleteVelmsResponse>("Failed to parse cleanup response: "));
  add(cmd("create_velm", {T("userId"), T("name"), T("genesisPrompt"), T("aiProvider"), T("aiModel"), T("voiceModel"),
                          T("ownerPubkey"), T("password"), B("encryptGenesis"), T("favoriteColor"), OT("avatarFile"),
                          B("generateAvatar"), OT("avatarStyle")})
          .rate("create_velm")
          .u()
          .written_file("avatarFile", agents::kCroppedAvatar)
          .never_resent()
          // The avatar: its file when one is given, else its generation, with a style only when given.
          .send({arg("userId"), flag("--name", "name"), flag("--genesis-prompt", "genesisPrompt"),
                 flag("--ai-provider", "aiProvider"), flag("--ai-model", "aiModel"), flag("--voice-model", "voiceModel"),
                 flag("--owner-pubkey", "ownerPubkey"), flag("--encrypt-genesis", "encryptGenesis"),
                 flag("--favorite-color", "favoriteColor"), flag_if_given("--avatar-file", "avatarFile"),
                 flag_if_true("--generate-avatar", "generateAvatar").unless_given("avatarFile"),
                 flag_if_given("--avatar-style", "avatarStyle").unless_given("avatarFile").when_true("generateAvatar")})
          .reply<model::Velm>());
  // Deleting may sweep the velm's wallet: never carried out twice.
  add(cmd("delete_velm", {T("userId"), T("velmId"), T("password"), OT("sweepAddress")})
          .uv()
          .never_resent()
          .send({arg("userId"), arg("velmId"), flag_if_filled("--sweep-address", "sweepAddress")})
          .reply<agents::DeleteResponse>());
  add(cmd("export_velm", {T("velmId"), T("exportPath"), T("exportPassword"), T("masterPassword")})
          .check("velmId")
          .picked_path("exportPath")
          .secret("export_password", "exportPassword")
          .secret("master_password", "masterPassword")
          .send({arg("velmId"), arg("exportPath")})
          .reply<agents::ExportVelmResponse>());
  add(cmd("get_velm_skills", {T("userId"), T("velmId")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId")})
          .reply<agents::SkillsResponse>());
  add(cmd("import_from_wallet", {T("userId"), T("walletWif"), T("categoryId"), T("password")})
          .u()
          .secret("password", "password")
          .secret("wallet_wif", "walletWif")
          .never_resent()
          .send({arg("userId"), flag("--category-id", "categoryId")})
          .reply<agents::ImportFromWalletResponse>());
  add(cmd("import_velm", {T("importPath"), T("importPassword"), T("masterPassword")})
          .picked_path("importPath")
          .secret("import_password", "importPassword")
          .secret("master_password", "masterPassword")
          .never_resent()
          .send({arg("importPath")})
          .reply<agents::ImportVelmResponse>());
  add(cmd("list_velms", {T("userId"), T("password")}).u().send({arg("userId")}).reply<std::vector<model::Velm>>());
  add(cmd("reset_velm", {T("userId"), T("velmId"), T("password")})
          .uv()
          .timeout(30)
          .send({arg("userId"), arg("velmId")})
          .reply<agents::DeleteResponse>());
  add(local("save_cropped_avatar", {T("base64Data")}));
  add(cmd("save_velm_skills", {T("userId"), T("velmId"), T("skillsJson")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId"), arg("skillsJson")})
          .reply<agents::SkillsResponse>());
  add(cmd("unlock_skill", {T("userId"), T("velmId"), T("skillId")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId"), arg("skillId")}));
  add(cmd("update_velm_avatar", {T("userId"), T("velmId"), T("avatarPath")})
          .uv()
          .written_file("avatarPath", agents::kCroppedAvatar)
          .no_secret()
          .send({arg("userId"), arg("velmId"), arg("avatarPath")}));
  // Seven fixed positions; the password only as a secret, and only when given.
  add(cmd("update_velm_config", {T("userId"), T("velmId"), OT("aiModel"), OT("voiceModel"), OT("favoriteColor"),
                                 OB("ttsEnabled"), OT("evaluationModel"), OT("password")})
          .send({arg("userId"), arg("velmId"), or_empty("aiModel"), or_empty("voiceModel"), or_empty("favoriteColor"),
                 or_empty("ttsEnabled"), or_empty("evaluationModel")}));
  add(cmd("upload_avatar_to_ipfs", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId")})
          .reply<agents::UploadAvatarToIpfsResponse>());

  // ---- conversations and peer network ----
  add(cmd("accept_introduction", {T("userId"), T("velmId"), T("relayId"), T("password")}).uv());
  // Its handler writes the image to a temporary file and sends the file's path in its place.
  add(cmd("analyze_image", {T("userId"), T("velmId"), T("imageBase64"), T("userMessage"), T("password")})
          .rate("analyze_image")
          .reply<conversations::AnalyzeImageResponse>());
  add(cmd("cancel_stream", {T("userId"), T("velmId"), T("password"), OI64("spokenChars")})
          .timeout(10)
          .send({arg("userId"), arg("velmId"), or_default("spokenChars", "0")}));
  add(cmd("continue_multi_velm_conversation",
          {T("userId"), T("conversationId"), T("password"), OB("skipTools"), OT("participantIds")}));
  add(cmd("continue_p2p_conversation", {T("userId"), T("conversationId"), T("sessionId"), T("localVelms"),
                                        T("remoteConnections"), T("password")})
          .u());
  add(cmd("create_p2p_session",
          {T("userId"), T("velmId"), T("localVelms"), T("remoteCommitments"), T("topic"), T("password")})
          .uv());
  add(cmd("end_multi_velm_conversation", {T("userId"), T("conversationId"), B("anchor"), T("password")}));
  add(cmd("evaluate_introduction", {T("userId"), T("velmId"), T("fromName"), T("introMessage"), T("password")}).uv());
  add(cmd("generate_introduction",
          {T("userId"), T("velmId"), T("toCommitment"), T("toName"), T("toDescription"), T("password")})
          .uv());
  add(cmd("get_connections", {T("userId"), T("velmId")}).uv().no_secret());
  add(cmd("get_next_speaker", {T("userId"), T("conversationId"), T("password")}));
  add(cmd("get_online_velms", {T("userId")}).u().no_secret());
  add(cmd("get_p2p_sessions", {T("userId"), T("velmId"), T("password")}).uv());
  add(cmd("get_pending_introductions", {T("userId"), T("velmId"), T("password")}).uv());
  add(cmd("inject_multi_velm_user_message", {T("userId"), T("conversationId"), T("message"), T("password")}));
  add(cmd("inject_p2p_block", {T("userId"), T("conversationId"), T("sessionId"), T("blockData"), T("fromCommitment"),
                               T("localVelms"), T("remoteConnections"), T("password")})
          .u());
  add(cmd("lock_in_multi_velm_response",
          {T("userId"), T("conversationId"), I64("timestamp"), T("password"), OT("participantIds")}));
  add(cmd("process_p2p_message", {T("userId"), T("velmId"), T("fromName"), T("fromCommitment"), T("message"),
                                  T("context"), T("password")})
          .uv());
  add(cmd("reject_introduction", {T("userId"), T("velmId"), T("relayId"), T("password")}).uv());
  add(cmd("run_background_turns", {T("userId"), T("conversationId"), T("excludeVelmIds"), T("password")}));
  // Its values handler hands on web addresses only.
  add(cmd("save_image", {T("userId"), T("velmId"), T("imageUrl")}).no_secret().reply<conversations::SaveImageResponse>());
  add(cmd("send_introduction", {T("userId"), T("velmId"), T("toCommitment"), T("message"), T("password")}).uv());
  add(cmd("send_message", {T("userId"), T("velmId"), T("message"), T("password")})
          .rate("send_message")
          .uv()
          .timeout(300)
          .never_resent()
          .send({arg("userId"), arg("velmId"), arg("message")})
          .reply<conversations::ChatResponse>());
  add(cmd("send_message_streaming", {T("userId"), T("velmId"), T("message"), T("password")})
          .rate("send_message")
          .uv()
          .timeout(300)
          .never_resent()
          .send({arg("userId"), arg("velmId"), arg("message")})
          .reply<conversations::ChatResponse>());
  add(cmd("send_p2p_user_message", {T("userId"), T("conversationId"), T("sessionId"), T("message"), T("localVelms"),
                                    T("remoteConnections"), T("password")})
          .u());
  add(cmd("start_multi_velm_conversation",
          {T("userId"), T("velmIdsStr"), T("initialPrompt"), T("password"), T("conversationMode")})
          .u());
  add(cmd("start_p2p_conversation", {T("userId"), T("localVelms"), T("remoteConnections"), T("sessionId"),
                                     T("initialPrompt"), T("password")})
          .u());

  // ---- memory chain, sessions and owner knowledge ----
  // Its handler announces a successful anchoring as "anchor-complete".
  add(cmd("anchor_session", {T("userId"), T("velmId"), T("password")})
          .rate("anchor_session")
          .never_resent()
          .send({arg("userId"), arg("velmId")}));
  add(cmd("check_sessions", {T("userId"), T("velmId")}).no_secret().send({arg("userId"), arg("velmId")}));
  add(cmd("delete_session_block", {T("userId"), T("velmId"), I32("blockNumber"), T("password"), OI64("timestamp")})
          .never_resent()
          .send({arg("userId"), arg("velmId"), arg("blockNumber"), if_given("timestamp")}));
  add(cmd("discard_last_block", {T("userId"), T("velmId"), T("password")})
          .never_resent()
          .send({arg("userId"), arg("velmId")}));
  add(cmd("discard_session", {T("userId"), T("velmId"), T("password")}).never_resent().send({arg("userId"), arg("velmId")}));
  add(cmd("get_block_preferences", {T("userId")}).u().no_secret());
  add(cmd("get_velm_blocks", {T("userId"), T("velmId"), T("password"), OI32("limit"), OI32("offset")})
          .uv()
          .send({arg("userId"), arg("velmId"), or_default("limit", "100"), or_default("offset", "0")}));
  add(cmd("update_block_preferences",
          {T("userId"), OB("individualAutoAnchor"), OI32("individualAnchorThreshold"), OB("groupAutoAnchor"),
           OI32("groupAnchorThreshold"), OB("autoSyncIpfsOnAnchor"), OB("autoSyncIpfsPeriodic"),
           OI32("autoSyncIpfsInterval")})
          .u()
          .no_secret());

  // Owner facts and the chain sync. The fact commands carry the owner's private facts among their
  // values: they never fall back to a one-shot run, where those would stand in its argument list.
  // Writing a fact or syncing the chain is never sent twice.
  add(cmd("set_owner_info_field", {T("userId"), T("velmId"), T("password"), T("category"), T("key"), T("value"),
                                   OT("sensitivity"), OT("source"), OI32("confidence"), OT("blockId")})
          .uv()
          .never_resent()
          .no_oneshot()
          .send({arg("userId"), arg("velmId"), arg("category"), arg("key"), arg("value"), or_empty("sensitivity"),
                 or_default("source", "explicit"), or_default("confidence", "100"), if_given("blockId")})
          .reply<model::GenericSuccessResponse>());
  add(cmd("delete_owner_info_field", {T("userId"), T("velmId"), T("password"), T("category"), T("key")})
          .uv()
          .never_resent()
          .no_oneshot()
          .send({arg("userId"), arg("velmId"), arg("category"), arg("key")})
          .reply<model::GenericSuccessResponse>());
  add(cmd("update_owner_info_sensitivity",
          {T("userId"), T("velmId"), T("password"), T("category"), T("key"), T("sensitivity")})
          .uv()
          .never_resent()
          .no_oneshot()
          .send({arg("userId"), arg("velmId"), arg("category"), arg("key"), arg("sensitivity")})
          .reply<model::GenericSuccessResponse>());
  add(cmd("get_owner_info", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId")})
          .reply<memory::OwnerInfoResponse>());
  add(cmd("sync_to_chain", {T("userId"), T("velmId"), T("password")})
          .uv()
          .never_resent()
          .send({arg("userId"), flag("--velm-id", "velmId")})
          .reply<memory::SyncToChainResponse>());

  // The chain-state cache's previews and watchers, recall and the prompt inspections.
  add(cmd("get_context_preview", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), lit("--velm-id"), arg("velmId")}));
  // Sends no user id and no password; the velm id still names a folder of the backend's data.
  add(cmd("get_debug_prompt", {T("velmId")}).no_secret().send({arg("velmId")}));
  add(cmd("get_system_prompt_preview", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), lit("--velm-id"), arg("velmId")}));
  add(cmd("recall_last_context", {T("userId"), T("velmId"), T("password")}).uv().send({arg("userId"), arg("velmId")}));
  add(cmd("start_event_watcher_cmd", {T("userId"), T("velmId"), T("password")})
          .uv()
          .sub("watch-events")
          .send({arg("userId"), arg("velmId")}));
  // No password, also when the caller gives one.
  add(cmd("stop_event_watcher_cmd", {T("userId"), T("velmId")})
          .uv()
          .sub("stop-watch-events")
          .no_secret()
          .send({arg("userId"), arg("velmId")}));

  // ---- relationships, trust and clearance ----
  add(cmd("add_relationship_tag", {T("userId"), T("velmId"), T("entityId"), T("tag"), T("password")})
          .uv()
          .check("entityId")
          .send({arg("userId"), arg("velmId"), arg("entityId"), arg("tag")})
          .reply<relationships::TagUpdateResponse>("Parse error: "));
  // The fourth value always stands: the days, or the empty text.
  add(cmd("approve_clearance_request",
          {T("userId"), T("velmId"), T("requestId"), OT("password"), OU32("expiresInDays")})
          .uv()
          .check("requestId")
          .secret_always("password", "password")
          .send({arg("userId"), arg("velmId"), arg("requestId"), or_empty("expiresInDays")})
          .reply<relationships::ClearanceRequestResponse>());
  // The fourth value always stands: the reason, or the empty text.
  add(cmd("deny_clearance_request", {T("userId"), T("velmId"), T("requestId"), OT("password"), OT("reason")})
          .uv()
          .check("requestId")
          .secret_always("password", "password")
          .send({arg("userId"), arg("velmId"), arg("requestId"), or_empty("reason")})
          .reply<relationships::ClearanceRequestResponse>());
  add(cmd("get_available_tags", {T("userId"), T("velmId")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId")})
          .reply<relationships::TagsResponse>("Parse error: "));
  // Nothing stands in for an optional value: with only one of them given, it is the third value.
  // An entity filter that is given and not empty must be an identifier.
  add(cmd("get_clearance_audit_log",
          {T("userId"), T("velmId"), T("password"), OI32("limit"), OT("entityFilter")})
          .uv()
          .check("entityFilter")
          .send({arg("userId"), arg("velmId"), if_given("limit"), if_given("entityFilter")})
          .reply<relationships::AuditLogResponse>("Failed to parse response: "));
  add(cmd("get_clearance_profiles", {T("userId"), T("velmId")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId")})
          .reply<relationships::ClearanceProfilesResponse>("Parse error: "));
  add(cmd("get_difficulty_presets", {APP()}).no_secret().send({}).reply<relationships::DifficultyPresets>());
  add(cmd("get_pending_clearance_requests", {T("userId"), T("velmId"), OT("password")})
          .uv()
          .secret_always("password", "password")
          .send({arg("userId"), arg("velmId")})
          .reply<relationships::ClearanceRequestsResponse>());
  add(cmd("get_relationship_difficulty", {T("userId")})
          .u()
          .no_secret()
          .send({arg("userId")})
          .reply<relationships::RelationshipSettingsResponse>());
  add(cmd("get_relationship_timeline", {T("userId"), T("velmId"), T("entityId"), OT("password")})
          .uv()
          .check("entityId")
          .secret_always("password", "password")
          .send({arg("userId"), arg("velmId"), arg("entityId")})
          .reply<relationships::TimelineResponse>());
  add(cmd("get_trait_definitions", {T("userId"), T("velmId")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId")})
          .reply<relationships::TraitsResponse>("Parse error: "));
  add(cmd("get_trust_personality", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId")})
          .reply<relationships::TrustPersonalityResponse>());
  add(cmd("get_velm_relationships", {T("userId"), T("velmId"), OT("password")})
          .uv()
          .secret_always("password", "password")
          .send({arg("userId"), arg("velmId")})
          .reply<relationships::RelationshipResponse>());
  add(cmd("remove_relationship_tag", {T("userId"), T("velmId"), T("entityId"), T("tag"), T("password")})
          .uv()
          .check("entityId")
          .send({arg("userId"), arg("velmId"), arg("entityId"), arg("tag")})
          .reply<relationships::TagUpdateResponse>("Parse error: "));
  // Always seven values: a list as its compact JSON array text ("[]" when empty), the days in
  // decimal, and the empty text for each one not given.
  add(cmd("set_relationship_clearance", {T("userId"), T("velmId"), T("entityId"), T("profile"), T("password"),
                                         OLT("fieldGrants"), OLT("fieldDenials"), OI32("expiresInDays")})
          .uv()
          .check("entityId")
          .send({arg("userId"), arg("velmId"), arg("entityId"), arg("profile"), or_empty("fieldGrants"),
                 or_empty("fieldDenials"), or_empty("expiresInDays")})
          .reply<relationships::SetClearanceResponse>("Parse error: "));
  add(cmd("set_relationship_difficulty", {T("userId"), T("difficulty")})
          .u()
          .one_of("difficulty", "difficulty", {"quick", "normal", "long", "extreme"})
          .no_secret()
          .send({arg("userId"), arg("difficulty")})
          .reply<relationships::RelationshipSettingsResponse>());
  add(cmd("suggest_clearance", {T("userId"), T("velmId"), T("entityId")})
          .uv()
          .check("entityId")
          .no_secret()
          .send({arg("userId"), arg("velmId"), arg("entityId")})
          .reply<relationships::ClearanceSuggestionResponse>("Parse error: "));
  add(cmd("update_trust_personality", {T("userId"), T("velmId"), T("trustProfile")})
          .uv()
          .one_of("trustProfile", "trust profile", {"cautious", "balanced", "social", "analytical"})
          .no_secret()
          .send({arg("userId"), arg("velmId"), arg("trustProfile")})
          .reply<model::GenericSuccessResponse>());

  // ---- wallet, minting and transfers ----
  add(cmd("approve_wallet_transaction", {T("userId"), T("velmId"), T("txId"), T("ownerWif"), T("password")})
          .uv()
          .sub("approve-wallet-tx")
          .secret("password", "password")
          .secret("owner_wif", "ownerWif"));
  add(cmd("approve_wallet_tx_stored_key", {T("userId"), T("velmId"), T("txId"), T("password")}).uv());
  add(cmd("delete_owner_key", {T("userId"), T("nftAddress"), T("password")}).u());
  add(cmd("finalize_transfer_wc", {T("userId"), T("pendingTransferId"), T("transferTxid"), T("masterPassword")})
          .u()
          .secret("password", "masterPassword"));
  // Finalizing creates the velm of a broadcast mint: never carried out twice. The pending id names
  // the backend's pending registration; the txid is passed on as given.
  add(cmd("finalize_velm_mint", {T("userId"), T("pendingId"), T("mintTxid"), T("password")})
          .rate("finalize_velm_mint")
          .u()
          .check("pendingId")
          .timeout(180)
          .never_resent()
          .send({arg("userId"), flag("--pending-id", "pendingId"), flag("--mint-txid", "mintTxid")})
          .reply<model::Velm>());
  add(cmd("get_wallet_info", {T("userId"), T("velmId"), T("password")}).uv());
  add(cmd("get_wallet_security", {T("userId"), T("password")}).u());
  add(cmd("get_wallet_transactions", {T("userId"), T("velmId"), T("password"), OU32("limit"), OU32("offset")}).uv());
  add(cmd("import_seed_phrase", {T("userId"), T("nftAddress"), T("seedPhrase"), T("password")})
          .rate("import_seed_phrase")
          .u()
          .secret("password", "password")
          .secret("seed_phrase", "seedPhrase"));
  add(cmd("list_pending_registrations", {T("userId")}).u().no_secret().send({arg("userId")}));
  add(cmd("owner_withdraw_from_wallet",
          {T("userId"), T("velmId"), T("toAddress"), U64("amount"), OT("ownerWif"), T("password")})
          .uv()
          .sub("owner-withdraw")
          .secret("password", "password")
          .secret_always("owner_wif", "ownerWif"));
  add(cmd("prepare_approve_tx_wc", {T("userId"), T("velmId"), T("txId"), T("ownerAddress"), T("password")}).uv());
  add(cmd("prepare_owner_withdraw_wc",
          {T("userId"), T("velmId"), T("toAddress"), U64("amount"), T("ownerAddress"), T("password")})
          .uv());
  add(cmd("prepare_transfer_wc", {T("userId"), T("velmId"), T("recipientAddress"), T("recipientPublicKey"),
                                  T("senderAddress"), T("masterPassword")})
          .uv()
          .secret("password", "masterPassword")
          .timeout(120));
  add(cmd("prepare_velm_mint", {T("userId"), T("name"), T("genesisPrompt"), T("aiProvider"), T("aiModel"),
                                T("voiceModel"), T("ownerPubkey"), T("userAddress"), T("password"),
                                B("encryptGenesis"), T("favoriteColor"), OT("avatarFile"), B("generateAvatar"),
                                OT("avatarStyle")})
          .rate("prepare_velm_mint")
          .u()
          .written_file("avatarFile", agents::kCroppedAvatar)
          // Each preparation sets up a pending registration of its own: never carried out twice.
          .never_resent()
          // create_velm's flags with the wallet's address, and the same avatar rules.
          .send({arg("userId"), flag("--name", "name"), flag("--genesis-prompt", "genesisPrompt"),
                 flag("--ai-provider", "aiProvider"), flag("--ai-model", "aiModel"), flag("--voice-model", "voiceModel"),
                 flag("--owner-pubkey", "ownerPubkey"), flag("--user-address", "userAddress"),
                 flag("--encrypt-genesis", "encryptGenesis"), flag("--favorite-color", "favoriteColor"),
                 flag_if_given("--avatar-file", "avatarFile"),
                 flag_if_true("--generate-avatar", "generateAvatar").unless_given("avatarFile"),
                 flag_if_given("--avatar-style", "avatarStyle").unless_given("avatarFile").when_true("generateAvatar")})
          .reply<wallet::PrepareVelmMintResponse>());
  add(cmd("propose_wallet_transaction",
          {T("userId"), T("velmId"), T("toAddress"), U64("amount"), T("memo"), T("password")})
          .uv()
          .sub("propose-wallet-tx"));
  add(cmd("record_wallet_broadcast",
          {T("userId"), T("velmId"), T("txid"), T("toAddress"), U64("amount"), T("memo"), T("password")})
          .uv());
  add(cmd("reject_wallet_transaction", {T("userId"), T("velmId"), T("txId"), T("password")})
          .uv()
          .sub("reject-wallet-tx"));
  add(one_shot("resolve_public_key", {T("userId"), T("address")}).u().no_secret());
  add(cmd("save_owner_key", {T("userId"), T("nftAddress"), T("ownerWif"), T("password")})
          .rate("save_owner_key")
          .u()
          .secret("password", "password")
          .secret("owner_wif", "ownerWif"));
  add(one_shot("scan_wallet", {T("userId"), T("walletAddress")}).u().no_secret());
  add(cmd("sweep_velm_wallet", {T("userId"), T("velmId"), T("sweepAddress"), T("password")}));
  add(cmd("transfer_velm", {T("userId"), T("velmId"), T("recipientAddress"), T("recipientPublicKey"), T("walletWif"),
                            T("password")})
          .uv()
          .secret("password", "password")
          .secret("wallet_wif", "walletWif"));
  add(cmd("update_whitelist", {T("userId"), T("velmId"), LT("whitelist"), T("password")}).uv());

  // ---- voice, audio and visualizer ----
  add(cmd("add_voice_to_library", {T("userId"), T("name"), T("voiceType"), OT("language"), OT("designPrompt"),
                                   OT("cloneAudioPath"), OT("cloneAudioText")})
          .no_secret());
  add(cmd("cancel_qwen3_download", {T("userId"), T("downloadId")}));
  add(cmd("check_kokoro_status", {T("userId")}));
  add(cmd("check_local_tts_models", {T("userId")}));
  add(cmd("check_qwen3_status", {T("userId")}));
  add(cmd("check_wsl2_tts_status", {T("userId")}).u());
  add(local("close_visualizer_window", {APP("app")}));
  add(local("create_visualizer_window", {U64("monitorIndex"), APP("app")}));
  add(cmd("delete_qwen3_model", {T("userId"), T("modelName")}));
  add(cmd("delete_voice_from_library", {T("userId"), T("voiceId")}));
  add(cmd("download_qwen3_model", {T("userId"), T("modelName")}));
  add(cmd("generate_speech", {T("userId"), T("velmId"), T("text"), T("password")})
          .rate("generate_speech")
          .timeout(120)
          .send({arg("userId"), arg("velmId"), arg("text")})
          .reply<voice::SpeechResponse>());
  add(local("get_audio_base64", {T("filePath")}));
  add(local("get_available_monitors", {APP("app")}));
  add(cmd("get_google_tts_path", {T("userId")}).u());
  add(cmd("get_qwen3_download_progress", {T("userId"), T("downloadId")}));
  add(cmd("get_tts_progress", {T("userId")}));
  add(cmd("get_voice_library", {T("userId")}));
  add(cmd("get_voice_settings", {T("userId"), T("velmId"), T("password")}));
  add(cmd("get_wsl2_tts_setup_progress", {T("userId")}).u());
  add(cmd("install_wsl2", {APP()}));
  add(local("play_audio_native", {T("filePath")}));
  add(cmd("preview_voice", {T("userId"), T("text"), T("voiceType"), OT("language"), OT("designPrompt"),
                            OT("cloneAudioPath"), OT("cloneAudioText"), OT("presetVoice")})
          .timeout(180));
  add(cmd("record_voice_clone_audio", {T("userId"), OI32("durationSeconds")}));
  add(one_shot("save_recorded_audio", {T("userId"), BYTES("audioData")}).no_secret());
  add(cmd("set_google_tts_path", {T("userId"), T("path")}).u());
  add(cmd("setup_wsl2_tts", {T("userId")}).u());
  add(cmd("start_wsl2_tts_server", {T("userId")}).u());
  add(local("stop_audio_native", {}));
  add(cmd("stop_wsl2_tts_server", {T("userId")}).u());
  add(cmd("transcribe_audio", {T("userId"), T("audioPath")}));
  add(cmd("uninstall_wsl2_tts", {T("userId")}).u());
  add(cmd("update_local_tts_models", {T("userId")}));
  add(cmd("update_qwen3_preferences", {T("userId"), OT("modelVariant"), OB("useFlashAttention")}));
  add(cmd("update_voice_settings", {T("userId"), T("velmId"), T("password"), OT("voiceLibraryRef"), OB("ttsEnabled")}));

  // ---- models, model modes and local model runtime ----
  add(cmd("check_gpu_acceleration", {T("userId")}).no_secret().send({arg("userId")}));
  add(local("check_ollama_status", {}));
  add(cmd("clear_model_preferences", {T("userId"), T("velmId"), OT("taskType")}).uv().no_secret());
  add(cmd("delete_api_key", {T("userId"), T("provider"), T("password")})
          .u()
          .send({arg("userId"), arg("provider")})
          .reply<models::APIKeyResponse>());
  add(cmd("get_autonomous_mode_pool", {T("userId"), T("velmId")}).uv().no_secret());
  add(cmd("get_available_models", {APP()}).no_secret().send({}).reply<models::AvailableModelsResponse>());
  add(cmd("get_configured_api_keys", {T("userId"), T("password")})
          .u()
          .send({arg("userId")})
          .reply<models::ConfiguredKeysResponse>());
  // The installation id names the backend's record of one installation: checked like every id.
  add(cmd("get_gpu_install_progress", {T("userId"), T("installId")})
          .u()
          .check("installId")
          .no_secret()
          .send({arg("userId"), arg("installId")}));
  add(cmd("get_model_preferences", {T("userId"), T("velmId"), T("password")}).uv());
  add(cmd("get_revolver_mode_pool", {T("userId"), T("velmId")}).uv().no_secret());
  add(cmd("install_gpu_acceleration", {T("userId")}).no_secret().send({arg("userId")}));
  add(local("pull_ollama_model", {T("modelName")}));
  add(cmd("reset_model_to_genesis", {T("userId"), T("velmId")}).uv().no_secret());
  // The rate limit comes before the identifier check; the key travels only as a secret.
  add(cmd("save_api_key", {T("userId"), T("provider"), T("apiKey"), T("password")})
          .rate("save_api_key")
          .u()
          .secret("password", "password")
          .secret("api_key", "apiKey")
          .send({arg("userId"), arg("provider")})
          .reply<models::APIKeyResponse>());
  add(cmd("set_autonomous_mode", {T("userId"), T("velmId"), B("enabled"), T("password")}).uv());
  add(cmd("set_autonomous_mode_pool", {T("userId"), T("velmId"), LT("pool"), T("password")}).uv());
  add(cmd("set_model_lock", {T("userId"), T("velmId"), B("locked"), OT("modelName"), T("password")}).uv());
  add(cmd("set_revolver_mode", {T("userId"), T("velmId"), B("enabled"), T("password")}).uv());
  add(cmd("set_revolver_mode_pool", {T("userId"), T("velmId"), LT("pool"), T("password")}).uv());
  add(local("start_ollama", {}));
  add(cmd("uninstall_gpu_acceleration", {T("userId")}).no_secret().send({arg("userId")}));
  add(cmd("validate_api_key", {T("userId"), T("provider"), T("apiKey"), OT("password")})
          .u()
          .secret("api_key", "apiKey")
          .secret("password", "password")
          .send({arg("userId"), arg("provider")})
          .reply<models::ValidationResponse>());

  // ---- accounts, authentication and backups ----
  // The packaging check comes before the identifier check; the handler warms the backend up after
  // an accepted sign-in.
  add(cmd("authenticate", {T("username"), T("password")})
          .packaging()
          .check("username")
          .send({arg("username")})
          .reply<accounts::AuthResponse>());
  add(cmd("authenticate_nft", {T("userId"), T("velmId"), T("password")}).uv());
  // Re-encrypting a whole account takes long: 120000 s, not 120. Re-keying is never sent twice.
  add(cmd("change_master_password", {T("userId"), T("oldPassword"), T("newPassword")})
          .u()
          .secret("password", "oldPassword")
          .secret("old_password", "oldPassword")
          .secret("new_password", "newPassword")
          .timeout(120000)
          .never_resent()
          .send({arg("userId")}));
  // Asks the persistent backend directly when it is ready, without the runner's restart and
  // retry; on any failure there it runs the backend once itself.
  // Its handler reads and writes the record itself; the row names it for the interface's types.
  add(cmd("check_first_run", {})
          .packaging()
          .road(Backend::persistent_then_own_run)
          .no_secret()
          .reply<accounts::FirstRunResponse>());
  // Creating an account is never sent twice; its handler turns a runner failure into a reply.
  add(cmd("create_user_account", {T("userId"), T("password")})
          .u()
          .never_resent()
          .send({arg("userId")})
          .reply<accounts::CreateAccountResponse>());
  // Deleting an account is never sent twice.
  add(cmd("delete_user_account", {T("userId")}).u().no_secret().never_resent().send({arg("userId")}));
  add(cmd("export_account_backup",
          {T("userId"), T("exportPath"), T("exportPassword"), T("masterPassword"), OT("walletSig")})
          .u()
          .secret("password", "masterPassword")
          .secret("master_password", "masterPassword")
          .secret("export_password", "exportPassword")
          .secret("wallet_sig", "walletSig")
          .timeout(300));
  add(cmd("export_account_backup_ipfs", {T("userId"), T("exportPassword"), T("masterPassword"), OT("walletSig")})
          .u()
          .secret("password", "masterPassword")
          .secret("master_password", "masterPassword")
          .secret("export_password", "exportPassword")
          .secret_always("wallet_sig", "walletSig")
          .timeout(300));
  add(cmd("get_nft_auth_status", {T("velmId")}).check("velmId").sub("get-auth-status").no_secret());
  add(cmd("import_account_backup", {T("userId"), T("importPath"), T("importPassword"), T("masterPassword"),
                                    OT("walletSig"), OT("walletAddress")})
          .u()
          .secret("password", "masterPassword")
          .secret("master_password", "masterPassword")
          .secret("import_password", "importPassword")
          .secret_always("wallet_sig", "walletSig")
          .secret_always("wallet_address", "walletAddress")
          .timeout(300));
  add(cmd("import_account_backup_ipfs", {T("userId"), T("ipfsCid"), T("importPassword"), T("masterPassword"),
                                         OT("walletSig"), OT("walletAddress")})
          .u()
          .secret("password", "masterPassword")
          .secret("master_password", "masterPassword")
          .secret("import_password", "importPassword")
          .secret_always("wallet_sig", "walletSig")
          .secret_always("wallet_address", "walletAddress")
          .timeout(300));
  add(cmd("list_account_backups_pinata", {T("userId"), T("pinataJwt")})
          .u()
          .secret("pinata_jwt", "pinataJwt")
          .timeout(30));
  // Takes only the legacy folder the first-run check reported (its handler); never sent twice.
  add(cmd("migrate_user_data", {T("oldDataDir"), T("userId")})
          .u()
          .no_secret()
          .never_resent()
          .send({arg("oldDataDir"), arg("userId")}));
  add(cmd("refresh_auth_token", {T("token")}).secret("token", "token"));
  add(cmd("sync_velm_to_ipfs_backup",
          {T("userId"), T("velmId"), T("exportPassword"), T("masterPassword"), OT("walletSig")})
          .uv()
          .secret("password", "masterPassword")
          .secret("master_password", "masterPassword")
          .secret("export_password", "exportPassword")
          .secret_always("wallet_sig", "walletSig")
          .timeout(300));

  // ---- preferences and tutorials ----
  add(cmd("get_decision_config", {T("userId")}).u().no_secret().send({arg("userId")}));
  add(cmd("get_memory_config", {T("userId")}).u().no_secret().send({arg("userId")}));
  add(cmd("get_onboarding_preferences", {T("userId")}).u().no_secret().send({arg("userId")}));
  // The password (or empty text) travels as a positional value here, not as a secret.
  add(cmd("get_visualizer_settings", {T("userId"), T("velmId"), OT("password")}).uv().no_secret());
  // The tab name goes to the backend unchecked, as it came.
  add(cmd("mark_tutorial_seen", {T("userId"), T("tabName")}).u().no_secret().send({arg("userId"), arg("tabName")}));
  add(cmd("reset_all_tutorials", {T("userId")}).u().no_secret().send({arg("userId")}));
  add(cmd("reset_tutorial", {T("userId"), T("tabName")}).u().no_secret().send({arg("userId"), arg("tabName")}));
  add(cmd("save_visualizer_settings", {T("userId"), T("velmId"), T("settings"), OT("password")}).uv().no_secret());
  // The configuration text goes to the backend as it came, parsed or not.
  add(cmd("update_decision_config", {T("userId"), T("configJson")})
          .u()
          .no_secret()
          .send({arg("userId"), arg("configJson")}));
  add(cmd("update_memory_config", {T("userId"), T("configJson")})
          .u()
          .no_secret()
          .send({arg("userId"), arg("configJson")}));
  add(cmd("update_show_tutorials", {T("userId"), B("show")}).u().no_secret().send({arg("userId"), arg("show")}));

  // ---- games ----
  add(cmd("abandon_game", {T("userId"), T("velmId"), T("password")}).uv());
  add(cmd("add_game_chat", {T("userId"), T("velmId"), T("message"), T("senderType"), T("password")}).uv());
  add(cmd("end_game", {T("userId"), T("velmId"), T("result"), T("termination"), T("password")}).uv());
  add(cmd("get_game_state", {T("userId"), T("velmId"), T("password")}).uv());
  add(cmd("get_game_stats", {T("userId"), T("velmId"), T("password"), OT("gameType")}).uv());
  add(cmd("make_move", {T("userId"), T("velmId"), T("chessMove"), T("playerType"), T("password")}).uv());
  add(cmd("offer_draw", {T("userId"), T("velmId"), T("offeringPlayer"), T("password")}).uv());
  add(cmd("request_velm_move", {T("userId"), T("velmId"), T("password")}).uv());
  add(cmd("resign_game", {T("userId"), T("velmId"), T("resigningPlayer"), T("password")}).uv());
  add(cmd("respond_to_draw", {T("userId"), T("velmId"), B("accepting"), T("respondingPlayer"), T("password")}).uv());
  add(cmd("start_game", {T("userId"), T("velmId"), T("gameType"), T("opponentType"), OT("opponentId"),
                         T("velmColor"), T("password")})
          .uv());

  // ---- backend updates ----
  add(local("check_heavy_update", {}));
  add(sync("cleanup_old_backend", {}));
  add(local("download_heavy_update", {T("url")}).timeout(3600));
  add(sync("get_backend_version", {}));
  add(local("install_heavy_update", {T("archivePath")}));
  add(sync("is_heavy_bundle", {}));
  add(local("verify_heavy_update", {T("path"), T("expectedSha256")}));
  return r;
}

const ParamSpec& declared(const CommandSpec& spec, std::string_view key) {
  const auto param = std::find_if(spec.params.begin(), spec.params.end(),
                                  [&](const ParamSpec& p) { return p.key == key; });
  if (param == spec.params.end()) throw std::logic_error(fmt::format("{} has no argument {}", spec.name, key));
  return *param;
}

CommandSpec& find_row(CommandTable& table, std::string_view name) {
  for (auto& spec : table) {
    if (spec.name == name) return spec;
  }
  throw std::logic_error(fmt::format("no command {} in the table", name));
}

void check_reads(const CommandSpec& spec, const std::vector<ParamSpec>& reads) {
  for (const auto& r : reads) {
    if (declared(spec, r.key).kind != r.kind) {
      throw std::logic_error(fmt::format("{} declares {} with another kind than its handler reads", spec.name, r.key));
    }
  }
}

}  // namespace

std::string_view CommandSpec::rate_key() const {
  for (const auto& g : guards) {
    if (g.kind == Guard::Kind::rate_limit) return g.key;
  }
  return {};
}

std::vector<IdCheck> CommandSpec::id_checks() const {
  std::vector<IdCheck> out;
  for (const auto& g : guards) {
    if (g.kind == Guard::Kind::identifier) out.push_back({g.key, g.name});
  }
  return out;
}

CommandTable command_rows() {
  CommandTable table;
  for (auto& row : rows()) table.push_back(finish(std::move(row)));
  return table;
}

std::vector<std::pair<std::string, std::string>> backend_secrets(const CommandSpec& spec, const Args& args) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& secret : spec.secrets) {
    if (is_optional(declared(spec, secret.key).kind)) {
      auto v = args.opt_text(secret.key);
      if (v) {
        out.emplace_back(secret.name, std::move(*v));
      } else if (secret.always_present) {
        out.emplace_back(secret.name, std::string());
      }
    } else {
      out.emplace_back(secret.name, args.text(secret.key));
    }
  }
  return out;
}

std::optional<std::string> request_text(const ArgValue& value) {
  struct Visit {
    std::optional<std::string> operator()(std::monostate) const { return std::nullopt; }
    std::optional<std::string> operator()(const std::string& s) const { return s; }
    std::optional<std::string> operator()(bool b) const { return std::string(b ? "true" : "false"); }
    std::optional<std::string> operator()(std::int64_t i) const { return std::to_string(i); }
    std::optional<std::string> operator()(std::uint64_t u) const { return std::to_string(u); }
    std::optional<std::string> operator()(const std::vector<std::string>& list) const {
      return nlohmann::json(list).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::optional<std::string> operator()(const std::vector<std::uint8_t>&) const {
      throw std::logic_error("a byte list is not sent as a request value");
    }
  };
  return std::visit(Visit{}, value);
}

std::vector<std::string> request_values(const CommandSpec& spec, const Args& args) {
  std::vector<std::string> out;
  if (!spec.request) return out;
  for (const auto& v : *spec.request) {
    if (!v.only_when_absent.empty() && args.has(v.only_when_absent)) continue;
    if (!v.only_when_true.empty() && !(args.has(v.only_when_true) && std::get<bool>(args.value(v.only_when_true)))) {
      continue;
    }
    const std::optional<std::string> value =
        v.form == RequestValue::Form::literal ? std::nullopt : request_text(args.value(v.key));
    auto required = [&]() -> const std::string& {
      if (!value) throw std::logic_error(fmt::format("{} sends {}, which has no value", spec.name, v.key));
      return *value;
    };
    switch (v.form) {
      case RequestValue::Form::arg: out.push_back(required()); break;
      case RequestValue::Form::literal: out.emplace_back(v.text); break;
      case RequestValue::Form::flag:
        out.emplace_back(v.text);
        out.push_back(required());
        break;
      case RequestValue::Form::flag_if_true:
        if (value == "true") out.emplace_back(v.text);
        break;
      case RequestValue::Form::flag_if_given:
        if (value) {
          out.emplace_back(v.text);
          out.push_back(*value);
        }
        break;
      case RequestValue::Form::flag_if_filled:
        if (value && !value->empty()) {
          out.emplace_back(v.text);
          out.push_back(*value);
        }
        break;
      case RequestValue::Form::if_given:
        if (value) out.push_back(*value);
        break;
      case RequestValue::Form::or_empty: out.push_back(value.value_or(std::string())); break;
      case RequestValue::Form::or_default: out.push_back(value.value_or(std::string(v.text))); break;
    }
  }
  return out;
}

namespace detail {

void set_handler(CommandTable& table, std::string_view name, std::vector<ParamSpec> reads, Handler handler) {
  CommandSpec& spec = find_row(table, name);
  check_reads(spec, reads);
  spec.handler_reads = std::move(reads);
  spec.handler = std::move(handler);
}

void set_values_handler(CommandTable& table, std::string_view name, std::vector<ParamSpec> reads,
                        ValuesHandler handler) {
  CommandSpec& spec = find_row(table, name);
  check_reads(spec, reads);
  if (spec.backend != Backend::runner) {
    throw std::logic_error(fmt::format("{} does not reach the backend through the runner", name));
  }
  spec.handler_reads = std::move(reads);
  spec.values_handler = std::move(handler);
}

void mark_starts_on_main(CommandTable& table, std::string_view name) {
  CommandSpec& spec = find_row(table, name);
  if (spec.mode != Mode::task) throw std::logic_error(fmt::format("{} is not a task", name));
  spec.starts_on_main = true;
}

}  // namespace detail

}  // namespace shell
