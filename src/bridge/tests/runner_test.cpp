// The backend runner against the fake backend: pass-through of backend errors, restart and retry,
// the one-shot fallback, calls that must not be sent twice, and many calls while the backend dies.

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <random>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "bridge/backend_life.hpp"
#include "bridge/oneshot.hpp"
#include "bridge/runner.hpp"
#include "bridge/sidecar.hpp"
#include "bridge_test_support.hpp"

namespace bridge {
namespace {

using testing::FakeBackendTest;

using testing::error_of;

// The most one-shot runs that were under way at one moment, from the fake's marks file.
std::size_t most_runs_at_once(const std::filesystem::path& marks) {
  std::vector<std::pair<long long, int>> edges;
  for (const auto& l : testing::read_lines(marks)) {
    const auto space = l.find(' ');
    if (space == std::string::npos) continue;
    edges.emplace_back(std::stoll(l.substr(space + 1)), l.starts_with("oneshot-begin") ? 1 : -1);
  }
  std::sort(edges.begin(), edges.end());  // at equal times an end (-1) comes before a begin
  int at_once = 0, most = 0;
  for (const auto& [t, d] : edges) most = std::max(most, at_once += d);
  return static_cast<std::size_t>(most);
}

class RunnerTest : public FakeBackendTest {
 protected:
  BackendCall call(std::string subcommand, std::vector<std::string> args = {}, std::optional<std::uint64_t> t = 100) {
    BackendCall c;
    c.subcommand = std::move(subcommand);
    c.arguments = std::move(args);
    c.timeout_secs = t;
    c.app = app;
    return c;
  }
  // The pid of the backend that answers; `holder`: sent by the holder of that hold on the starts.
  int backend_pid(std::uint64_t holder = 0) {
    SidecarRequest request{"pid", {}, {}, 100, nullptr};
    request.holder = holder;
    auto r = send_sidecar_request(std::move(request));
    return r.outcome.ok() ? r.outcome.value().at("pid").get<int>() : -1;
  }
  // Log lines without the ready-wait's elapsed time, which varies, and without the line of a
  // stopped instance's writer, which ends on its own thread whenever it notices the stop.
  std::vector<std::string> stable_log() const {
    std::vector<std::string> out;
    for (const auto& l : log.stable_lines()) {
      out.push_back(std::regex_replace(l, std::regex(R"(^\[SIDECAR\] Started in .*$)"), "[SIDECAR] Started in <t>"));
    }
    return out;
  }
  // The request lines the fake received for this subcommand.
  std::size_t received(const std::string& subcommand) const {
    const auto lines = backend_log();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find("\"command\":\"" + subcommand + "\"") != std::string::npos;
    }));
  }
  bool any_oneshot_run() const {
    const auto lines = backend_log();
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("argv: "); });
  }
  void shorten_seconds(std::chrono::milliseconds second) {
    SidecarTimings t = sidecar_timings();
    t.request_second = second;
    set_sidecar_timings(t);
  }
};

TEST_F(RunnerTest, ABackendErrorIsPassedThroughWithoutRetryOrRestart) {
  ASSERT_TRUE(start_sidecar(app).ok());
  const int pid = backend_pid();
  log.clear();
  struct Case {
    std::vector<std::string> args;
    std::string command;
    std::string text;
  };
  const Case cases[] = {
      {{"Velm v1 not found"}, "error", "Velm v1 not found"},
      {{""}, "error", ""},  // "[APP] " alone becomes the empty text
      {{"{\"code\":7}"}, "error-json", "Unknown sidecar error"},
      {{"null"}, "error-json", "Unknown sidecar error"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(run_backend_command(call(c.command, c.args))), c.text);
  EXPECT_TRUE(stable_log().empty()) << log.lines().front();
  EXPECT_EQ(backend_pid(), pid);
  EXPECT_FALSE(any_oneshot_run());
}

// The call is told of each answer of the persistent backend, a result (true) or an error of its
// own (false), and of nothing else: not of a time-out, a reply that is neither, or a one-shot run.
TEST_F(RunnerTest, TheCallIsToldOfEachAnswerOfTheBackendAndOfNoFailureThatIsNone) {
  graceful_stops();
  ASSERT_TRUE(start_sidecar(app).ok());
  const std::string marker = (dir.path() / "answered-once").string();
  struct Case {
    const char* name;
    std::string command;
    std::vector<std::string> args;
    std::uint64_t limit;
    std::vector<bool> told;
  };
  const Case cases[] = {
      {"a result", "anything", {}, 100, {true}},
      {"an error of the backend's own", "error", {"Velm v1 not found"}, 100, {false}},
      {"a time-out, then the retry's result", "once-never", {marker}, 2, {true}},
      {"neither a result nor an error, twice, then a one-shot run", "reply-json", {"{}"}, 100, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto told = std::make_shared<std::vector<bool>>();
    auto m = std::make_shared<std::mutex>();
    BackendCall sent = call(c.command, c.args, c.limit);
    sent.answered = [told, m](bool success) {
      std::lock_guard lock(*m);
      told->push_back(success);
    };
    (void)run_backend_command(std::move(sent));
    std::lock_guard lock(*m);
    EXPECT_EQ(*told, c.told);
  }
}

TEST_F(RunnerTest, ATimeOutRestartsTheBackendAndTheRetrySucceeds) {
  graceful_stops();
  ASSERT_TRUE(start_sidecar(app).ok());
  const int pid = backend_pid();
  log.clear();
  const std::string marker = (dir.path() / "answered-once").string();
  // Two seconds: the first attempt waits them out, the retry has them to be answered.
  const auto r = run_backend_command(call("once-never", {marker}, 2));
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(*r, (json{{"command", "once-never"}, {"args", {marker}}, {"secrets", json::object()}}));
  EXPECT_EQ(stable_log(), (std::vector<std::string>{
                              "[SIDECAR] Command 'once-never' failed: Sidecar command 'once-never' timed out after 2s"
                              " \xE2\x80\x94 retrying...",
                              "[SIDECAR] Shutting down...",
                              "[SIDECAR] Stopped with exit status: exit code: 0",
                              "[SIDECAR] Starting persistent backend process...",
                              "[SIDECAR] Backend is ready",
                              "[SIDECAR] Started in <t>",
                          }));
  EXPECT_NE(backend_pid(), pid);
  EXPECT_EQ(received("once-never"), 2u);
  EXPECT_FALSE(any_oneshot_run());
}

TEST_F(RunnerTest, AReplyWithoutResultOrErrorIsABridgeFailure) {
  ASSERT_TRUE(start_sidecar(app).ok());
  const auto r = run_backend_command(call("reply-json", {"{}"}));
  // Both attempts get the same empty reply; the one-shot run then answers with its echo.
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r->at("args"), (json{"reply-json", "{}"}));
  EXPECT_TRUE(log.contains("[SIDECAR] Command 'reply-json' failed: Missing result/error \xE2\x80\x94 retrying..."));
  EXPECT_TRUE(log.contains("[SIDECAR] Retry failed: Missing result/error \xE2\x80\x94 falling back to subprocess"));
  EXPECT_TRUE(log.contains("[SIDECAR FALLBACK] Executing 'reply-json' via subprocess"));
}

TEST_F(RunnerTest, ABackendThatNeverBecomesReadyLeadsToAOneShotRun) {
  never_ready();
  graceful_stops();
  BackendCall c = call("list-velms", {"--user-id", "u1"});
  c.secrets = {{"password", "pw"}, {"api_key", "k\"1"}};
  const auto r = run_backend_command(c);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(*r, (json{{"command", "list-velms"},
                      {"args", {"list-velms", "--user-id", "u1"}},
                      {"secrets", {{"api_key", "[redacted]"}, {"password", "[redacted]"}}}}));
  EXPECT_EQ(stable_log(), (std::vector<std::string>{
                             "[SIDECAR] Command 'list-velms' failed: Sidecar not ready \xE2\x80\x94 retrying...",
                             "[SIDECAR] Starting persistent backend process...",
                             "[SIDECAR] Shutting down...",
                             "[SIDECAR] Stopped with exit status: exit code: 0",
                             "[SIDECAR] Restart failed: [SIDECAR] Timed out waiting for ready signal \xE2\x80\x94"
                             " falling back to subprocess",
                             "[SIDECAR FALLBACK] Executing 'list-velms' via subprocess",
                         }));
  // The fake's log: the shutdown line of the never-ready instance, then the one-shot run with its
  // argv and the one secrets line.
  EXPECT_EQ(backend_log(), (std::vector<std::string>{
                               R"({"id":"shutdown","command":"shutdown"})",
                               R"(argv: ["list-velms","--user-id","u1"])",
                               R"(secrets: {"api_key":"k\"1","password":"pw"})",
                           }));
}

TEST_F(RunnerTest, AFailedOneShotRunIsWordedForTheUser) {
  never_ready();
  set_env("FAKE_BACKEND_ONESHOT_EXIT", "1");
  set_env("FAKE_BACKEND_ONESHOT_STDERR", "Traceback...\nValueError: Invalid password for wallet\n");
  const auto r = run_backend_command(call("unlock-wallet"));
  EXPECT_EQ(error_of(r), "Invalid password");
  EXPECT_EQ(log.count("[BACKEND ERROR] Backend: Traceback...\nValueError: Invalid password for wallet"), 1u);
}

TEST_F(RunnerTest, ToolEventsOfTheOneShotRunReachTheWindows) {
  never_ready();
  set_env("FAKE_BACKEND_ONESHOT_STDERR", "__TOOL_EVENT__{\"tool\":\"web_search\",\"status\":\"started\"}\n");
  ASSERT_TRUE(run_backend_command(call("send-message")).ok());
  const auto events = app->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "tool-call-event");
  EXPECT_EQ(events[0].payload, (json{{"tool", "web_search"}, {"status", "started"}}));
}

TEST_F(RunnerTest, ACallThatMustNotRunTwiceIsNotSentAgainOnceItsLineWasWritten) {
  shorten_seconds(std::chrono::milliseconds(100));
  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::uint64_t limit;  // seconds of 100 ms: short where it runs out, ten seconds where it must not
    std::string error;
  };
  const Case cases[] = {
      {"never", {}, 1, "Sidecar command 'never' timed out after 1s"},
      {"die", {"3"}, 100, "Sidecar process terminated"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(start_sidecar(app).ok());
    log.clear();
    BackendCall bc = call(c.command, c.args, c.limit);
    bc.resendable = false;
    EXPECT_EQ(error_of(run_backend_command(bc)), c.error);
    EXPECT_EQ(received(c.command), 1u) << c.command;
    EXPECT_FALSE(any_oneshot_run());
    EXPECT_EQ(stable_log(), std::vector<std::string>{"[SIDECAR] Command '" + c.command + "' failed: " + c.error +
                                                    " \xE2\x80\x94 not sent again, it may have been carried out"});
    stop_sidecar();
  }
}

TEST_F(RunnerTest, ACallThatMustNotRunTwiceIsStillRetriedWhenItsLineNeverLeft) {
  // Nothing is running: the first attempt is refused before anything is written.
  BackendCall bc = call("mint-nft", {"--velm-id", "v1"});
  bc.resendable = false;
  const auto r = run_backend_command(bc);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r->at("command"), "mint-nft");
  EXPECT_EQ(received("mint-nft"), 1u);
  EXPECT_FALSE(any_oneshot_run());
  EXPECT_TRUE(log.contains("[SIDECAR] Command 'mint-nft' failed: Sidecar not ready \xE2\x80\x94 retrying..."));
}

TEST_F(RunnerTest, ACallWhoseValuesStayOffCommandLinesNeverRunsOnce) {
  // The restart fails: the restart's text is the answer, and no one-shot run starts.
  never_ready();
  BackendCall bc = call("set-owner-info-field", {"u1", "v1", "health", "condition", "private fact"});
  bc.oneshot_fallback = false;
  EXPECT_EQ(error_of(run_backend_command(bc)), "[SIDECAR] Timed out waiting for ready signal");
  EXPECT_FALSE(any_oneshot_run());
  EXPECT_FALSE(log.contains("[SIDECAR FALLBACK] Executing 'set-owner-info-field' via subprocess"));
  EXPECT_TRUE(log.contains("[SIDECAR] Command 'set-owner-info-field' failed: [SIDECAR] Timed out waiting for ready "
                           "signal \xE2\x80\x94 not run as a subprocess, its values stay off the command line"));
}

TEST_F(RunnerTest, ACallWhoseValuesStayOffCommandLinesFailsWithTheRetrysError) {
  // The restart works but the retry gets no answer either: the retry's text is the answer.
  ASSERT_TRUE(start_sidecar(app).ok());
  BackendCall bc = call("reply-json", {"{}"});
  bc.oneshot_fallback = false;
  EXPECT_EQ(error_of(run_backend_command(bc)), "Missing result/error");
  EXPECT_EQ(received("reply-json"), 2u);
  EXPECT_FALSE(any_oneshot_run());
}

TEST_F(RunnerTest, AOneShotRunBeyondTheArgumentLimitFailsBeforeItStarts) {
  never_ready();
  const auto limits = system_argument_limits();
  const std::string document(limits.single, 'd');  // one byte too many with its terminating zero
  const auto r = run_backend_command(call("send-message", {"u1", "v1", document}));
  EXPECT_EQ(error_of(r), fmt::format("Backend request too large for a one-shot run: one of its values takes {} "
                                     "bytes, the system allows {}",
                                     limits.single + 1, limits.single));
  EXPECT_FALSE(any_oneshot_run());
  // One byte less fits and runs.
  const auto fits = run_backend_command(call("send-message", {"u1", "v1", std::string(limits.single - 1, 'd')}));
  ASSERT_TRUE(fits.ok()) << fits.error_text();
  EXPECT_TRUE(any_oneshot_run());
}

TEST(ArgumentLimits, EveryValueAndTheWholeAreMeasured) {
  platform::proc::ProcessCommand command;
  command.program = "/opt/velms-backend";
  command.args = {"send-message", std::string(99, 'x')};
  EXPECT_TRUE(check_argument_limits(command, {100, 1 << 30}).ok());
  command.args.push_back(std::string(100, 'y'));
  EXPECT_EQ(check_argument_limits(command, {100, 1 << 30}).error_text(),
            "Backend request too large for a one-shot run: one of its values takes 101 bytes, the system allows 100");
  // Many values that each fit, with the environment, can still be too many together.
  command.args.assign(20, std::string(50, 'z'));
  const auto all = check_argument_limits(command, {100, 1000});
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error_text().rfind("Backend request too large for a one-shot run: its arguments and environment take ",
                                   0),
            0u)
      << all.error_text();
  EXPECT_NE(all.error_text().find(" bytes, the system allows 1000"), std::string::npos);
}

TEST_F(RunnerTest, ARequestDuringAStartWaitsForItInsteadOfKillingIt) {
  set_env("FAKE_BACKEND_READY_DELAY_MS", "150");
  std::thread launch([this] { (void)BackendLife{}.start_on_launch(app); });
  for (int i = 0; i < 20000 && installed_sidecar_generation() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto generation = installed_sidecar_generation();
  EXPECT_NE(generation, 0u) << "no instance was installed";
  const auto r = run_backend_command(call("echo", {"a"}));
  launch.join();
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(installed_sidecar_generation(), generation) << "the starting instance was kept";
  EXPECT_EQ(log.count("[SIDECAR] Starting persistent backend process..."), 1u);
  EXPECT_FALSE(log.contains("[SIDECAR] Shutting down..."));
  EXPECT_FALSE(any_oneshot_run());
}

// 200 calls and more while the backend is killed 10 times at random moments: each call settles,
// none hangs, one backend runs at the end and no process is left behind.
// While the backend's starts are held (an install keeps it stopped) a call neither starts it nor
// runs it once: it waits for the holder's own start and is answered by that backend, or, when
// the wait passes first, is told the hold's text.
TEST_F(RunnerTest, ACallWhileStartsAreHeldWaitsForTheHoldersStartOrIsToldWhy) {
  struct Case {
    const char* name;
    std::chrono::milliseconds wait;
    bool holder_starts;  // the holder starts the backend before the call's wait passes
  };
  const Case cases[] = {
      {"the holder starts it", std::chrono::milliseconds(30000), true},
      {"the wait passes first", std::chrono::milliseconds(200), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SidecarTimings t = sidecar_timings();
    t.held_start_wait = c.wait;
    set_sidecar_timings(t);
    ASSERT_TRUE(start_sidecar(app).ok());
    const std::uint64_t hold = hold_sidecar_starts("An update is being installed: try again in a moment.");
    stop_sidecar();
    EXPECT_EQ(start_sidecar(app).error_text(), "An update is being installed: try again in a moment.");
    auto answer = std::async(std::launch::async, [&] { return run_backend_command(call("pid")); });
    if (c.holder_starts) {
      // The call waits meanwhile; nothing else starts the backend.
      ASSERT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
      EXPECT_EQ(installed_sidecar_generation(), 0u);
      ASSERT_TRUE(start_sidecar_held(hold, app).ok());
      // Until the holder lets go only its own requests reach the backend it started: another is
      // refused as not ready, and the call's retry still waits.
      const int started = backend_pid(hold);
      EXPECT_NE(started, -1);
      EXPECT_EQ(send_sidecar_request(SidecarRequest{"pid", {}, {}, 100, nullptr}).outcome.error_text(), "Sidecar not ready");
      ASSERT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
      release_sidecar_starts(hold);
      ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
      const auto outcome = answer.get();
      ASSERT_TRUE(outcome.ok()) << outcome.error_text();
      EXPECT_EQ(outcome->at("pid").get<int>(), started);
    } else {
      ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
      EXPECT_EQ(error_of(answer.get()), "An update is being installed: try again in a moment.");
      EXPECT_EQ(installed_sidecar_generation(), 0u);
      release_sidecar_starts(hold);
    }
    for (const auto& l : backend_log()) EXPECT_FALSE(l.starts_with("argv: ")) << "a one-shot run: " << l;
    stop_sidecar();
  }
}

TEST_F(RunnerTest, ManyCallsWhileTheBackendKeepsDying) {
  set_env("FAKE_BACKEND_PID_FILE", (dir.path() / "backend.pid").string());
  ::unsetenv("FAKE_BACKEND_LOG");  // 200 writers of one log file would only slow the fake down
  const auto marks = dir.path() / "oneshot-marks";
  set_env("FAKE_BACKEND_ONESHOT_MARKS", marks.string());
  set_env("FAKE_BACKEND_ONESHOT_SLEEP_MS", "20");
  SidecarTimings t = sidecar_timings();
  t.ready_timeout = std::chrono::milliseconds(2000);
  t.stop_grace = std::chrono::milliseconds(20);
  set_sidecar_timings(t);
  ASSERT_TRUE(start_sidecar(app).ok());

  std::mt19937 random(20261215);
  std::atomic<bool> calls_done{false};
  std::atomic<int> kills{0};
  std::thread killer([&, seed = random()] {
    std::mt19937 r(seed);
    while (kills.load() < 10 && !calls_done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(10, 80)(r)));
      const std::string text = testing::read_file(dir.path() / "backend.pid");
      const int pid = std::atoi(text.c_str());
      const auto children = testing::child_processes();
      // Only a child of this process, so a recycled id can never hit anything else.
      if (pid <= 0 || std::find(children.begin(), children.end(), pid) == children.end()) continue;
      if (::kill(pid, SIGKILL) == 0) ++kills;
    }
  });

  // A call every 10 ms: 200 of them over two seconds, and more while the killer has not had its
  // ten kills (a busy machine restarts the backend slowly), up to 2000.
  std::vector<std::future<platform::Result<json>>> results;
  for (int i = 0; i < 2000 && (i < 200 || kills.load() < 10); ++i) {
    const int delay = std::uniform_int_distribution<int>(0, 40)(random);
    results.push_back(std::async(std::launch::async, [this, delay] {
      return run_backend_command(call("delay", {std::to_string(delay)}, 3));
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::size_t answered = 0;
  for (auto& f : results) {
    ASSERT_EQ(f.wait_until(deadline), std::future_status::ready) << "a call hangs";
    const auto r = f.get();
    if (r.ok()) {
      ++answered;
      EXPECT_EQ(r->at("command"), "delay");
    } else {
      EXPECT_FALSE(r.error_text().empty());
    }
  }
  calls_done = true;
  killer.join();
  EXPECT_EQ(kills.load(), 10);
  EXPECT_GT(answered, 0u);

  // The fallbacks of the storm ran at most oneshot_run_limit() at once.
  EXPECT_LE(most_runs_at_once(marks), oneshot_run_limit());

  // One more call brings the backend back if the last kill left it dead; then exactly one
  // backend runs, and it is the installed one.
  ASSERT_TRUE(run_backend_command(call("echo")).ok());
  const int pid = backend_pid();
  for (int i = 0; i < 500 && testing::child_processes().size() != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(testing::child_processes(), std::vector<int>{pid});
  // TearDown stops it and checks that nothing is left behind.
}

TEST_F(RunnerTest, AStormOfFallbacksRunsAtMostTheBoundAtOnceAndEveryCallIsAnswered) {
  never_ready();  // every call falls back to its own run
  ::unsetenv("FAKE_BACKEND_LOG");
  const auto marks = dir.path() / "oneshot-marks";
  set_env("FAKE_BACKEND_ONESHOT_MARKS", marks.string());
  set_env("FAKE_BACKEND_ONESHOT_SLEEP_MS", "150");
  const std::size_t bound = oneshot_run_limit();
  EXPECT_GE(bound, 4u);
  std::vector<std::future<platform::Result<json>>> results;
  for (std::size_t i = 0; i < 3 * bound; ++i) {
    results.push_back(std::async(std::launch::async, [this] { return run_backend_command(call("list-velms", {}, 100)); }));
  }
  for (auto& f : results) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a call hangs";
    const auto r = f.get();
    EXPECT_TRUE(r.ok()) << error_of(r);  // the others waited their turn, within their limits
  }
  const std::size_t most = most_runs_at_once(marks);
  EXPECT_LE(most, bound);
  EXPECT_GE(most, 2u);  // they did run side by side
  EXPECT_EQ(testing::read_lines(marks).size(), 6 * bound);
}

using bridge::testing::resident_bytes;

// A reply line that cannot be read but carries its request's id answers that call at once with
// the parse failure: no waiting out the call's limit, no restart, no retry, no one-shot run; the
// calls around it in flight get their own replies.
TEST_F(RunnerTest, AnUnreadableReplyWithItsIdFailsThatCallAtOnceAndNoOther) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string name;
    std::string line;
    std::string reader_error;  // what the reader says after "Failed to parse list-velms response: "
  };
  const Case cases[] = {
      {"nested 100000 deep", R"({"id":"@ID@","result":)" + deep + "}", "recursion limit exceeded"},
      {"deep, the id after it", R"({"result":)" + deep + R"(,"id":"@ID@"})", "recursion limit exceeded"},
      {"NaN", R"({"result":[{"trust_score":NaN}],"id":"@ID@"})",
       "[json.exception.parse_error.101] parse error at line 1, column 27: syntax error while parsing value - "
       "invalid literal"},
      {"a number out of range", R"({"id":"@ID@","result":[{"trust_score":1e400}]})",
       "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
  };
  const auto raw = dir.path() / "raw.json";
  set_env("FAKE_BACKEND_RAW", raw.string());
  set_env("FAKE_BACKEND_HOLD", "hold");
  ASSERT_TRUE(start_sidecar(app).ok());
  const int pid = backend_pid();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(raw) << json{{"list-velms", c.line}}.dump();
    log.clear();
    const std::size_t sent_before = received("list-velms");
    auto outcome = [](BackendCall bc) {
      auto p = std::make_shared<std::promise<platform::Result<json>>>();
      auto f = p->get_future();
      run_backend_command_async(std::move(bc), [p](platform::Result<json> r) { p->set_value(std::move(r)); });
      return f;
    };
    auto held = outcome(call("hold", {}, 100));
    auto delayed = outcome(call("delay", {"300"}, 100));
    // A limit the test would never see run out (change_master_password's is 120000 s).
    auto unreadable = outcome(call("list-velms", {}, 120000));
    ASSERT_EQ(unreadable.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the call waits for its limit";
    EXPECT_EQ(error_of(unreadable.get()), "Failed to parse list-velms response: " + c.reader_error);
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the held call was answered too";
    EXPECT_TRUE(run_backend_command(call("release")).ok());
    ASSERT_EQ(held.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto held_reply = held.get();
    ASSERT_TRUE(held_reply.ok()) << error_of(held_reply);
    EXPECT_TRUE(held_reply->contains("released"));
    ASSERT_EQ(delayed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto delayed_reply = delayed.get();
    ASSERT_TRUE(delayed_reply.ok()) << error_of(delayed_reply);
    EXPECT_EQ(delayed_reply->at("args"), (json{"300"}));
    EXPECT_EQ(received("list-velms"), sent_before + 1) << "sent again";
    const auto lines = log.stable_lines();
    ASSERT_EQ(lines.size(), 1u) << lines.back();
    EXPECT_TRUE(lines[0].starts_with("[SIDECAR] Parse error: " + c.reader_error + " - ")) << lines[0];
  }
  EXPECT_EQ(backend_pid(), pid);
  EXPECT_FALSE(any_oneshot_run());
}

// A job of many minutes (an hour's limit, never sent twice) runs on while another call times out:
// the other call is sent once more to the same instance, then run once by itself, and the job is
// answered in the end. A call of a few minutes gives no such protection: the restart ends it.
// One second lasts 100 ms here.
TEST_F(RunnerTest, ATimeOutBesideALongJobLeavesTheBackendRunning) {
  shorten_seconds(std::chrono::milliseconds(100));
  set_env("FAKE_BACKEND_HOLD", "hold");
  struct Case {
    std::string name;
    std::uint64_t job_limit;
    std::string command;  // the call that times out (2 s)
    bool restarted;
    bool oneshot;
    std::string job_error;  // empty: the job is answered by the release
  };
  const auto marker = (dir.path() / "answered-once").string();
  const Case cases[] = {
      {"the retry on the same instance answers", 3600, "once-never", false, false, ""},
      {"the retry times out too: a one-shot run answers", 3600, "never", false, true, ""},
      {"a job of five minutes is ended by the restart", 300, "once-never", true, false, "Sidecar process terminated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(marker);
    ASSERT_TRUE(start_sidecar(app).ok());
    const int pid = backend_pid();
    log.clear();
    auto p = std::make_shared<std::promise<platform::Result<json>>>();
    auto job = p->get_future();
    BackendCall long_call = call("hold", {}, c.job_limit);
    long_call.resendable = false;
    run_backend_command_async(std::move(long_call), [p](platform::Result<json> r) { p->set_value(std::move(r)); });
    const std::vector<std::string> args = c.command == "once-never" ? std::vector<std::string>{marker} : std::vector<std::string>{};
    const auto r = run_backend_command(call(c.command, args, 2));
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(r->at("command"), c.command);
    EXPECT_EQ(log.contains("[SIDECAR] Shutting down..."), c.restarted);
    EXPECT_EQ(log.contains("[SIDECAR] Not restarted: a long request is still running on it"), !c.restarted);
    EXPECT_EQ(backend_pid() != pid, c.restarted);
    EXPECT_EQ(any_oneshot_run(), c.oneshot);
    if (c.job_error.empty()) {
      EXPECT_EQ(job.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the job ended early";
      EXPECT_TRUE(run_backend_command(call("release")).ok());
    }
    ASSERT_EQ(job.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto outcome = job.get();
    if (c.job_error.empty()) {
      ASSERT_TRUE(outcome.ok()) << error_of(outcome);
      EXPECT_TRUE(outcome->contains("released"));
    } else {
      EXPECT_EQ(error_of(outcome), c.job_error);
    }
    EXPECT_EQ(received("hold"), 1u) << "the job was sent again";
    stop_sidecar();
    std::filesystem::remove(log_path());
  }
}

// Unreadable lines that name no pending reply are logged and dropped as before: the call goes on
// waiting (here until its short limit), the backend keeps answering.
TEST_F(RunnerTest, AnUnreadableLineWithoutAReadableIdLeavesTheCallWaiting) {
  shorten_seconds(std::chrono::milliseconds(100));
  const auto raw = dir.path() / "raw.json";
  set_env("FAKE_BACKEND_RAW", raw.string());
  ASSERT_TRUE(start_sidecar(app).ok());
  const std::string lines[] = {
      R"({"result":NaN})",                             // no id
      R"({"id":7,"result":NaN})",                      // an id that is no text
      R"({"id":"@ID@","stream":"tts-audio-ready","data":NaN})",  // a stream line: only an event is lost
      R"([{"id":"@ID@"},NaN])",                        // the id not at the top level
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(l);
    std::ofstream(raw) << json{{"odd", l}}.dump();
    const auto r = send_sidecar_request(SidecarRequest{"odd", {}, {}, 2, nullptr});
    EXPECT_EQ(error_of(r.outcome), "Sidecar command 'odd' timed out after 2s");
  }
  EXPECT_TRUE(run_backend_command(call("echo")).ok());
}

TEST_F(RunnerTest, AOneShotOutputNested100000DeepFailsWithTheParseText) {
  never_ready();
  set_env("FAKE_BACKEND_ONESHOT_DEEP", "100000");
  const auto r = run_backend_command(call("deep", {"100000"}));
  EXPECT_TRUE(error_of(r).starts_with("Failed to parse subprocess response: recursion limit exceeded. Output: [[[["))
      << error_of(r);
}

// On a line bound of 4 MiB (the program's own is 64 MiB): the endless output is cut at the bound,
// not at the call's time limit, and memory stays within a few times the bound.
TEST_F(RunnerTest, AnEndlessLineKeepsMemoryBoundedAndTheCallIsAnswered) {
  set_env("FAKE_BACKEND_ONESHOT_ENDLESS", "1");
  small_output_bound();
  ASSERT_TRUE(start_sidecar(app).ok());
  const std::size_t start = resident_bytes();
  std::atomic<bool> done{false};
  std::atomic<std::size_t> peak{start};
  std::thread sampler([&] {
    while (!done.load()) {
      const std::size_t now = resident_bytes();
      if (now > peak.load()) peak.store(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const auto r = run_backend_command(call("endless"));
  done = true;
  sampler.join();
  // Not the time limit's text: the run ended on the bound.
  EXPECT_EQ(error_of(r), "The backend wrote more than 4 MiB of output; its answer was not read");
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's allocator keeps freed memory in quarantine
  EXPECT_LT(peak.load() - start, std::size_t{64} * 1024 * 1024) << "peak " << peak.load() << " start " << start;
#endif
  // Each instance's line was dropped and logged once, with its length; then the one-shot run.
  std::size_t dropped = 0;
  for (const auto& l : log.lines()) {
    if (l.starts_with("[SIDECAR] Dropped a line of more than 4194304 bytes (")) ++dropped;
  }
  EXPECT_EQ(dropped, 2u);
  EXPECT_TRUE(log.contains("[SIDECAR] Command 'endless' failed: Sidecar process terminated \xE2\x80\x94 retrying..."));
  EXPECT_TRUE(log.contains("[SIDECAR FALLBACK] Executing 'endless' via subprocess"));
}

}  // namespace
}  // namespace bridge
