// One-shot runs of the backend: what the backend is given, how its output is read, every failure.

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/oneshot.hpp"
#include "bridge/protocol.hpp"
#include "bridge_test_support.hpp"

namespace bridge {
namespace {

using testing::FakeBackendTest;

using testing::error_of;

using testing::hex;

class OneshotTest : public FakeBackendTest {};

TEST_F(OneshotTest, PassesTheSubcommandArgumentsAndOneSecretsLineThenEndOfInput) {
  const auto r = run_backend_subprocess("create-velm", {"--user-id", "u1", "--name", "Ada \"the\"\nfirst"},
                                        {{"password", "p\xC3\xA4ss"}, {"api_key", "k"}}, app);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r->at("command"), "create-velm");
  EXPECT_EQ(log.stable_lines(), std::vector<std::string>{"[SIDECAR FALLBACK] Executing 'create-velm' via subprocess"});
  // The fake logs its argv (the subcommand first, nothing added) and the one line it read; it
  // would log "extra stdin" had anything followed the line.
  EXPECT_EQ(backend_log(), (std::vector<std::string>{
                               R"(argv: ["create-velm","--user-id","u1","--name","Ada \"the\"\nfirst"])",
                               "secrets: {\"api_key\":\"k\",\"password\":\"p\xC3\xA4ss\"}"}));
}

TEST_F(OneshotTest, AnEmptySecretsMapIsStillOneLine) {
  ASSERT_TRUE(run_backend_subprocess("list-velms", {}, {}, app).ok());
  EXPECT_EQ(backend_log(), (std::vector<std::string>{R"(argv: ["list-velms"])", "secrets: {}"}));
}

struct OutputCase {
  std::string name;
  std::string stdout_hex;  // what the fake writes (hex, so any bytes)
  std::string stderr_text;
  int exit_code;
  std::string expected;    // the JSON value dumped, or the error text
  bool ok;
};

TEST_F(OneshotTest, ReadsExactlyOneJsonValueAndWordsFailures) {
  const std::string two_values_error =
      "Failed to parse subprocess response: [json.exception.parse_error.101] parse error at line 1, column 4: "
      "syntax error while parsing value - unexpected '{'; expected end of input. Output: {} {}";
  const OutputCase cases[] = {
      {"object and line feed", hex("{\"a\":[1,2]}\n"), "", 0, R"({"a":[1,2]})", true},
      {"surrounding white space", hex(" \t\r\n\"text\" \n"), "", 0, R"("text")", true},
      {"null", hex("null"), "", 0, "null", true},
      {"stderr lines on success are dropped", hex("1"), "warning: slow\nmore\n", 0, "1", true},
      {"two values", hex("{} {}"), "", 0, two_values_error, false},
      {"empty output",
       "", "", 0,
       "Failed to parse subprocess response: [json.exception.parse_error.101] parse error at line 1, column 1: "
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal. Output: ",
       false},
      {"not UTF-8 counts as empty", hex("\"\xFF\""), "", 0,
       "Failed to parse subprocess response: [json.exception.parse_error.101] parse error at line 1, column 1: "
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal. Output: ",
       false},
      {"exit 1 ignores a valid value", hex("{\"ok\":true}"), "Error: wrong password\n", 1, "Invalid password", false},
      {"exit 2 with three lines", "", "line one\nVelm v1 not found\nline three", 2, "Velm not found", false},
  };
  for (const auto& c : cases) {
    set_env("FAKE_BACKEND_ONESHOT_HEX", "1");
    set_env("FAKE_BACKEND_ONESHOT_STDOUT", c.stdout_hex);
    set_env("FAKE_BACKEND_ONESHOT_STDERR", hex(c.stderr_text));
    set_env("FAKE_BACKEND_ONESHOT_EXIT", std::to_string(c.exit_code));
    const auto r = run_backend_subprocess("x", {}, {}, app);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    EXPECT_EQ(r.ok() ? r->dump() : r.error_text(), c.expected) << c.name;
  }
  // friendly_error got standard error joined by line feeds, without a final one.
  EXPECT_TRUE(log.contains("[BACKEND ERROR] Backend: line one\nVelm v1 not found\nline three"));
  EXPECT_TRUE(log.contains("[BACKEND ERROR] Backend: Error: wrong password"));
}

TEST_F(OneshotTest, AnUnparsableReplyIsEchoedOnlyUpToItsFirst200Characters) {
  // An unterminated string: the reader would quote all of it as its last token.
  const std::string head = "\"" + std::string(150, 's') + "\xC3\xA4" + std::string(48, 't');  // 200 characters
  set_env("FAKE_BACKEND_ONESHOT_STDOUT", head + "TAIL-SECRET-WIF");
  const auto r = run_backend_subprocess("x", {}, {}, app);
  const std::string e = error_of(r);
  EXPECT_TRUE(e.starts_with("Failed to parse subprocess response: [json.exception.parse_error.101] parse error"))
      << e;
  EXPECT_TRUE(e.ends_with(". Output: " + head)) << e;
  EXPECT_EQ(e.find("TAIL"), std::string::npos) << e;
  EXPECT_EQ(e.find("last read"), std::string::npos) << e;
  for (const auto& l : log.lines()) EXPECT_EQ(l.find("TAIL"), std::string::npos) << l;
}

TEST_F(OneshotTest, ToolEventsOfStandardErrorReachTheWindows) {
  set_env("FAKE_BACKEND_ONESHOT_STDERR",
          "__TOOL_EVENT__{\"tool\":\"search\",\"q\":\"x\"}\r\n"
          "__TOOL_EVENT__  [1,2]  \n"
          "__TOOL_EVENT__not json\n"
          "__TOOL_EVENT_{\"a\":1}\n"  // 13 characters of the marker: an ordinary line
          "Velm not found\n");
  set_env("FAKE_BACKEND_ONESHOT_EXIT", "1");
  const auto r = run_backend_subprocess("chat", {}, {}, app);
  EXPECT_EQ(error_of(r), "Velm not found");
  const auto events = app->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "tool-call-event");
  EXPECT_EQ(events[0].payload, (json{{"tool", "search"}, {"q", "x"}}));
  EXPECT_EQ(events[1].event, "tool-call-event");
  EXPECT_EQ(events[1].payload, json::parse("[1,2]"));
  EXPECT_TRUE(log.contains("[BACKEND ERROR] Backend: __TOOL_EVENT_{\"a\":1}\nVelm not found"));
}

// The first `count` cores of those the program may run on (all of them when it has fewer).
cpu_set_t first_cores(const cpu_set_t& allowed, int count) {
  cpu_set_t some;
  CPU_ZERO(&some);
  for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    CPU_SET(cpu, &some);
    --count;
  }
  return some;
}

// The live children that were not there in `before`: a test's own runs (an earlier test's process
// still ending is not one of its slots).
std::vector<int> runs_started_since(const std::vector<int>& before) {
  std::vector<int> out;
  for (const int pid : testing::child_processes()) {
    if (std::find(before.begin(), before.end(), pid) == before.end() && testing::process_alive(pid)) out.push_back(pid);
  }
  return out;
}

// The slots follow the cores the program may run on, not the machine's; a run that finds none free
// within its limit says so, and starts nothing.
TEST_F(OneshotTest, SlotsFollowTheAllowedCoresAndARunWithoutOneSaysSo) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const int cores = CPU_COUNT(&allowed);
  EXPECT_EQ(oneshot_run_limit(), std::max<std::size_t>(4, 2 * static_cast<std::size_t>(cores)));
  if (cores >= 3) {
    const cpu_set_t three = first_cores(allowed, 3);
    ASSERT_EQ(::sched_setaffinity(0, sizeof three, &three), 0);
    EXPECT_EQ(oneshot_run_limit(), 6u);
  }
  // Pinned to one core (the runs' threads start pinned too): 4 slots.
  const cpu_set_t one = first_cores(allowed, 1);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const std::size_t bound = oneshot_run_limit();
  EXPECT_EQ(bound, 4u);

  SidecarTimings t = sidecar_timings();
  t.oneshot_second = std::chrono::milliseconds(100);
  set_sidecar_timings(t);
  set_env("FAKE_BACKEND_ONESHOT_SLEEP_MS", "60000");
  // The runs of this test: live children that were not there before it (an earlier test's process
  // still ending is not one of its slots).
  const std::vector<int> before = testing::child_processes();
  const auto runs = [&before] { return runs_started_since(before); };
  std::vector<std::future<platform::Result<json>>> holding;
  for (std::size_t i = 0; i < bound; ++i) {
    holding.push_back(std::async(std::launch::async, [this] { return run_backend_subprocess("slow", {}, {}, app, 6000); }));
  }
  for (int i = 0; i < 3000 && runs().size() < bound; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(runs().size(), bound) << "every slot holds a run";
  const auto r = run_backend_subprocess("list-velms", {}, {}, app, 2);
  EXPECT_EQ(error_of(r), "no free slot for a one-shot run within 2 s");
  EXPECT_EQ(runs().size(), bound) << "nothing more was started";
  for (const int pid : runs()) ::kill(pid, SIGKILL);
  for (auto& f : holding) EXPECT_FALSE(f.get().ok());
  ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
}

// The wait for a slot and the run are bounded apart, the wait judged on a clock the test moves: a
// call whose turn comes just inside its limit gets the whole limit for its run and answers; one whose
// turn comes at or after its limit starts nothing and says so.
TEST_F(OneshotTest, TheWaitForASlotAndTheRunAreBoundedApart) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const cpu_set_t one = first_cores(allowed, 1);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const std::size_t bound = oneshot_run_limit();
  ASSERT_EQ(bound, 4u);
  const auto base = std::chrono::steady_clock::now();
  auto moved = std::make_shared<std::atomic<std::int64_t>>(0);  // milliseconds the slot clock is ahead
  SidecarTimings t = sidecar_timings();
  t.oneshot_slot_clock = [base, moved] { return base + std::chrono::milliseconds(moved->load()); };
  set_sidecar_timings(t);
  const std::vector<int> before = testing::child_processes();
  const auto runs = [&before] { return runs_started_since(before); };
  // Every slot held by a run that would last for minutes.
  std::vector<std::future<platform::Result<json>>> holding;
  const auto fill = [&] {
    set_env("FAKE_BACKEND_ONESHOT_SLEEP_MS", "600000");
    while (holding.size() < bound) {
      holding.push_back(std::async(std::launch::async, [this] { return run_backend_subprocess("slow", {}, {}, app, 6000); }));
    }
    for (int i = 0; i < 3000 && runs().size() < bound; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The call's own run lasts longer than what its wait left of the limit: it has a limit of its own.
    set_env("FAKE_BACKEND_ONESHOT_SLEEP_MS", "1500");
  };
  // Waits until the holding run killed has ended, and forgets it.
  const auto forget_ended = [&] {
    const auto ended = [](auto& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    for (int i = 0; i < 6000 && std::none_of(holding.begin(), holding.end(), ended); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    holding.erase(std::remove_if(holding.begin(), holding.end(), ended), holding.end());
  };
  struct Case {
    const char* name;
    std::chrono::milliseconds turn_at;  // on the slot clock, after the call asked
    bool runs;
  };
  const Case cases[] = {
      {"its turn 1 s before its limit", std::chrono::seconds(59), true},
      {"its turn at its limit", std::chrono::seconds(60), false},
      {"its turn past its limit", std::chrono::seconds(61), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill();
    ASSERT_EQ(runs().size(), bound) << "every slot holds a run";
    moved->store(0);
    auto call = std::async(std::launch::async, [this] { return run_backend_subprocess("list-velms", {}, {}, app, 60); });
    for (int i = 0; i < 3000 && oneshot_runs_waiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(oneshot_runs_waiting(), 1u);
    moved->store(c.turn_at.count());
    const std::vector<int> held = runs();
    ASSERT_EQ(::kill(held.front(), SIGKILL), 0);
    const auto r = call.get();
    if (c.runs) {
      ASSERT_TRUE(r.ok()) << r.error_text();
      EXPECT_EQ(r->at("command"), "list-velms");
    } else {
      EXPECT_EQ(error_of(r), "no free slot for a one-shot run within 60 s");
      for (int i = 0; i < 3000 && runs().size() >= bound; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(runs().size(), bound - 1) << "nothing was started in the freed slot";
    }
    forget_ended();
    ASSERT_EQ(holding.size(), bound - 1);
  }
  for (const int pid : runs()) ::kill(pid, SIGKILL);
  for (auto& f : holding) EXPECT_FALSE(f.get().ok());
  ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
}

TEST_F(OneshotTest, ARunThatOutlastsItsTimeLimitIsKilledAndReaped) {
  SidecarTimings t = sidecar_timings();
  t.oneshot_second = std::chrono::milliseconds(100);
  set_sidecar_timings(t);
  set_env("FAKE_BACKEND_ONESHOT_SLEEP_MS", "30000");
  const auto began = std::chrono::steady_clock::now();
  const auto r = run_backend_subprocess("slow", {}, {}, app, 2);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(error_of(r), "Backend process timed out after 2s");
  EXPECT_GE(took, std::chrono::milliseconds(200));
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_TRUE(testing::child_processes().empty()) << "the child was reaped before the run returned";
}

TEST_F(OneshotTest, AMissingProgramIsASpawnFailure) {
  platform::proc::ProcessCommand cmd{(dir.path() / "no-such-backend").string(), {}};
  const auto r = run_backend_streaming(cmd, {}, app);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "Failed to spawn backend process: No such file or directory (os error 2)");
}

TEST_F(OneshotTest, PythonFormWithoutItsScriptFailsBeforeStarting) {
  std::filesystem::remove(dir.path() / "velms-backend" / "velms-backend");
  Host h = current_host();
  h.current_dir = [p = dir.path()]() -> std::optional<std::filesystem::path> { return p; };
  h.path_variable = []() -> std::optional<std::string> { return std::string(); };
  set_host(h);
  const auto r = run_backend_subprocess("list-velms", {}, {}, app);
  const std::string script = display_path(dir.path() / "gui_bridge.py");
  EXPECT_EQ(error_of(r).rfind("Python bridge not found at: " + script + ". Looked for: " + script + "; ", 0), 0u)
      << error_of(r);
}

// A child whose standard input cannot be written; it records being killed and reaped.
class UnwritableChild : public platform::proc::Child {
 public:
  UnwritableChild(std::atomic<int>& kills, std::atomic<int>& waits, bool fail_newline)
      : kills_(kills), waits_(waits), fail_newline_(fail_newline) {}
  int id() const override { return 0; }
  std::unique_ptr<platform::proc::ByteWriter> take_stdin() override {
    struct W : platform::proc::ByteWriter {
      bool fail_newline;
      explicit W(bool f) : fail_newline(f) {}
      platform::Status write_all(std::string_view bytes) override {
        if (!fail_newline || bytes == "\n") return platform::make_error("Broken pipe (os error 32)");
        return {};
      }
    };
    return std::make_unique<W>(fail_newline_);
  }
  std::unique_ptr<platform::proc::ByteReader> take_stdout() override { return nullptr; }
  std::unique_ptr<platform::proc::ByteReader> take_stderr() override { return nullptr; }
  platform::Status kill() override {
    ++kills_;
    killed_ = true;
    return {};
  }
  platform::Result<platform::proc::ExitStatus> wait() override { return try_wait_status(); }
  platform::Result<std::optional<platform::proc::ExitStatus>> try_wait() override {
    if (!killed_) return std::optional<platform::proc::ExitStatus>();
    ++waits_;
    return std::optional<platform::proc::ExitStatus>(platform::proc::ExitStatus{platform::proc::ExitStatus::Kind::Signaled, 9});
  }

 private:
  platform::proc::ExitStatus try_wait_status() {
    ++waits_;
    return platform::proc::ExitStatus{platform::proc::ExitStatus::Kind::Signaled, 9};
  }
  std::atomic<int>& kills_;
  std::atomic<int>& waits_;
  bool fail_newline_;
  bool killed_ = false;
};

class UnwritableLauncher : public platform::proc::ProcessLauncher {
 public:
  explicit UnwritableLauncher(bool fail_newline) : fail_newline_(fail_newline) {}
  platform::Result<std::unique_ptr<platform::proc::Child>> spawn(const platform::proc::ProcessCommand&, const platform::proc::StdioSetup&) override {
    return std::unique_ptr<platform::proc::Child>(std::make_unique<UnwritableChild>(kills, waits, fail_newline_));
  }
  std::atomic<int> kills{0}, waits{0};

 private:
  bool fail_newline_;
};

TEST(OneshotSecretsLine, AChildThatCannotBeGivenItsSecretsIsKilledAndReaped) {
  for (const bool newline : {false, true}) {
    UnwritableLauncher launcher(newline);
    const auto r = run_backend_streaming(platform::proc::ProcessCommand{"velms-backend", {}}, {{"password", "pw"}}, nullptr, {},
                                         &launcher);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), newline ? "Failed to write newline to stdin: Broken pipe (os error 32)"
                                      : "Failed to write secrets to stdin: Broken pipe (os error 32)");
    EXPECT_EQ(launcher.kills.load(), 1);
    EXPECT_EQ(launcher.waits.load(), 1);
  }
}

}  // namespace
}  // namespace bridge
