// scan_wallet and resolve_public_key through the dispatcher against one-shot runs of the fake
// backend: their arguments and empty standard input, the record read from the output (invalid
// UTF-8 replaced), trailing output, a failed run worded with its log line, a run that hangs killed
// at its limit (on a shortened second), a standard error larger than its pipe, and the runs that
// never start.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/oneshot.hpp"
#include "command_fixture.hpp"

namespace {

using nlohmann::json;

class OwnRunCommands : public shell::testing::CommandTest {
 protected:
  // The argument vectors of the one-shot runs the fake logged.
  std::vector<std::string> runs() const {
    std::vector<std::string> out;
    for (const auto& l : backend_log()) {
      if (l.rfind("argv: ", 0) == 0) out.push_back(l.substr(6));
    }
    return out;
  }
  std::vector<std::string> error_log() const {
    std::vector<std::string> out;
    for (const auto& l : log.lines()) {
      if (l.rfind("[BACKEND ERROR]", 0) == 0) out.push_back(l);
    }
    return out;
  }
  std::string outcome(const platform::Answer& a) const { return a.ok ? *a.raw_json : "error: " + a.error; }
};

const json kScan = {{"userId", "u1"}, {"walletAddress", " bitcoincash:zqowner "}};
const json kLookup = {{"userId", "u1"}, {"address", "bitcoincash:qrecipient"}};

TEST_F(OwnRunCommands, ArgumentsAndNothingOnStandardInput) {
  set_env("FAKE_BACKEND_ONESHOT_STDOUT", R"({"success":true,"public_key":null,"found":false})");
  ASSERT_TRUE(call("resolve_public_key", kLookup).ok);
  set_env("FAKE_BACKEND_ONESHOT_STDOUT", R"({"success":true,"velms":[]})");
  ASSERT_TRUE(call("scan_wallet", kScan).ok);
  // An empty address is one argument of its own too.
  ASSERT_TRUE(call("scan_wallet", shell::testing::with(kScan, {{"walletAddress", ""}})).ok);
  EXPECT_EQ(runs(), (std::vector<std::string>{R"(["resolve-public-key","u1","--address","bitcoincash:qrecipient"])",
                                              R"(["scan-wallet","u1","--wallet-address"," bitcoincash:zqowner "])",
                                              R"(["scan-wallet","u1","--wallet-address",""])"}));
  const auto lines = backend_log();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "secrets: "), 3);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("{", 0) == 0; }), 0)
      << "the persistent backend was asked";
}

TEST_F(OwnRunCommands, OutputReadAsTheRecord) {
  struct Case {
    const char* name;
    const char* command;
    std::string out;  // hex when it holds bytes that are not UTF-8
    bool hex;
    std::string answer;
  } cases[] = {
      {"scan, whole record", "scan_wallet",
       "\n {\"success\":true,\"count\":2,\"velms\":[{\"velm_id\":\"v1\",\"velm_name\":\"Nova\",\"category_id\":\"c1\","
       "\"ipfs_cid\":\"Qm1\",\"chain_length\":0,\"sync_timestamp\":4294967296,\"x\":[1]},"
       "[\"v2\",\"Orion\",\"c2\",\"Qm2\",7,1,true]]}\r\n",
       false,
       R"({"success":true,"velms":[{"velm_id":"v1","velm_name":"Nova","category_id":"c1","ipfs_cid":"Qm1","chain_length":0,"sync_timestamp":4294967296,"already_imported":false},{"velm_id":"v2","velm_name":"Orion","category_id":"c2","ipfs_cid":"Qm2","chain_length":7,"sync_timestamp":1,"already_imported":true}],"error":null})"},
      {"scan, success false", "scan_wallet", R"({"success": false, "error": "x"})", false,
       R"({"success":false,"velms":null,"error":"x"})"},
      // {"success":true,"velms":[{"velm_id":"v\xFF",...}]} with a byte that is not UTF-8.
      {"scan, invalid UTF-8 replaced", "scan_wallet",
       "7b2273756363657373223a747275652c2276656c6d73223a5b7b2276656c6d5f6964223a2276ff222c2276656c6d5f6e616d65223a"
       "224e222c2263617465676f72795f6964223a2263222c22697066735f636964223a2251222c22636861696e5f6c656e677468223a312c"
       "2273796e635f74696d657374616d70223a317d5d7d",
       true,
       "{\"success\":true,\"velms\":[{\"velm_id\":\"v\xEF\xBF\xBD\",\"velm_name\":\"N\",\"category_id\":\"c\","
       "\"ipfs_cid\":\"Q\",\"chain_length\":1,\"sync_timestamp\":1,\"already_imported\":false}],\"error\":null}"},
      {"scan, trailing log line", "scan_wallet", "{\"success\":true}\nscan done\n", false,
       "error: Failed to parse JSON response: trailing characters at line 2 column 1. Output: {\"success\":true}\nscan "
       "done\n"},
      {"scan, no output", "scan_wallet", "", false,
       "error: Failed to parse JSON response: EOF while parsing a value at line 1 column 0. Output: "},
      {"scan, negative chain length", "scan_wallet",
       R"({"success":true,"velms":[["v","n","c","q",-1,1]]})", false,
       "error: Failed to parse JSON response: invalid value: integer `-1`, expected u32 at line 1 column 44. Output: "
       R"({"success":true,"velms":[["v","n","c","q",-1,1]]})"},
      {"lookup, found", "resolve_public_key",
       R"({"success":true,"public_key":"02aa","found":true,"error":null})" "\n", false,
       R"({"success":true,"public_key":"02aa","found":true,"error":null})"},
      {"lookup, no key", "resolve_public_key", R"({"success":true,"found":false})", false,
       R"({"success":true,"public_key":null,"found":false,"error":null})"},
      {"lookup, found missing", "resolve_public_key", R"({"success":false,"error":"no"})", false,
       "error: Failed to parse JSON response: missing field `found` at line 1 column 30. Output: "
       R"({"success":false,"error":"no"})"},
  };
  for (const auto& c : cases) {
    set_env("FAKE_BACKEND_ONESHOT_HEX", c.hex ? "1" : "");
    set_env("FAKE_BACKEND_ONESHOT_STDOUT", c.out);
    const json body = std::string(c.command) == "scan_wallet" ? kScan : kLookup;
    EXPECT_EQ(outcome(call(c.command, body)), c.answer) << c.name;
  }
  EXPECT_TRUE(error_log().empty());
}

// A failed run: its standard error worded under "Operation", the raw text only in the log; the
// output is not read.
TEST_F(OwnRunCommands, NonZeroExitIsWordedAndLogged) {
  struct Case {
    const char* stderr_text;
    const char* answer;
  } cases[] = {
      {"Traceback: ConnectionError: electrum server unreachable", "error: Network error. Please check your connection."},
      {"exit quietly", "error: Operation failed. Please try again or check the logs for details."},
      {"wallet record not found", "error: Operation not found"},
  };
  set_env("FAKE_BACKEND_ONESHOT_STDOUT", R"({"success":true,"velms":[]})");
  set_env("FAKE_BACKEND_ONESHOT_EXIT", "1");
  for (const auto& c : cases) {
    log.clear();
    set_env("FAKE_BACKEND_ONESHOT_STDERR", c.stderr_text);
    EXPECT_EQ(outcome(call("scan_wallet", kScan)), c.answer);
    EXPECT_EQ(error_log(), (std::vector<std::string>{std::string("[BACKEND ERROR] Operation: ") + c.stderr_text}));
  }
}

// A run that does not end is killed at its limit: 120 and 60 "seconds" of 20 ms each here, so the
// verdict does not hang on the machine's speed; the child is gone afterwards (the fixture's
// teardown checks that none is left).
TEST_F(OwnRunCommands, HangingRunIsKilledAtItsLimit) {
  bridge::SidecarTimings fast = bridge::sidecar_timings();
  fast.oneshot_second = std::chrono::milliseconds(20);
  bridge::set_sidecar_timings(fast);
  set_env("FAKE_BACKEND_ONESHOT_SLEEP_MS", "600000");
  struct Case {
    const char* command;
    json body;
    std::chrono::milliseconds limit;
    const char* answer;
  } cases[] = {
      {"scan_wallet", kScan, std::chrono::milliseconds(2400), "error: Wallet scan timed out after 120s. Please try again."},
      {"resolve_public_key", kLookup, std::chrono::milliseconds(1200),
       "error: Public key lookup timed out after 60s. Please try again."},
  };
  for (const auto& c : cases) {
    log.clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(call(c.command, c.body)), c.answer);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, c.limit) << c.command;
    EXPECT_LT(took, c.limit + std::chrono::seconds(30)) << c.command;  // a generous bound, not a measurement
    const auto limit_s = c.limit.count() / 20;
    EXPECT_EQ(error_log(), (std::vector<std::string>{"[BACKEND ERROR] Operation: timed out after " +
                                                     std::to_string(limit_s) + "s"}));
  }
}

// Four MiB of log lines on standard error, far more than its pipe holds: drained while the run
// lasts, so the reply still arrives; with a failing exit the wording sees the text.
TEST_F(OwnRunCommands, ChattyStandardErrorDoesNotBlockTheRun) {
  set_env("FAKE_BACKEND_ONESHOT_STDERR_BYTES", std::to_string(4 * 1024 * 1024));
  set_env("FAKE_BACKEND_ONESHOT_STDOUT", R"({"success":true,"velms":[]})");
  EXPECT_EQ(outcome(call("scan_wallet", kScan)), R"({"success":true,"velms":[],"error":null})");
  set_env("FAKE_BACKEND_ONESHOT_EXIT", "2");
  EXPECT_EQ(outcome(call("scan_wallet", kScan)),
            "error: Operation failed. Please try again or check the logs for details.");
}

TEST_F(OwnRunCommands, EndlessOutputIsBounded) {
  set_env("FAKE_BACKEND_ONESHOT_ENDLESS", "1");
  small_output_bound();
  EXPECT_EQ(outcome(call("resolve_public_key", kLookup)),
            "error: Public key lookup failed: the backend wrote more than 4 MiB of output.");
}

// Megabytes of output that are no reply: the error quotes the first kilobyte of it, and of a reader's
// reason that quotes a text of it.
TEST_F(OwnRunCommands, UnreadableOutputIsQuotedToItsFirstKilobyte) {
  const auto results = dir.path() / "oneshot.json";
  const std::string megabytes(8u << 20, 'x');
  std::ofstream(results) << json{{"scan-wallet", megabytes}, {"resolve-public-key", "\"" + std::string(2u << 20, 'k') + "\""}}.dump();
  set_env("FAKE_BACKEND_ONESHOT_RESULTS", results.string());
  const auto scan = call("scan_wallet", kScan);
  ASSERT_FALSE(scan.ok);
  EXPECT_EQ(scan.error, "Failed to parse JSON response: expected value at line 1 column 1. Output: " +
                            megabytes.substr(0, 1024) + "...");
  const auto lookup = call("resolve_public_key", kLookup);
  ASSERT_FALSE(lookup.ok);
  EXPECT_LT(lookup.error.size(), 2200u);
  EXPECT_EQ(lookup.error.rfind("Failed to parse JSON response: invalid type: string \"kkk", 0), 0u) << lookup.error.substr(0, 200);
  EXPECT_EQ(lookup.error.substr(lookup.error.size() - 1027), "\"" + std::string(1023, 'k') + "...")
      << lookup.error.substr(lookup.error.size() - 100);
}

TEST_F(OwnRunCommands, RefusedCallsStartNothing) {
  const shell::testing::RefusedCase cases[] = {
      {"slash in user id", "scan_wallet", {{"userId", "a/b"}, {"walletAddress", "x"}},
       "user_id contains invalid characters (path traversal attempt)"},
      {"empty user id", "resolve_public_key", {{"userId", ""}, {"address", "x"}}, "user_id cannot be empty"},
      {"address missing", "scan_wallet", {{"userId", "u1"}},
       "invalid args `walletAddress` for command `scan_wallet`: command scan_wallet missing required key walletAddress"},
      {"address not a text", "resolve_public_key", {{"userId", "u1"}, {"address", 5}},
       "invalid args `address` for command `resolve_public_key`: invalid type: integer `5`, expected a string"},
  };
  expect_each_refused(cases);
}

// An address longer than one argument may be: refused with the limit's text, nothing started.
TEST_F(OwnRunCommands, ValueBeyondTheArgumentLimitStartsNothing) {
  const std::string huge(bridge::system_argument_limits().single + 1, 'q');
  const auto answer = call("scan_wallet", shell::testing::with(kScan, {{"walletAddress", huge}}));
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error.rfind("Backend request too large for a one-shot run: ", 0), 0u) << answer.error;
  EXPECT_TRUE(runs().empty());
}

TEST_F(OwnRunCommands, RunThatCannotStart) {
  // An interpreter that answers its probe, whose run cannot be started.
  auto launcher = std::make_shared<bridge::testing::FakeLauncher>(std::vector<std::string>{"python3"});
  launcher->runs_fail = true;
  const bridge::Host previous =
      bridge::set_host(bridge::testing::make_host(dir.path() / "none" / "velms", dir.path(), launcher));
  // Without a script found, nothing starts: the run fails with every place looked at.
  const auto no_script = call("scan_wallet", kScan);
  const std::string script = (dir.path() / "gui_bridge.py").generic_string();
  EXPECT_EQ(outcome(no_script).rfind("error: Failed to execute Python bridge: Python bridge not found at: " + script +
                                         ". Looked for: " + script + "; ",
                                     0),
            0u)
      << outcome(no_script);
  EXPECT_TRUE(launcher->launches().empty());
  std::ofstream(dir.path() / "gui_bridge.py") << "";
  const auto scan = call("scan_wallet", kScan);
  const auto lookup = call("resolve_public_key", kLookup);
  bridge::set_host(previous);
  EXPECT_EQ(outcome(scan), "error: Failed to execute Python bridge: No such file or directory (os error 2)");
  EXPECT_EQ(outcome(lookup), "error: Failed to execute Python bridge: No such file or directory (os error 2)");
  // Without a packaged backend the script form runs: the script path first, from the backend
  // folder, with nothing on standard input.
  std::vector<bridge::testing::FakeLauncher::Call> runs;
  for (const auto& c : launcher->calls()) {
    if (std::find(c.command.args.begin(), c.command.args.end(), "scan-wallet") != c.command.args.end()) runs.push_back(c);
  }
  ASSERT_EQ(runs.size(), 1u);
  const auto& cmd = runs[0].command;
  ASSERT_EQ(cmd.args.size(), 5u);
  EXPECT_EQ(std::filesystem::path(cmd.args[0]).filename(), "gui_bridge.py");
  EXPECT_EQ((std::vector<std::string>(cmd.args.begin() + 1, cmd.args.end())),
            (std::vector<std::string>{"scan-wallet", "u1", "--wallet-address", " bitcoincash:zqowner "}));
  EXPECT_EQ(runs[0].stdio.in, platform::proc::Stdio::Null);
  EXPECT_TRUE(cmd.working_dir.has_value());
}

}  // namespace
