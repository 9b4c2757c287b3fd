// The program's composed table: its names by subsystem, the handlers every feature installs, the
// guards, limits and secrets of its rows, and the one check it passes.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "call_probe.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/guards.hpp"
#include "shell/commands/table.hpp"

namespace shell {

using namespace dispatch;

namespace {

using nlohmann::json;

// The command names by subsystem, as the interface calls them.
const char* const kSubsystems[] = {
    // shell
    "check_disk_room, forget_storage_values, force_exit, get_bundle_dir, greet, keep_storage_value, kept_storage_values, "
    "open_external_url",
    // backend bridge
    "get_backend_diagnostics, list_running_writes",
    // agents and skills
    "add_skill_xp, cleanup_incomplete_velms, create_velm, delete_velm, export_velm, get_velm_skills, "
    "import_from_wallet, import_velm, list_velms, reset_velm, save_cropped_avatar, save_velm_skills, unlock_skill, "
    "update_velm_avatar, update_velm_config, upload_avatar_to_ipfs",
    // conversations and peer network
    "accept_introduction, analyze_image, cancel_stream, continue_multi_velm_conversation, continue_p2p_conversation, "
    "create_p2p_session, end_multi_velm_conversation, evaluate_introduction, generate_introduction, get_connections, "
    "get_next_speaker, get_online_velms, get_p2p_sessions, get_pending_introductions, inject_multi_velm_user_message, "
    "inject_p2p_block, lock_in_multi_velm_response, process_p2p_message, reject_introduction, run_background_turns, "
    "save_image, send_introduction, send_message, send_message_streaming, send_p2p_user_message, "
    "start_multi_velm_conversation, start_p2p_conversation",
    // memory chain, sessions and owner knowledge
    "anchor_session, check_sessions, delete_owner_info_field, delete_session_block, discard_last_block, "
    "discard_session, get_block_preferences, get_context_preview, get_debug_prompt, get_owner_info, "
    "get_system_prompt_preview, get_velm_blocks, recall_last_context, set_owner_info_field, start_event_watcher_cmd, "
    "stop_event_watcher_cmd, sync_to_chain, update_block_preferences, update_owner_info_sensitivity",
    // relationships, trust and clearance
    "add_relationship_tag, approve_clearance_request, deny_clearance_request, get_available_tags, "
    "get_clearance_audit_log, get_clearance_profiles, get_difficulty_presets, get_pending_clearance_requests, "
    "get_relationship_difficulty, get_relationship_timeline, get_trait_definitions, get_trust_personality, "
    "get_velm_relationships, remove_relationship_tag, set_relationship_clearance, set_relationship_difficulty, "
    "suggest_clearance, update_trust_personality",
    // wallet, minting and transfers
    "advance_spend_approval, approve_wallet_transaction, approve_wallet_tx_stored_key, begin_spend_approval, "
    "delete_owner_key, drop_spend_approval, finalize_transfer_wc, "
    "finalize_velm_mint, forget_velm_approvals, get_wallet_info, get_wallet_security, get_wallet_transactions, import_seed_phrase, "
    "list_pending_registrations, list_spend_approvals, note_listed_spends, note_listed_velms, owner_withdraw_from_wallet, prepare_approve_tx_wc, "
    "prepare_owner_withdraw_wc, prepare_transfer_wc, prepare_velm_mint, propose_wallet_transaction, record_wallet_broadcast, "
    "reject_wallet_transaction, resolve_public_key, save_owner_key, scan_wallet, sweep_velm_wallet, transfer_velm, "
    "update_whitelist",
    // voice, audio and visualizer
    "add_voice_to_library, cancel_qwen3_download, check_kokoro_status, check_local_tts_models, check_qwen3_status, "
    "check_wsl2_tts_status, close_visualizer_window, create_visualizer_window, delete_qwen3_model, "
    "delete_voice_from_library, download_qwen3_model, generate_speech, get_audio_base64, get_available_monitors, "
    "get_google_tts_path, get_qwen3_download_progress, get_tts_progress, get_voice_library, get_voice_settings, "
    "get_wsl2_tts_setup_progress, install_wsl2, play_audio_native, preview_voice, record_voice_clone_audio, "
    "save_recorded_audio, set_google_tts_path, setup_wsl2_tts, start_wsl2_tts_server, stop_audio_native, "
    "stop_wsl2_tts_server, transcribe_audio, uninstall_wsl2_tts, update_local_tts_models, update_qwen3_preferences, "
    "update_voice_settings",
    // models, model modes and local model runtime
    "check_gpu_acceleration, check_ollama_status, clear_model_preferences, delete_api_key, get_autonomous_mode_pool, "
    "get_available_models, get_configured_api_keys, get_gpu_install_progress, get_model_preferences, "
    "get_revolver_mode_pool, install_gpu_acceleration, pull_ollama_model, reset_model_to_genesis, save_api_key, "
    "set_autonomous_mode, set_autonomous_mode_pool, set_model_lock, set_revolver_mode, set_revolver_mode_pool, "
    "start_ollama, uninstall_gpu_acceleration, validate_api_key",
    // accounts, authentication and backups
    "authenticate, authenticate_nft, change_master_password, check_first_run, create_user_account, "
    "delete_user_account, export_account_backup, export_account_backup_ipfs, get_nft_auth_status, "
    "import_account_backup, import_account_backup_ipfs, list_account_backups_pinata, migrate_user_data, "
    "refresh_auth_token, sync_velm_to_ipfs_backup",
    // preferences and tutorials
    "get_decision_config, get_memory_config, get_onboarding_preferences, get_visualizer_settings, mark_tutorial_seen, "
    "reset_all_tutorials, reset_tutorial, save_visualizer_settings, update_decision_config, update_memory_config, "
    "update_show_tutorials",
    // games
    "abandon_game, add_game_chat, end_game, get_game_state, get_game_stats, make_move, offer_draw, request_velm_move, "
    "resign_game, respond_to_draw, start_game",
    // backend updates
    "check_heavy_update, cleanup_old_backend, download_heavy_update, get_backend_version, get_update_problem, "
    "install_heavy_update, is_heavy_bundle, verify_heavy_update",
};

// Turns one comma-separated list into its names. Adjacent string literals are joined by the
// compiler, so a list arrives here as a single string, and the comma at the end of each source
// line is what keeps the last name of one line apart from the first name of the next. An empty
// list gives no names.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    // The list is cut at the comma alone, so " force_exit" still carries its leading space;
    // find_first_not_of returns 1 and that one character is erased. For a name without a leading
    // space it returns 0 and nothing is erased. Trailing spaces would stay in the name.
    item.erase(0, item.find_first_not_of(' '));
    out.push_back(item);
  }
  return out;
}

// Collects names into a set, so row order plays no part in the comparisons and a repeated name
// would show up once. The predicate is a plain function pointer, so only lambdas without captures
// can be passed. Each name is copied into a std::string, which lets the result outlive a table
// passed as a temporary.
std::set<std::string> names_where(const CommandTable& t, bool (*pred)(const CommandSpec&)) {
  std::set<std::string> out;
  for (const auto& s : t) {
    if (pred(s)) out.emplace(s.name);
  }
  return out;
}

// The reference points into the table given, so that table must outlive every use of the result;
// the tests keep it in a local for this reason. An unknown name throws with the name in the
// message, which fails the test at once where dereferencing end() would be undefined.
const CommandSpec& row(const CommandTable& t, std::string_view name) {
  auto it = std::find_if(t.begin(), t.end(), [&](const CommandSpec& s) { return s.name == name; });
  if (it == t.end()) throw std::runtime_error("no row " + std::string(name));
  return *it;
}

// Compares the table with kSubsystems in both directions, so a command that is added, removed or
// renamed in the rows has to be changed in the lists as well, together with the count of its
// subsystem and the total.
TEST(CommandTable, HoldsExactlyTheProgramsNames) {
  // One count for each list of kSubsystems, in the same order. The loop below indexes it without a
  // bounds check, so a new subsystem needs its count here too. The thirteen counts add up to 223.
  const std::vector<std::size_t> counts{8, 2, 16, 27, 19, 18, 31, 35, 22, 15, 11, 11, 8};
  std::set<std::string> expected;
  std::size_t i = 0;
  for (const char* list : kSubsystems) {
    auto names = split(list);
    // A count for each list points at the subsystem that is wrong. A comma lost between two names,
    // for example, fuses them into one and leaves that list one short.
    EXPECT_EQ(names.size(), counts[i++]) << list;
    expected.insert(names.begin(), names.end());
  }
  // The set drops duplicates while the counts add up to 223, so reaching 223 here also proves that
  // no name is listed under two subsystems. The test stops if this fails, since the comparisons
  // below would then rest on a wrong list.
  ASSERT_EQ(expected.size(), 223u);

  const CommandTable t = command_rows();
  std::set<std::string> actual;
  // The set hides a name that two rows share, which is why the size of the table itself is
  // compared as well as the set.
  for (const auto& s : t) actual.emplace(s.name);
  EXPECT_EQ(t.size(), 223u);  // no name twice
  EXPECT_EQ(actual, expected);
  for (const auto& name : actual) {
    EXPECT_TRUE(std::all_of(name.begin(), name.end(),
                            [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }))
        << name;
  }
}

// The rows that get logic beyond their row (a handler, or a values handler before the row's own
// request) from the shell and each feature's install_commands: none before the table is built, all
// of them in the program's table.
TEST(CommandTable, TheProgramsTableInstallsEveryFeaturesHandlers) {
  const char* const installed[] = {
      // shell and backend bridge
      "check_disk_room, forget_storage_values, force_exit, get_backend_diagnostics, get_bundle_dir, greet, keep_storage_value, "
      "kept_storage_values, list_running_writes, open_external_url",
      // agents
      "save_cropped_avatar",
      // conversations
      "analyze_image, continue_p2p_conversation, create_p2p_session, inject_p2p_block, save_image, "
      "send_p2p_user_message, start_p2p_conversation",
      // memory
      "anchor_session",
      // wallet
      "advance_spend_approval, begin_spend_approval, drop_spend_approval, forget_velm_approvals, list_spend_approvals, note_listed_spends, note_listed_velms, prepare_transfer_wc, "
      "resolve_public_key, scan_wallet, transfer_velm",
      // voice and visualizer
      "close_visualizer_window, create_visualizer_window, generate_speech, get_audio_base64, get_available_monitors, "
      "get_voice_library, play_audio_native, save_recorded_audio, stop_audio_native",
      // models
      "check_ollama_status, pull_ollama_model, start_ollama",
      // accounts
      "authenticate, check_first_run, create_user_account, migrate_user_data",
      // games
      "offer_draw, resign_game, respond_to_draw",
      // updates
      "check_heavy_update, cleanup_old_backend, download_heavy_update, get_backend_version, get_update_problem, "
      "install_heavy_update, is_heavy_bundle, verify_heavy_update",
  };
  std::set<std::string> expected;
  for (const char* list : installed) {
    // The names can be moved out because split returns a fresh vector that nothing else uses, and
    // the range-for keeps it alive until the loop ends.
    for (auto& name : split(list)) expected.insert(std::move(name));
  }
  // Either kind of handler counts as logic. The lambda captures nothing, so it converts to the
  // function pointer that names_where takes.
  auto has_logic = [](const CommandSpec& s) { return static_cast<bool>(s.handler) || static_cast<bool>(s.values_handler); };
  // The bare rows must carry no handler of either kind, so that whatever the next check finds was
  // put there by build_command_table.
  EXPECT_EQ(names_where(command_rows(), has_logic), std::set<std::string>{});
  // Only the backend seam is given and the other seams keep their defaults. The comparison is
  // exact: a feature whose handlers are no longer installed leaves names missing, and a newly
  // installed handler has to be added to the lists above.
  EXPECT_EQ(names_where(build_command_table(ShellSeams{.backend = std::make_shared<bridge::BackendLife>()}), has_logic), expected);
}

// Sorts the commands by how they run and by what they read. The sets are compared whole, so moving
// a row from one mode to the other, or giving a parameterless task its first parameter, fails here
// until the expected names are changed.
TEST(CommandTable, ElevenRunOnTheMainThreadAndSevenTasksTakeNoParameters) {
  const CommandTable t = command_rows();
  EXPECT_EQ(names_where(t, [](const CommandSpec& s) { return s.mode == Mode::sync; }),
            (std::set<std::string>{"greet", "get_bundle_dir", "force_exit", "is_heavy_bundle", "get_backend_version",
                                   "cleanup_old_backend", "get_update_problem", "list_running_writes", "keep_storage_value",
                                   "kept_storage_values", "forget_storage_values"}));
  EXPECT_EQ(names_where(t, [](const CommandSpec& s) { return s.mode == Mode::task && s.parameterless(); }),
            (std::set<std::string>{"check_disk_room", "check_first_run", "check_heavy_update", "check_ollama_status",
                                   "get_backend_diagnostics", "start_ollama", "stop_audio_native"}));
  // True when every parameter is the application handle, which means the call body has no key to
  // supply. all_of is also true for an empty list, so a row with no parameters at all passes; the
  // loop below excludes those with parameterless().
  auto reads_no_key = [](const CommandSpec& s) {
    return std::all_of(s.params.begin(), s.params.end(), [](const ParamSpec& p) { return p.kind == Kind::app_handle; });
  };
  // Gathered in a loop because a predicate built on reads_no_key would have to capture it, and a
  // capturing lambda does not convert to the function pointer names_where expects.
  std::set<std::string> handle_only;
  for (const auto& s : t) {
    if (s.mode == Mode::task && !s.parameterless() && reads_no_key(s)) handle_only.emplace(s.name);
  }
  EXPECT_EQ(handle_only, (std::set<std::string>{"close_visualizer_window", "get_available_models",
                                                "get_available_monitors", "get_difficulty_presets", "install_wsl2"}));
  // Of the synchronous commands only greet reads a key, and force_exit an optional one.
  EXPECT_EQ(row(t, "greet").params.size(), 1u);
  EXPECT_EQ(row(t, "greet").params[0].key, "name");
  // An ASSERT rather than an EXPECT: the next two lines index params[0], which must not be reached
  // with an empty list.
  ASSERT_EQ(row(t, "force_exit").params.size(), 1u);
  EXPECT_EQ(row(t, "force_exit").params[0].key, "quitAnyway");
  EXPECT_EQ(row(t, "force_exit").params[0].kind, Kind::opt_boolean);
}

// Pins the less common parameter kinds to the exact parameters that use them, so that giving one
// of these kinds to another parameter is a deliberate change made here as well.
TEST(CommandTable, SpecialKindsServeOnlyTheirParameters) {
  const CommandTable t = command_rows();
  // Entries have the form command.key, for example "save_recorded_audio.audioData", because a key
  // such as "amount" occurs in several commands and would not tell them apart.
  std::set<std::string> u64, bytes, handle_keys;
  for (const auto& s : t) {
    for (const auto& p : s.params) {
      if (p.kind == Kind::u64) u64.insert(std::string(s.name) + "." + std::string(p.key));
      if (p.kind == Kind::byte_list) bytes.insert(std::string(s.name) + "." + std::string(p.key));
      if (p.kind == Kind::app_handle) handle_keys.insert(std::string(s.name) + "." + std::string(p.key));
    }
  }
  EXPECT_EQ(u64, (std::set<std::string>{"begin_spend_approval.amount", "propose_wallet_transaction.amount", "owner_withdraw_from_wallet.amount",
                                        "prepare_owner_withdraw_wc.amount", "record_wallet_broadcast.amount",
                                        "create_visualizer_window.monitorIndex", "forget_storage_values.upTo"}));
  EXPECT_EQ(bytes, (std::set<std::string>{"save_recorded_audio.audioData"}));
  // For handles only the key's spelling is checked, not which commands take one. The three window
  // and monitor commands call it "app" and all others "appHandle".
  for (const auto& k : handle_keys) {
    const bool visualizer = k.starts_with("close_visualizer_window") || k.starts_with("create_visualizer_window") ||
                            k.starts_with("get_available_monitors");
    // Command names hold only lower-case letters, digits and underscores, so the first dot is the
    // separator. From "close_visualizer_window.app" this takes "app".
    EXPECT_EQ(k.substr(k.find('.') + 1), visualizer ? "app" : "appHandle") << k;
  }
}

// Maps each limited command to the key its calls are counted under. Two commands with the same key
// share one limit, as send_message_streaming does with send_message; the others here use their own
// name.
TEST(CommandTable, RateLimitKeys) {
  const CommandTable t = command_rows();
  std::map<std::string, std::string> keys;
  for (const auto& s : t) {
    // Rows with an empty rate key are left out of the map, so the comparison also proves that no
    // command beyond those listed has a key.
    if (!s.rate_key().empty()) keys[std::string(s.name)] = std::string(s.rate_key());
  }
  EXPECT_EQ(keys, (std::map<std::string, std::string>{
                      {"create_velm", "create_velm"},
                      {"send_message", "send_message"},
                      {"send_message_streaming", "send_message"},
                      {"save_api_key", "save_api_key"},
                      {"analyze_image", "analyze_image"},
                      {"anchor_session", "anchor_session"},
                      {"generate_speech", "generate_speech"},
                      {"prepare_velm_mint", "prepare_velm_mint"},
                      {"finalize_velm_mint", "finalize_velm_mint"},
                      {"import_seed_phrase", "import_seed_phrase"},
                      {"save_owner_key", "save_owner_key"},
                  }));
}

TEST(CommandTable, TheTwoChatCommandsShareOneInterval) {
  const CommandTable t = command_rows();
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // The limiter reads the time through this lambda, which holds now by reference. Moving the
  // variable forward is therefore seen by the next check, and the test needs no real waiting.
  RateLimiter limiter([&] { return now; });
  Args args;
  // One set of arguments serves both chat commands. The guards look at arguments as well as at the
  // rate, so the ids need a value that passes, or the call could be refused for another reason
  // than the interval.
  for (const char* key : {"userId", "velmId", "message", "password"}) args.add(key, std::string("x"));
  // This call has to pass, since it is the one that starts the interval the second call runs into.
  ASSERT_TRUE(check_guards(row(t, "send_message"), args, limiter).ok());
  // The refusal below names 300 ms after 200 ms have gone by, so the shared interval is 500 ms:
  // 500 - 200 = 300.
  now += std::chrono::milliseconds(200);
  auto second = check_guards(row(t, "send_message_streaming"), args, limiter);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error_text(), "Please wait 300 ms before retrying this action");
  // prepare_velm_mint has a key without an interval.
  Args mint;
  // Built from the row's own parameters, so the test keeps working when a text parameter is added.
  // Required texts get a value, and optional ones get monostate, which stands for an absent
  // argument.
  for (const auto& p : row(t, "prepare_velm_mint").params) {
    if (p.kind == Kind::text) mint.add(p.key, std::string("x"));
    if (p.kind == Kind::opt_text) mint.add(p.key, std::monostate{});  // no avatar file, no style
  }
  // The clock does not move between these three calls, so any interval above zero on this key
  // would refuse the second one.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(check_guards(row(t, "prepare_velm_mint"), mint, limiter).ok());
}

// Guards a rule over the whole table, so a new backend command that reads a userId or velmId
// without checking it fails here without being named in the test. The single rows afterwards pin
// lists that the general rule does not fully describe.
TEST(CommandTable, EveryUserAndVelmIdSentToTheBackendIsChecked) {
  const CommandTable t = command_rows();
  for (const auto& s : t) {
    // The rule covers only what goes to the backend, so rows that send nothing there are passed
    // over.
    if (s.backend == Backend::none) continue;
    const auto ids = s.id_checks();
    for (const auto& p : s.params) {
      if (p.key != "userId" && p.key != "velmId") continue;
      const bool checked = std::any_of(ids.begin(), ids.end(), [&](const IdCheck& c) {
        // Both halves must match: the key under which the call supplies the id, and the name used
        // for it in the check. A userId checked under the name "velm_id" would not count.
        return c.key == p.key && c.name == (p.key == "userId" ? "user_id" : "velm_id");
      });
      EXPECT_TRUE(checked) << s.name << " " << p.key;
    }
    // The reverse direction: each check must refer to a parameter the row reads. A misspelt key in
    // a check is found here, where the loop above would notice it only for userId and velmId.
    for (const auto& c : ids) {
      EXPECT_TRUE(std::any_of(s.params.begin(), s.params.end(), [&](const ParamSpec& p) { return p.key == c.key; }))
          << s.name << " checks " << c.key << " which it does not read";
    }
  }
  using C = std::vector<IdCheck>;
  // These are vectors, so the order of the checks is compared too. entityId lies outside the
  // general rule above and is covered only by this line.
  EXPECT_EQ(row(t, "get_relationship_timeline").id_checks(),
            (C{{"userId", "user_id"}, {"velmId", "velm_id"}, {"entityId", "entity_id"}}));
  EXPECT_EQ(row(t, "authenticate").id_checks(), (C{{"username", "username"}}));
  EXPECT_EQ(row(t, "migrate_user_data").id_checks(), (C{{"userId", "user_id"}}));
  EXPECT_EQ(row(t, "export_velm").id_checks(), (C{{"velmId", "velm_id"}}));
  // Added by the rule where the command's own list leaves them out.
  EXPECT_EQ(row(t, "analyze_image").id_checks(), (C{{"userId", "user_id"}, {"velmId", "velm_id"}}));
  EXPECT_EQ(row(t, "get_debug_prompt").id_checks(), (C{{"velmId", "velm_id"}}));
  EXPECT_EQ(row(t, "save_recorded_audio").id_checks(), (C{{"userId", "user_id"}}));
  // Given the rule above, an empty list is possible only for a row that sends nothing to the
  // backend or reads neither a userId nor a velmId.
  EXPECT_TRUE(row(t, "import_velm").id_checks().empty());
}

TEST(CommandTable, SecretsComeFromTheArgumentsGiven) {
  const CommandTable t = command_rows();
  using P = std::vector<std::pair<std::string, std::string>>;
  // Takes a call body along the path of a real call: read_args turns it into arguments by the
  // row's parameters, then backend_secrets picks the secrets out of them. A body that is refused
  // throws its error text, so a mistake in the test's JSON is not mistaken for a missing secret.
  auto read = [&](const char* name, json body) {
    auto args = read_args(name, row(t, name).params, body, std::nullopt);
    if (!args.ok()) throw std::runtime_error(args.error_text());
    return backend_secrets(row(t, name), args.value());
  };
  const json backup{{"userId", "u"}, {"exportPath", "/tmp/b"}, {"exportPassword", "e"}, {"masterPassword", "m"}};
  // The master password goes out twice, as "password" and as "master_password". The user id and
  // the path are not secrets and do not appear, and without a walletSig there is no wallet_sig
  // entry at all. The pairs are compared in order.
  EXPECT_EQ(read("export_account_backup", backup),
            (P{{"password", "m"}, {"master_password", "m"}, {"export_password", "e"}}));
  // Works on a copy with one more key, so the only difference from the case before is the
  // signature, which must add exactly one pair at the end.
  json signed_backup = backup;
  signed_backup["walletSig"] = "sig";
  EXPECT_EQ(read("export_account_backup", signed_backup),
            (P{{"password", "m"}, {"master_password", "m"}, {"export_password", "e"}, {"wallet_sig", "sig"}}));
  // The value passes through as it was given; nothing at this stage replaces it.
  EXPECT_EQ(read("validate_api_key", {{"userId", "u"}, {"provider", "openai"}, {"apiKey", "__SAVED__"}}),
            (P{{"api_key", "__SAVED__"}}));
  EXPECT_EQ(read("list_velms", {{"userId", "u"}, {"password", "pw"}}), (P{{"password", "pw"}}));
  EXPECT_EQ(read("get_connections", {{"userId", "u"}, {"velmId", "v"}}), P{});
  // Every secret of every row comes from a text argument of that row.
  for (const auto& s : t) {
    // A secret refers to its argument by key, so a misspelt key or one of a non-text kind would
    // otherwise come to light only when that command is called.
    for (const auto& secret : s.secrets) {
      EXPECT_TRUE(std::any_of(s.params.begin(), s.params.end(), [&](const ParamSpec& p) {
        return p.key == secret.key && (p.kind == Kind::text || p.kind == Kind::opt_text);
      })) << s.name << " " << secret.name;
    }
  }
}

TEST(CommandTable, ACallWithAnEmptyBodyIsRejectedAtItsFirstKey) {
  // Work handed to this runner waits for run_all, so both answers are read after it. It is
  // declared before the dispatcher that uses it and is therefore destroyed after it.
  dispatch::testing::ManualRunner runner;
  // The bare rows are enough here, because both calls are refused while their arguments are read,
  // before any handler would be needed.
  Dispatcher d(command_rows(), runner);
  dispatch::testing::CallProbe list, block;
  ASSERT_TRUE(d.invoke(list.call("list_velms", json::object())));
  // The number is 2^32, far above the i32 maximum of 2147483647. Cut down to 32 bits it would
  // become 0 and name another block, so it has to be refused, with the original value in the
  // message. The two ids are given so that blockNumber is the first argument to fail.
  ASSERT_TRUE(d.invoke(block.call("delete_session_block",
                                  {{"userId", "u"}, {"velmId", "v"}, {"blockNumber", 4294967296LL}})));
  runner.run_all();
  EXPECT_EQ(list.text(), "invalid args `userId` for command `list_velms`: command list_velms missing required key userId");
  EXPECT_EQ(block.text(), "invalid args `blockNumber` for command `delete_session_block`: invalid value: integer "
                          "`4294967296`, expected i32");
}

// The secrets an optional argument sends even when it has no value (as the empty text), over the
// program's whole table with the handlers this build installs.
TEST(CommandTable, SecretsAlwaysSentThoughTheirArgumentMayBeAbsent) {
  const CommandTable t = build_command_table(ShellSeams{.backend = std::make_shared<bridge::BackendLife>()});
  // Installing the handlers must neither add nor drop a row: the count is the same as for the bare
  // rows.
  ASSERT_EQ(t.size(), 223u);
  std::set<std::string> always;
  for (const auto& s : t) {
    for (const auto& secret : s.secrets) {
      // Recorded under the name the backend gets, not the key of the argument, because the flag
      // decides whether that name is sent at all.
      if (secret.always_present) always.insert(std::string(s.name) + "." + std::string(secret.name));
    }
  }
  EXPECT_EQ(always, (std::set<std::string>{
                        "owner_withdraw_from_wallet.owner_wif",
                        "approve_clearance_request.password",
                        "deny_clearance_request.password",
                        "get_pending_clearance_requests.password",
                        "get_velm_relationships.password",
                        "get_relationship_timeline.password",
                        "export_account_backup_ipfs.wallet_sig",
                        "sync_velm_to_ipfs_backup.wallet_sig",
                        "import_account_backup.wallet_sig",
                        "import_account_backup.wallet_address",
                        "import_account_backup_ipfs.wallet_sig",
                        "import_account_backup_ipfs.wallet_address",
                    }));
}

TEST(CommandTable, SecretsLeftOutWhenAbsentAndAlwaysPresent) {
  const CommandTable t = command_rows();
  using P = std::vector<std::pair<std::string, std::string>>;
  auto read = [&](const char* name, json body) {
    auto args = read_args(name, row(t, name).params, body, std::nullopt);
    if (!args.ok()) throw std::runtime_error(args.error_text());
    return backend_secrets(row(t, name), args.value());
  };
  // With no optional secret given and none marked always present, nothing is sent, not even an
  // empty text.
  EXPECT_EQ(read("update_velm_config", {{"userId", "u"}, {"velmId", "v"}}), P{});
  // Here the password is marked always present, so its absence is sent as an empty text. The next
  // line shows that a given value takes its place and does not add a second pair.
  EXPECT_EQ(read("get_velm_relationships", {{"userId", "u"}, {"velmId", "v"}}), (P{{"password", ""}}));
  EXPECT_EQ(read("get_velm_relationships", {{"userId", "u"}, {"velmId", "v"}, {"password", "pw"}}), (P{{"password", "pw"}}));
  const json restore{{"userId", "u"}, {"importPath", "/b"}, {"importPassword", "i"}, {"masterPassword", "m"}};
  // Both behaviours in one row: the three given secrets carry their values, with the master
  // password again under two names, and the two wallet secrets follow as empty texts.
  EXPECT_EQ(read("import_account_backup", restore), (P{{"password", "m"}, {"master_password", "m"}, {"import_password", "i"},
                                                       {"wallet_sig", ""}, {"wallet_address", ""}}));
  // The amount is passed as a number and is no secret, so only the password and the empty
  // owner_wif come out.
  EXPECT_EQ(read("owner_withdraw_from_wallet", {{"userId", "u"}, {"velmId", "v"}, {"toAddress", "a"}, {"amount", 5},
                                                {"password", "pw"}}),
            (P{{"password", "pw"}, {"owner_wif", ""}}));
}

// Shows check_table accepting the full table and refusing two broken ones, so a pass means that
// the check can tell them apart.
TEST(CommandTable, TheComposedTableIsCheckedOnce) {
  EXPECT_NO_THROW(check_table(build_command_table(ShellSeams{.backend = std::make_shared<bridge::BackendLife>()})));
  CommandTable twice = build_command_table(ShellSeams{.backend = std::make_shared<bridge::BackendLife>()});
  // Repeats a row of a table that passed the check just above, so the repeated name is the only
  // thing that can make it throw.
  twice.push_back(twice.front());
  EXPECT_THROW(check_table(twice), std::logic_error);
  // The rows alone, before the features install their handlers, leave rows no call of is served.
  EXPECT_THROW(check_table(command_rows()), std::logic_error);
}

}  // namespace
}  // namespace shell
