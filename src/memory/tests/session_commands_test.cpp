// The session and block commands through the dispatcher against the fake backend: request lines,
// resend marks, guards in their order, "anchor-complete" only for a boolean true, and the
// anchoring interval with a clock the test moves.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

#include "bridge_test_support.hpp"
#include "command_fixture.hpp"
#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/guards.hpp"
#include "memory/session_commands.hpp"
#include "shell/commands/table.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using shell::testing::ManualClock;
using shell::testing::row;
constexpr auto read = shell::testing::args_of;

class SessionCommands : public shell::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    calls_far_apart = true;
    answer_with(json::object());
  }

  // anchor_session's handler alone, past the guards (the interval would make a table slow).
  dispatch::CommandResult anchor_handler(const std::string& velm_id) {
    const dispatch::Args all = read("anchor_session", {{"userId", "u1"}, {"velmId", velm_id}, {"password", "pw"}});
    dispatch::Args view;
    view.add("velmId", velm_id);
    dispatch::CallContext ctx{row("anchor_session"), view, "main", app, &all};
    return dispatch::testing::run_handler(ctx);
  }
};

using shell::testing::LineCase;

// None has a time limit of its own: the runner's 60 s.
constexpr shell::testing::Marks kOnce = {.resendable = false};

using shell::testing::with;

TEST_F(SessionCommands, RequestLinesAndResendMarks) {
  const json pw = {{"password", "pw"}};
  const json uvp = {{"userId", "u1"}, {"velmId", "v1"}, {"password", "pw"}};
  const std::vector<LineCase> cases = {
      {"get_velm_blocks", uvp, {"u1", "v1", "100", "0"}, pw, {}},
      {"get_velm_blocks", with(uvp, {{"limit", nullptr}, {"offset", nullptr}}), {"u1", "v1", "100", "0"}, pw, {}},
      {"get_velm_blocks", with(uvp, {{"limit", -1}}), {"u1", "v1", "-1", "0"}, pw, {}},
      {"get_velm_blocks", with(uvp, {{"offset", 20}}), {"u1", "v1", "100", "20"}, pw, {}},
      {"discard_session", uvp, {"u1", "v1"}, pw, kOnce},
      {"delete_session_block", with(uvp, {{"blockNumber", -3}}), {"u1", "v1", "-3"}, pw, kOnce},
      {"delete_session_block", with(uvp, {{"blockNumber", -3}, {"timestamp", 1700000000123LL}}),
       {"u1", "v1", "-3", "1700000000123"}, pw, kOnce},
      {"delete_session_block", with(uvp, {{"blockNumber", 7}, {"timestamp", nullptr}}), {"u1", "v1", "7"}, pw, kOnce},
      // The anchoring alone is paced, by its own key.
      {"anchor_session", uvp, {"u1", "v1"}, pw, {.resendable = false, .rate_key = "anchor_session"}},
      // check_sessions never sends a password, even when one is given.
      {"check_sessions", uvp, {"u1", "v1"}, json::object(), {}},
      {"discard_last_block", uvp, {"u1", "v1"}, pw, kOnce},
  };
  answer_with({{"get-velm-blocks", {{"success", false}, {"error", "locked"}}},
               {"check-sessions", {{"has_session", true}, {"z", 1}, {"a", 2}}}});
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  expect_lines(cases);
  // Untyped replies reach the page as the backend gave them; success false is a result.
  EXPECT_EQ(call("get_velm_blocks", uvp).result_text(), R"({"error":"locked","success":false})");
  EXPECT_EQ(call("check_sessions", {{"userId", "u1"}, {"velmId", "v1"}}).result_text(),
            R"({"a":2,"has_session":true,"z":1})");
}

TEST_F(SessionCommands, GuardsInTheirOrderAndARefusedCallSendsNothing) {
  const json uvp = {{"userId", "u1"}, {"velmId", "v1"}, {"password", "pw"}};
  const shell::testing::RefusedCase cases[] = {
      {"limit beyond i32", "get_velm_blocks", with(uvp, {{"limit", 2147483648LL}}),
       "invalid args `limit` for command `get_velm_blocks`: invalid value: integer `2147483648`, expected i32"},
      {"offset a fraction", "get_velm_blocks", with(uvp, {{"offset", 1.5}}),
       "invalid args `offset` for command `get_velm_blocks`: invalid type: floating point `1.5`, expected i32"},
      {"user before velm", "get_velm_blocks", with(uvp, {{"userId", ""}, {"velmId", "../v"}}), "user_id cannot be empty"},
      {"velm traversal", "get_velm_blocks", with(uvp, {{"velmId", "../v"}}),
       "velm_id contains invalid characters (path traversal attempt)"},
      {"velm empty", "get_velm_blocks", with(uvp, {{"velmId", ""}}), "velm_id cannot be empty"},
      {"block number a text", "delete_session_block", with(uvp, {{"blockNumber", "3"}}),
       "invalid args `blockNumber` for command `delete_session_block`: invalid type: string \"3\", expected i32"},
      {"timestamp a fraction", "delete_session_block", with(uvp, {{"blockNumber", -1}, {"timestamp", 2.5}}),
       "invalid args `timestamp` for command `delete_session_block`: invalid type: floating point `2.5`, expected i64"},
      {"velm backslash", "delete_session_block", with(uvp, {{"blockNumber", -1}, {"velmId", "a\\b"}}),
       "velm_id contains invalid characters (path traversal attempt)"},
      {"user traversal", "discard_session", with(uvp, {{"userId", "../u"}}),
       "user_id contains invalid characters (path traversal attempt)"},
      {"velm too long", "discard_last_block", with(uvp, {{"velmId", std::string(257, 'v')}}),
       "velm_id is too long (max 256 characters)"},
      {"check velm empty", "check_sessions", {{"userId", "u1"}, {"velmId", ""}}, "velm_id cannot be empty"},
      {"anchor without password", "anchor_session", {{"userId", "u1"}, {"velmId", "v1"}},
       "invalid args `password` for command `anchor_session`: command anchor_session missing required key password"},
  };
  expect_each_refused(cases);
  EXPECT_TRUE(app->events().empty());

  // The rate limiter before the identifiers: an anchoring right after an accepted one is refused
  // by it whatever the ids; the refusal sends nothing.
  answer_with({{"anchor-session", {{"success", true}}}});
  ASSERT_TRUE(call("anchor_session", uvp).ok);
  ASSERT_EQ(requests().size(), 1u);
  calls_far_apart = false;
  const auto again = call("anchor_session", with(uvp, {{"velmId", ""}}));
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.error.rfind("Please wait ", 0), 0u) << again.error;
  EXPECT_EQ(requests().size(), 1u);
  EXPECT_EQ(app->events().size(), 1u);  // the accepted one's
}

TEST_F(SessionCommands, AnchorCompleteOnlyForABooleanTrue) {
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  // Through the dispatcher: the event names the velm as given, and the reply comes back unchanged.
  answer_with({{"anchor-session", {{"success", true}, {"blocks_anchored", 3}}}});
  const auto answer = call("anchor_session", {{"userId", "u1"}, {"velmId", "velm-7"}, {"password", "pw"}});
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.result_text(), R"({"blocks_anchored":3,"success":true})");
  ASSERT_TRUE(app->wait_for_events(1));
  ASSERT_EQ(app->events().size(), 1u);
  EXPECT_EQ(app->events()[0].event, "anchor-complete");
  EXPECT_EQ(app->events()[0].payload, (json{{"velm_id", "velm-7"}}));

  // Replies that are no success object come back as they are, whatever their form, without the
  // event.
  const json not_success[] = {{{"success", false}},   json::object(),       json::array({true}),
                              json(nullptr),          {{"success", "true"}}, {{"success", 1}},
                              {{"success", nullptr}}, json(true),           json("success")};
  for (const auto& reply : not_success) {
    answer_with({{"anchor-session", reply}});
    auto r = anchor_handler("v2");
    ASSERT_TRUE(r.ok()) << reply.dump() << ": " << r.error_text();
    EXPECT_EQ(r.value(), reply);
  }
  answer_with({{"anchor-session", {{"success", true}}}});
  ASSERT_TRUE(anchor_handler("v3").ok());
  const auto events = app->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload, (json{{"velm_id", "v3"}}));

  EXPECT_FALSE(memory::anchored(json::parse(R"({"success":[true]})")));
  EXPECT_TRUE(memory::anchored(json::parse(R"({"success":true,"error":"ignored"})")));
}

TEST_F(SessionCommands, ABackendErrorAnnouncesNothing) {
  const auto errors = dir.path() / "errors.json";
  std::ofstream(errors) << json{{"anchor-session", "Nothing to anchor"}}.dump();
  set_env("FAKE_BACKEND_ERRORS", errors.string());
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  auto r = anchor_handler("v1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "Nothing to anchor");
  EXPECT_TRUE(app->events().empty());
}

TEST(AnchorInterval, AcrossVelmsAndOnlyForAnchoring) {
  ManualClock clock;
  dispatch::RateLimiter limiter(clock.reader());
  const auto t = clock.now();
  auto guards = [&](std::string_view name, const char* velm) {
    dispatch::Args args;
    for (const auto& p : row(name).params) args.add(p.key, std::string(p.key == "velmId" ? velm : "x"));
    auto r = dispatch::check_guards(row(name), args, limiter);
    return r.ok() ? std::string("ok") : r.error_text();
  };
  EXPECT_EQ(guards("anchor_session", "v1"), "ok");
  clock.set(t + 500ms);
  EXPECT_EQ(guards("anchor_session", "v2"), "Please wait 1500 ms before retrying this action");
  clock.set(t + 1999ms);
  EXPECT_EQ(guards("anchor_session", "v3"), "Please wait 1 ms before retrying this action");
  // The refusals did not move the stored time.
  clock.set(t + 2000ms);
  EXPECT_EQ(guards("anchor_session", "v2"), "ok");
  // The other session and block commands are never limited.
  for (const char* name : {"check_sessions", "discard_last_block", "discard_session", "get_velm_blocks"}) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(guards(name, "v1"), "ok") << name;
  }
}

}  // namespace
