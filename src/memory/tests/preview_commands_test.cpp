// The preview, watcher, recall and prompt-inspection commands through the dispatcher against the
// fake backend: request lines (positions, the "--velm-id" flag, secrets), replies unchanged,
// guards in their order, and a refused call sends nothing.

#include <gtest/gtest.h>

#include <fstream>

#include "command_fixture.hpp"
#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;

using shell::testing::row;

// Adds nothing to the common fixture: each test sets the replies or errors it needs itself.
class PreviewCommands : public shell::testing::CommandTest {};

// Reads, all of them: the runner's own 60 s, and resent after a restart.
TEST_F(PreviewCommands, RequestLines) {
  // The secret part expected in a request line. It is compared apart from the positional
  // arguments, so a password that slipped in among them would fail the case.
  const json pw = {{"password", "pw"}};
  // The full set of caller arguments, used even for commands that read only some of them.
  const json uvp = {{"userId", "u1"}, {"velmId", "v1"}, {"password", "pw"}};
  // Each row gives the command, the caller's body, the positional arguments and the secrets, then,
  // where needed, the marks and the backend's command name. The watcher rows spell that name out
  // because it does not follow from theirs: start_event_watcher_cmd sends watch-events.
  // get_debug_prompt gets all three arguments, yet its line keeps only the velm id.
  expect_lines({
      {"get_context_preview", uvp, {"u1", "--velm-id", "v1"}, pw},
      {"get_system_prompt_preview", uvp, {"u1", "--velm-id", "v1"}, pw},
      {"start_event_watcher_cmd", uvp, {"u1", "v1"}, pw, {}, "watch-events"},
      // The stop takes no password: one the caller adds is not read.
      {"stop_event_watcher_cmd", uvp, {"u1", "v1"}, json::object(), {}, "stop-watch-events"},
      {"stop_event_watcher_cmd", {{"userId", "u1"}, {"velmId", "v1"}}, {"u1", "v1"}, json::object(), {}, "stop-watch-events"},
      {"recall_last_context", uvp, {"u1", "v1"}, pw},
      {"get_debug_prompt", uvp, {"v1"}, json::object()},
      // A free text that begins with "-" is still a value.
      {"get_context_preview", {{"userId", "-u"}, {"velmId", "--velm-id"}, {"password", "pw"}}, {"-u", "--velm-id", "--velm-id"}, pw},
  });
}

// These replies have no record to fit, so an object, an array and a bare string all come through.
// Only the order of an object's keys can change, because nlohmann::json keeps them sorted.
TEST_F(PreviewCommands, RepliesComeBackAsTheBackendGaveThem) {
  // active_context is given as b, a and expected as a, b, which shows the sorting reaches nested
  // objects too.
  answer_with({{"get-context-preview",
                {{"success", true}, {"content_hash", "h1"}, {"active_context", {{"b", 1}, {"a", 2}}},
                 {"short_term_memory", json::object()}}},
               {"watch-events", {{"watching", true}}},
               {"stop-watch-events", {{"success", false}, {"error", "not watching"}}},
               {"recall-last-context", {{"success", true}, {"content", "hi"}, {"block_type", "SUMMARY"}}},
               {"get-debug-prompt", json::array({1, "x"})},
               {"get-system-prompt-preview", "just text"}});
  const json uvp = {{"userId", "u1"}, {"velmId", "v1"}, {"password", "pw"}};
  EXPECT_EQ(call("get_context_preview", uvp).result_text(),
            R"({"active_context":{"a":2,"b":1},"content_hash":"h1","short_term_memory":{},"success":true})");
  EXPECT_EQ(call("start_event_watcher_cmd", uvp).result_text(), R"({"watching":true})");
  // A watcher that is not running: still forwarded, the answer unchanged.
  EXPECT_EQ(call("stop_event_watcher_cmd", uvp).result_text(), R"({"error":"not watching","success":false})");
  EXPECT_EQ(call("recall_last_context", uvp).result_text(), R"({"block_type":"SUMMARY","content":"hi","success":true})");
  // The velm id alone is enough here; no user id or password is required.
  EXPECT_EQ(call("get_debug_prompt", {{"velmId", "v1"}}).result_text(), R"([1,"x"])");
  // The result is compared as JSON text, so a string reply keeps its quotes.
  EXPECT_EQ(call("get_system_prompt_preview", uvp).result_text(), R"("just text")");
}

// The backend's error text becomes the command's error word for word, with no prefix added.
TEST_F(PreviewCommands, ABackendErrorIsTheCommandsError) {
  const auto errors = dir.path() / "errors.json";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the backend can read it. The object maps a backend command name to the error it should
  // give.
  std::ofstream(errors) << json{{"get-context-preview", "Velm not found"}}.dump();
  // Has to be set before the call below, which is what makes the backend answer.
  set_env("FAKE_BACKEND_ERRORS", errors.string());
  const auto answer = call("get_context_preview", {{"userId", "u1"}, {"velmId", "v1"}, {"password", "pw"}});
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "Velm not found");
}

using shell::testing::RefusedCase;
// A suite apart from PreviewCommands, because GoogleTest does not allow TEST_F and TEST_P to be
// mixed under one suite name.
class PreviewRefusals : public shell::testing::CommandTest, public ::testing::WithParamInterface<RefusedCase> {};

// Each case runs as a test of its own with a fresh fixture, so a request left by one case cannot
// be counted against another.
TEST_P(PreviewRefusals, SendNothing) { expect_refused(GetParam().command, GetParam().body, GetParam().error); }

using shell::testing::kUvp;
using shell::testing::with;

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. In PreviewBothBad both ids are bad and only the user id is reported, which
// fixes the order of the checks; "a..b" also shows that two dots are refused inside a name, not
// only as a path step. A numeric velm id is refused by its type and is not turned into text.
INSTANTIATE_TEST_SUITE_P(
    Table, PreviewRefusals,
    ::testing::Values(
        // The user id first, then the velm id.
        RefusedCase{"PreviewBothBad", "get_context_preview", with(kUvp, {{"userId", "a..b"}, {"velmId", ""}}),
                    "user_id contains invalid characters (path traversal attempt)"},
        RefusedCase{"PreviewEmptyVelm", "get_context_preview", with(kUvp, {{"velmId", ""}}), "velm_id cannot be empty"},
        RefusedCase{"PromptSlash", "get_system_prompt_preview", with(kUvp, {{"velmId", "a/b"}}),
                    "velm_id contains invalid characters (path traversal attempt)"},
        RefusedCase{"PromptBackslash", "get_system_prompt_preview", with(kUvp, {{"velmId", "a\\b"}}),
                    "velm_id contains invalid characters (path traversal attempt)"},
        RefusedCase{"WatchControl", "start_event_watcher_cmd", with(kUvp, {{"velmId", "a\x01"}}),
                    "velm_id contains invalid control characters"},
        RefusedCase{"StopSlash", "stop_event_watcher_cmd", {{"userId", "u1"}, {"velmId", "a/b"}},
                    "velm_id contains invalid characters (path traversal attempt)"},
        RefusedCase{"RecallEmptyVelm", "recall_last_context", with(kUvp, {{"velmId", ""}}), "velm_id cannot be empty"},
        RefusedCase{"DebugTraversal", "get_debug_prompt", {{"velmId", "../x"}},
                    "velm_id contains invalid characters (path traversal attempt)"},
        RefusedCase{"WatchNoPassword", "start_event_watcher_cmd", {{"userId", "u1"}, {"velmId", "v1"}},
                    "invalid args `password` for command `start_event_watcher_cmd`: command start_event_watcher_cmd "
                    "missing required key password"},
        RefusedCase{"PreviewNumberId", "get_context_preview", with(kUvp, {{"velmId", 7}}),
                    "invalid args `velmId` for command `get_context_preview`: invalid type: integer `7`, expected a "
                    "string"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
