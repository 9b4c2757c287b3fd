#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "dispatch/command_table.hpp"
#include "shell/commands/rows.hpp"
#include "shell/commands/table.hpp"
#include "shell/typegen/ts_commands.hpp"

namespace shell::typegen {

using namespace dispatch;

namespace {

const CommandSpec& row(const CommandTable& table, std::string_view name) {
  auto it = std::find_if(table.begin(), table.end(), [&](const CommandSpec& s) { return s.name == name; });
  if (it == table.end()) throw std::logic_error("no such row");
  return *it;
}

TEST(TypeScriptModule, CommittedModuleMatchesTheTable) {
  EXPECT_EQ(check_module(VELMS_UI_COMMANDS_TS, typescript_module(command_rows(), own_events())), std::nullopt);
}

TEST(TypeScriptModule, AChangedRowMakesTheCheckFail) {
  // A temporary copy of the committed module, checked against a table with one changed row.
  const auto dir = std::filesystem::temp_directory_path() / "velms_typegen_test";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "commands.ts").string();
  CommandTable table = command_rows();
  std::ofstream(path, std::ios::binary) << typescript_module(table);
  ASSERT_EQ(check_module(path, typescript_module(table)), std::nullopt);

  auto greet = std::find_if(table.begin(), table.end(), [](const CommandSpec& s) { return s.name == "greet"; });
  greet->params.push_back({"language", Kind::opt_text});
  const auto problem = check_module(path, typescript_module(table));
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("differs from the command table"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(TypeScriptModule, MissingModuleIsReported) {
  const auto problem = check_module("/nonexistent/commands.ts", "x");
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("is missing"), std::string::npos);
}

TEST(TypeScriptModule, ArgumentsFollowTheKinds) {
  const CommandTable table = command_rows();
  const std::string ts = typescript_module(table);
  // Every command appears once among the names.
  for (const CommandSpec& spec : table) {
    EXPECT_NE(ts.find(fmt::format("  '{}',\n", spec.name)), std::string::npos) << spec.name;
  }
  EXPECT_NE(ts.find("  get_bundle_dir: undefined;\n"), std::string::npos);
  EXPECT_NE(ts.find("  force_exit: {\n    quitAnyway?: boolean | null;\n  };\n"), std::string::npos);
  EXPECT_NE(ts.find("  greet: {\n    name: string;\n  };\n"), std::string::npos);
  EXPECT_NE(ts.find("  delete_velm: {\n    userId: string;\n    velmId: string;\n    password: string;\n"
                    "    sweepAddress?: string | null;\n  };\n"),
            std::string::npos);
  EXPECT_NE(ts.find("    xpAmount: number;\n"), std::string::npos);
  EXPECT_NE(ts.find("    ttsEnabled?: boolean | null;\n"), std::string::npos);
  // The application handle is the shell's, not the page's.
  EXPECT_EQ(ts.find("appHandle"), std::string::npos);
}

TEST(TypeScriptModule, DeclaredRepliesNameTheirRecord) {
  CommandTable table = command_rows();
  EXPECT_EQ(reply_of(row(table, "list_velms"))->type, "Velm[]");
  EXPECT_EQ(reply_of(row(table, "create_velm"))->type, "Velm");
  // A handler's own answers: plain values, a list of texts, null, a record of its own.
  EXPECT_EQ(reply_of(row(table, "greet"))->type, "string");
  EXPECT_EQ(reply_of(row(table, "is_heavy_bundle"))->type, "boolean");
  EXPECT_EQ(reply_of(row(table, "list_running_writes"))->type, "string[]");
  EXPECT_EQ(reply_of(row(table, "force_exit"))->type, "null");
  EXPECT_EQ(reply_of(row(table, "get_backend_diagnostics"))->type, "BackendDiagnostics");
  const std::string ts = typescript_module(table);
  EXPECT_NE(ts.find("  list_velms: Velm[];\n"), std::string::npos);
  EXPECT_NE(ts.find("  create_velm: Velm;\n"), std::string::npos);
  EXPECT_NE(ts.find("  greet: string;\n"), std::string::npos);
  // A row that declares nothing answers unknown.
  auto greet = std::find_if(table.begin(), table.end(), [](const CommandSpec& s) { return s.name == "greet"; });
  greet->reply.typescript = nullptr;
  EXPECT_FALSE(reply_of(*greet).has_value());
  EXPECT_NE(typescript_module(table).find("  greet: unknown;\n"), std::string::npos);
  // Required, optional and untyped JSON fields of the record.
  EXPECT_NE(ts.find("export interface Velm {\n  velm_id: string;\n"), std::string::npos);
  EXPECT_NE(ts.find("  voice_model?: string | null;\n"), std::string::npos);
  EXPECT_NE(ts.find("  birth_timestamp?: number | null;\n"), std::string::npos);
  EXPECT_NE(ts.find("  block_breakdown?: unknown | null;\n"), std::string::npos);
}

TEST(TypeScriptReaders, EveryRecordHasItsShapeByMemberKind) {
  const CommandTable table = command_rows();
  const std::string ts = typescript_readers(table);
  // One record per interface of the command module, each with its members' shapes.
  const std::string module = typescript_module(table);
  std::size_t interfaces = 0;
  for (std::size_t at = module.find("export interface "); at != std::string::npos; at = module.find("export interface ", at + 1)) {
    const std::size_t end = module.find(' ', at + 17);
    const std::string name = module.substr(at + 17, end - at - 17);
    if (name == "CommandArgsMap" || name == "CommandResultMap") continue;
    ++interfaces;
    EXPECT_NE(ts.find(fmt::format("  {}: C.{};\n", name, name)), std::string::npos) << name;
    EXPECT_NE(ts.find(fmt::format("  {}: {{\n", name)), std::string::npos) << name;
  }
  EXPECT_GT(interfaces, 0u);
  // Each member kind: a text, a true or false, a count (unsigned), a whole number (signed), any
  // number, untyped JSON, a list of records; required and optional.
  for (const char* line : {
           "    success: { type: 'boolean', optional: false },\n",
           "    balance_sats: { type: 'count', optional: true },\n",
           "    pending_transactions: { type: 'list:record:PendingSpend', optional: true },\n",
           "    velm_id: { type: 'string', optional: false },\n",
           "    birth_timestamp: { type: 'count', optional: true },\n",
           "    amount_sats: { type: 'integer', optional: true },\n",
           "    total_cost: { type: 'number', optional: true },\n",
           "    block_breakdown: { type: 'unknown', optional: true },\n",
       }) {
    EXPECT_NE(ts.find(line), std::string::npos) << line;
  }
}

TEST(TypeScriptReaders, EachHandedOnReplyIsReadAsItsRecord) {
  const CommandTable table = command_rows();
  const std::string ts = typescript_readers(table);
  const std::size_t at = ts.find("export const HANDED_ON = {\n");
  ASSERT_NE(at, std::string::npos);
  const std::string handed = ts.substr(at);
  // A reply handed on as the backend sent it, with where to look for a call never sent twice.
  EXPECT_NE(handed.find("  sweep_velm_wallet: { reads: 'record:SweepWalletResponse', lookAt: \"the wallet's history\" },\n"), std::string::npos);
  EXPECT_NE(handed.find("  get_wallet_info: { reads: 'record:WalletInfoResponse', lookAt: null },\n"), std::string::npos);
  // An answer that may be null.
  EXPECT_NE(handed.find("  continue_multi_velm_conversation: { reads: 'optional:record:ConversationTurn', lookAt: "), std::string::npos);
  // Not listed: a reply the shell reads itself, a handler's own answer, an answer without a record.
  for (const char* name : {"list_velms", "create_velm", "check_disk_room", "greet", "get_backend_version"}) {
    EXPECT_EQ(handed.find(fmt::format("  {}: ", name)), std::string::npos) << name;
  }
  // Every listed row is one that hands its reply on.
  std::size_t listed = 0;
  for (const CommandSpec& spec : table) {
    const bool in = handed.find(fmt::format("\n  {}: {{ reads: ", spec.name)) != std::string::npos;
    listed += in ? 1 : 0;
    if (in) {
      EXPECT_TRUE(spec.backend != Backend::none && !spec.reply.read_record) << spec.name;
    }
  }
  EXPECT_GT(listed, 50u);
}

TEST(TypeScriptReaders, CommittedReadersMatchTheRecords) {
  const std::string committed = std::string(VELMS_UI_COMMANDS_TS).replace(std::string(VELMS_UI_COMMANDS_TS).rfind("commands.ts"), 11, "readers.ts");
  EXPECT_EQ(check_module(committed, typescript_readers(command_rows(), own_events())), std::nullopt);
}

TEST(TypeScriptReaders, EveryEventTheShellSendsIsInTheTableWithItsPayload) {
  const CommandTable table = command_rows();
  const std::string ts = typescript_readers(table, own_events());
  const std::size_t at = ts.find("export const EVENTS = {\n");
  ASSERT_NE(at, std::string::npos);
  const std::string events = ts.substr(at);
  // The events a screen listens to, streamed by the backend or emitted by the shell, each with the
  // reader's type of its payload and its declared type; those the shell alone sends say so.
  for (const auto& [name, reads, type, shell_only] : std::vector<std::tuple<std::string, std::string, std::string, bool>>{
           {"tts-text-token", "record:TtsTextToken", "C.TtsTextToken", false},
           {"tts-audio-ready", "record:TtsAudioReady", "C.TtsAudioReady", false},
           {"tts-stream-end", "record:TtsStreamEnd", "C.TtsStreamEnd", false},
           {"tool-call-event", "record:TurnToolCall", "C.TurnToolCall", false},
           {"chain-state-event", "record:ChainStateEvent", "C.ChainStateEvent", false},
           {"anchor-complete", "record:AnchorComplete", "C.AnchorComplete", false},
           {"audio-playback-ended", "record:PlaybackEnded", "C.PlaybackEnded", false},
           {"ollama-pull-progress", "record:PullProgress", "C.PullProgress", false},
           {"heavy-update-progress", "record:HeavyUpdateProgress", "C.HeavyUpdateProgress", false},
           {"backend-stop-waiting", "list:string", "string[]", true},
           {"app-exit-requested", "null", "null", true},
           {"app-exit-begun", "null", "null", true},
           {"window:close-requested", "null", "null", true},
           {"missed-events", "record:MissedEventsNotice", "C.MissedEventsNotice", true},
           {"update-notice-changed", "null", "null", true},
           {"updater-download-progress", "unknown", "unknown", true},
       }) {
    EXPECT_NE(events.find(fmt::format("  '{}': {{ reads: '{}'{} }},\n", name, reads, shell_only ? ", shellOnly: true" : "")),
              std::string::npos)
        << name;
    EXPECT_NE(events.find(fmt::format("  '{}': {};\n", name, type)), std::string::npos) << name;
  }
  EXPECT_NE(events.find("export const RESERVED_EVENT_PREFIXES = ['app-', 'window:'] as const;\n"), std::string::npos);
  // The names the bridge refuses from the backend are the table's shell-only ones.
  EXPECT_EQ(shell_only_event_names(), (std::vector<std::string>{"backend-stop-waiting", "app-exit-requested", "app-exit-begun",
                                                                "window:close-requested", "missed-events",
                                                                "update-notice-changed", "updater-download-progress"}));
  // Each payload record is one of the module's records, with its shape.
  EXPECT_NE(ts.find("  ChainStateEvent: {\n    event_type: { type: 'string', optional: false },\n"), std::string::npos);
  EXPECT_NE(ts.find("  TtsTextToken: {\n    token: { type: 'string', optional: false },\n  },\n"), std::string::npos);
  EXPECT_NE(typescript_module(table, own_events()).find("export interface ChainStateEvent {\n"), std::string::npos);
  // The streamed turn's events are its row's.
  const CommandSpec& streaming = row(table, "send_message_streaming");
  ASSERT_EQ(streaming.events.size(), 3u);
  EXPECT_EQ(streaming.events[0].name, "tts-text-token");
}

// A row's event under a reserved prefix would never reach a page from the backend: refused.
TEST(TypeScriptReaders, AnEventUnderAReservedPrefixThatIsNotTheShellsOnlyIsRefused) {
  for (const char* name : {"app-velm-ready", "window:resized"}) {
    SCOPED_TRACE(name);
    CommandTable table = command_rows();
    std::vector<EventSpec> own = own_events();
    own.push_back(event_of<std::nullptr_t>(name));
    EXPECT_THROW((void)typescript_readers(table, own), std::runtime_error);
    own.back().shell_only = true;
    EXPECT_NO_THROW((void)typescript_readers(table, own));
  }
}

TEST(TypeScriptReaders, AnEventDeclaredTwiceIsRefused) {
  CommandTable table = command_rows();
  std::vector<EventSpec> own = own_events();
  own.push_back(event_of<std::nullptr_t>("tts-text-token"));
  EXPECT_THROW((void)typescript_readers(table, own), std::runtime_error);
}

}  // namespace
}  // namespace shell::typegen
