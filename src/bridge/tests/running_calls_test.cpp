// The calls that must not be cut off: which the runner lists while they run, and how the shell
// waits for them before it stops the backend (on a clock the tests move themselves).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/backend_life.hpp"
#include <fmt/format.h>

#include "bridge/runner.hpp"
#include "bridge/running_calls.hpp"
#include "bridge/sidecar.hpp"
#include "platform/runtime/program_end.hpp"
#include "bridge_test_support.hpp"

namespace bridge {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::LogCapture;

// A clock that moves only when waited on; at the given offsets from its start it runs the steps
// (a call ending, say), as a real call would end while the wait sleeps; as the real pause, a
// pause ends early at such a step.
struct ManualClock {
  Clock::time_point start = Clock::time_point{} + 1000h;
  Clock::time_point t = start;
  std::multimap<std::chrono::milliseconds, std::function<void()>> at;
  std::vector<std::chrono::milliseconds> pauses;

  WaitClock clock() {
    return WaitClock{[this] { return t; },
                     [this](std::chrono::milliseconds d) {
                       pauses.push_back(d);
                       t += d;
                       if (!at.empty() && start + at.begin()->first < t) t = start + at.begin()->first;
                       while (!at.empty() && start + at.begin()->first <= t) {
                         auto step = std::move(at.begin()->second);
                         at.erase(at.begin());
                         step();
                       }
                     }};
  }
};

// The seams of a backend that runs, whose calls are `calls` and whose waits go by `clock`; `stop`
// is its stop.
BackendLifeSeams running_backend(RunningCalls& calls, ManualClock& clock, std::function<void()> stop) {
  BackendLifeSeams seams;
  seams.calls = &calls;
  seams.clock = [&clock](const RunningCalls&) { return clock.clock(); };
  seams.stop = std::move(stop);
  seams.running = [] { return true; };
  return seams;
}

TEST(RunningCalls, NothingRunningMeansNoWaitAndNoLogLine) {
  LogCapture log;
  RunningCalls calls;
  ManualClock clock;
  EXPECT_TRUE(wait_for_running_calls(calls, 20s, clock.clock(), "SHELL").empty());
  EXPECT_TRUE(clock.pauses.empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST(RunningCalls, TheWaitEndsWhenTheLastCallEndsAndSaysWhatItWaitedFor) {
  LogCapture log;
  RunningCalls calls;
  const auto password = calls.enter("change_master_password");
  const auto restore = calls.enter("import_account_backup");
  ManualClock clock;
  clock.at.emplace(1000ms, [&] { calls.leave(restore); });
  clock.at.emplace(3000ms, [&] { calls.leave(password); });
  EXPECT_TRUE(wait_for_running_calls(calls, 20s, clock.clock(), "SHELL").empty());
  EXPECT_EQ(clock.t - clock.start, 3000ms);  // not a moment longer than the slowest call
  for (auto p : clock.pauses) EXPECT_LE(p, 250ms);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "[SHELL] Waiting up to 20000 ms for change_master_password and import_account_backup to finish before "
                "stopping the backend",
                "[SHELL] Still waiting for change_master_password",
                "[SHELL] change_master_password finished after 3000 ms",
            }));
}

TEST(RunningCalls, ACallThatOutlastsTheLimitIsGivenUpOnAtTheLimit) {
  LogCapture log;
  RunningCalls calls;
  (void)calls.enter("import_account_backup");
  ManualClock clock;
  EXPECT_EQ(wait_for_running_calls(calls, 20s, clock.clock(), "SHELL"), std::vector<std::string>{"import_account_backup"});
  EXPECT_EQ(clock.t - clock.start, 20s);
  EXPECT_EQ(log.lines().back(), "[SHELL] Still running after 20000 ms, stopping the backend anyway: import_account_backup");
}

TEST(RunningCalls, WithoutALimitTheWaitLastsAsLongAsTheCalls) {
  LogCapture log;
  RunningCalls calls;
  const auto token = calls.enter("change_master_password");
  ManualClock clock;
  clock.at.emplace(std::chrono::milliseconds(10min), [&] { calls.leave(token); });
  EXPECT_TRUE(wait_for_running_calls(calls, std::nullopt, clock.clock(), "force_exit").empty());
  EXPECT_EQ(clock.t - clock.start, 10min);
  EXPECT_EQ(log.lines().front(), "[force_exit] Waiting for change_master_password to finish before stopping the backend");
}

TEST(RunningCalls, ASignalsStopRunsAfterTheCallsOrAfterTwentySeconds) {
  struct Case {
    std::chrono::milliseconds call_ends;  // 0: never
    std::chrono::milliseconds stop_at;
  };
  for (const Case c : {Case{0ms, 0ms}, Case{4500ms, 4500ms}, Case{19999ms, 19999ms}, Case{-1ms, 20000ms}}) {
    LogCapture log;
    RunningCalls calls;
    ManualClock clock;
    if (c.call_ends != 0ms) {
      const auto token = calls.enter("sweep_velm_wallet");
      if (c.call_ends > 0ms) clock.at.emplace(c.call_ends, [&calls, token] { calls.leave(token); });
    }
    std::vector<std::chrono::milliseconds> stopped;
    BackendLifeSeams seams;
    seams.calls = &calls;
    seams.clock = [&](const RunningCalls&) { return clock.clock(); };
    seams.stop = [&] { stopped.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.t - clock.start)); };
    const auto life = std::make_shared<BackendLife>(seams);
    life->end();
    EXPECT_EQ(stopped, std::vector<std::chrono::milliseconds>{c.stop_at}) << c.call_ends.count();
  }
}

// Once the end has begun the list takes no new call; the calls already running stay listed and
// the wait still lasts until they end.
TEST(RunningCalls, OnceTheEndHasBegunNoCallEntersAndTheRunningOnesAreStillWaitedFor) {
  LogCapture log;
  RunningCalls calls;
  const auto sweep = calls.enter("sweep_velm_wallet");
  ASSERT_NE(sweep, 0u);
  EXPECT_FALSE(calls.end_begun());
  calls.begin_end();
  EXPECT_TRUE(calls.end_begun());
  EXPECT_EQ(calls.enter("owner_withdraw_from_wallet"), 0u);
  calls.leave(0);  // a refused call's "token" takes nothing out
  EXPECT_EQ(calls.names(), std::vector<std::string>{"sweep_velm_wallet"});
  ManualClock clock;
  clock.at.emplace(15000ms, [&] {
    EXPECT_EQ(calls.enter("sweep_velm_wallet"), 0u);  // asked for during the wait
    calls.leave(sweep);
  });
  EXPECT_TRUE(wait_for_running_calls(calls, 20s, clock.clock(), "SHELL").empty());
  EXPECT_EQ(clock.t - clock.start, 15000ms);
  EXPECT_EQ(log.lines().back(), "[SHELL] sweep_velm_wallet finished after 15000 ms");
}

// An install or a restart holds the list while it stops the backend: no call enters, each refused
// with the hold's text; once the last hold is let go calls enter again. The end's text wins.
TEST(RunningCalls, AHoldRefusesNewCallsWithItsTextUntilItIsLetGo) {
  RunningCalls calls;
  EXPECT_EQ(calls.refusal(), std::nullopt);
  {
    const CallsHold install(calls, std::string(kInstallingText));
    EXPECT_EQ(calls.enter("sweep_velm_wallet"), 0u);
    EXPECT_EQ(calls.refusal(), std::string(kInstallingText));
    {
      const CallsHold restart(calls, std::string(kRestartingText));
      EXPECT_EQ(calls.refusal(), std::string(kRestartingText));
    }
    EXPECT_EQ(calls.refusal(), std::string(kInstallingText));
    EXPECT_EQ(calls.enter("sweep_velm_wallet"), 0u);
  }
  EXPECT_EQ(calls.refusal(), std::nullopt);
  EXPECT_NE(calls.enter("sweep_velm_wallet"), 0u);
  const CallsHold held(calls, std::string(kInstallingText));
  calls.begin_end();
  EXPECT_EQ(calls.refusal(), std::string(kProgramClosingText));
  EXPECT_EQ(refusal_for_log(kProgramClosingText), "the program is closing, nothing was sent");
  EXPECT_EQ(refusal_for_log(kInstallingText), "an update is being installed, nothing was sent");
}

// Before an install or a restart stops the backend: the running calls finish (the page hears what
// is waited for), a call asked for meanwhile is refused, and the hold lasts until the caller lets
// it go; a call that outlasts the bound leaves nothing held and is named, and nothing is stopped.
TEST(RunningCalls, BeforeTheProgramStopsItsBackendItselfTheRunningCallsFinishOrItDoesNotStop) {
  struct Case {
    std::chrono::milliseconds call_ends;  // negative: never
    bool settled;
  };
  for (const Case c : {Case{4500ms, true}, Case{19999ms, true}, Case{-1ms, false}}) {
    LogCapture log;
    RunningCalls calls;
    ManualClock clock;
    const auto sweep = calls.enter("sweep_velm_wallet");
    std::optional<std::uint64_t> asked_meanwhile;
    clock.at.emplace(1000ms, [&] { asked_meanwhile = calls.enter("owner_withdraw_from_wallet"); });
    if (c.call_ends > 0ms) clock.at.emplace(c.call_ends, [&calls, sweep] { calls.leave(sweep); });
    std::vector<std::vector<std::string>> told;
    int stops = 0;
    BackendLifeSeams seams = running_backend(calls, clock, [&] { ++stops; });
    const auto life = std::make_shared<BackendLife>(seams);
    BackendLife::Stopped out = life->stop_held(std::string(kInstallingText), "UPDATE",
                                               [&](const std::vector<std::string>& names) { told.push_back(names); });
    EXPECT_EQ(asked_meanwhile, std::optional<std::uint64_t>(0u)) << c.call_ends.count();
    EXPECT_EQ(out.held(), c.settled) << c.call_ends.count();
    EXPECT_EQ(log.lines().front(),
              "[UPDATE] Waiting up to 20000 ms for sweep_velm_wallet to finish before stopping the backend");
    if (c.settled) {
      EXPECT_TRUE(out.still_running().empty());
      EXPECT_EQ(stops, 1);
      EXPECT_EQ(clock.t - clock.start, c.call_ends);
      EXPECT_EQ(told, (std::vector<std::vector<std::string>>{{"sweep_velm_wallet"}, {}}));
      EXPECT_EQ(calls.enter("owner_withdraw_from_wallet"), 0u);  // held until let go
      // No call starts the backend while it is held stopped.
      EXPECT_EQ(sidecar_starts_held(), std::optional<std::string>(std::string(kUpdateInstallingText)));
      out.release();
    } else {
      EXPECT_EQ(stops, 0);
      EXPECT_EQ(out.still_running(), std::vector<std::string>{"sweep_velm_wallet"});
      EXPECT_EQ(clock.t - clock.start, 20s);
      EXPECT_EQ(told, (std::vector<std::vector<std::string>>{{"sweep_velm_wallet"}}));
      EXPECT_EQ(log.lines().back(),
                "[UPDATE] Still running after 20000 ms, leaving the backend running: sweep_velm_wallet");
    }
    EXPECT_EQ(sidecar_starts_held(), std::nullopt);
    EXPECT_NE(calls.enter("owner_withdraw_from_wallet"), 0u) << c.call_ends.count();
  }
}

// The backend's runs of its own (one-shot runs) begun before the hold run from the files about to
// change: the stop waits for them within what is left of the bound after the writes' wait, no run
// starts meanwhile, and one still running at the bound leaves the backend running and nothing held.
TEST(RunningCalls, BeforeTheProgramStopsItsBackendItselfItsOneShotRunsEndOrItDoesNotStop) {
  struct Case {
    std::chrono::milliseconds write_ends;  // 0: no write runs
    std::chrono::milliseconds run_ends;    // negative: never
    bool settled;
    std::chrono::milliseconds waited;
  };
  for (const Case c : {Case{0ms, 3000ms, true, 3000ms}, Case{5000ms, 8000ms, true, 8000ms}, Case{5000ms, -1ms, false, 20s},
                       Case{0ms, -1ms, false, 20s}}) {
    SCOPED_TRACE(fmt::format("write ends at {} ms, the run at {} ms", c.write_ends.count(), c.run_ends.count()));
    LogCapture log;
    RunningCalls calls;
    ManualClock clock;
    std::vector<std::string> runs{"list-velms"};
    if (c.write_ends > 0ms) {
      const auto sweep = calls.enter("sweep_velm_wallet");
      clock.at.emplace(c.write_ends, [&calls, sweep] { calls.leave(sweep); });
    }
    if (c.run_ends > 0ms) clock.at.emplace(c.run_ends, [&runs] { runs.clear(); });
    std::optional<std::string> run_refused;
    clock.at.emplace(c.write_ends + 100ms, [&] {
      const BackendRun late{"get-velm"};
      run_refused = late.entered() ? "entered" : late.refusal();
    });
    int stops = 0;
    BackendLifeSeams seams = running_backend(calls, clock, [&] { ++stops; });
    seams.runs = [&] { return runs; };
    const auto life = std::make_shared<BackendLife>(seams);
    BackendLife::Stopped out = life->stop_held(std::string(kInstallingText), "UPDATE");
    EXPECT_EQ(out.held(), c.settled);
    EXPECT_EQ(clock.t - clock.start, c.waited);
    EXPECT_EQ(run_refused, std::optional<std::string>(std::string(kUpdateInstallingText))) << "no run starts meanwhile";
    if (c.settled) {
      EXPECT_EQ(stops, 1);
      EXPECT_TRUE(out.still_running().empty());
      EXPECT_EQ(sidecar_starts_held(), std::optional<std::string>(std::string(kUpdateInstallingText)));
      out.release();
    } else {
      EXPECT_EQ(stops, 0);
      EXPECT_EQ(out.still_running(), std::vector<std::string>{"list-velms"});
      EXPECT_EQ(log.lines().back(), "[UPDATE] Still running after 20000 ms, leaving the backend running: list-velms");
    }
    EXPECT_EQ(sidecar_starts_held(), std::nullopt);
    const BackendRun after{"get-velm"};
    EXPECT_TRUE(after.entered()) << "runs start again once the stop is over";
  }
}

// A restart goes on once the calls finished, holding the list while it does, and is answered once
// the new instance started (the end holding the list by then); given up at the bound it is
// answered with why, and calls may start again.
TEST(RunningCalls, ARestartGoesOnAfterTheRunningCallsOrIsGivenUpWithWhy) {
  for (const bool ends : {true, false}) {
    LogCapture log;
    RunningCalls calls;
    ManualClock clock;
    const auto sweep = calls.enter("sweep_velm_wallet");
    if (ends) clock.at.emplace(3000ms, [&calls, sweep] { calls.leave(sweep); });
    std::promise<std::pair<std::string, std::optional<std::string>>> went;
    BackendLifeSeams seams;
    seams.calls = &calls;
    seams.clock = [&](const RunningCalls&) { return clock.clock(); };
    seams.stop = [] {};
    seams.start = [](const std::shared_ptr<platform::AppHandle>&) { return platform::Status{}; };
    seams.begin_end = [] {};
    seams.leave = [](int, int) {};
    auto life = std::make_shared<BackendLife>(seams);
    life->relaunch({}, {}, [&](platform::Status st) {
      went.set_value({st ? std::string() : st.error_text(), calls.refusal()});
    });
    auto f = went.get_future();
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    const auto [error, refusal] = f.get();
    // The restart's thread holds the owner until its step is over.
    for (int i = 0; i < 1200 && life.use_count() > 1; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(life.use_count(), 1);
    if (ends) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(refusal, std::optional<std::string>(std::string(kProgramClosingText))) << "the end took over";
      EXPECT_EQ(calls.refusal(), refusal);
    } else {
      EXPECT_EQ(error, "The program was not restarted: sweep_velm_wallet still running after 20 s. Restart it once that has finished.");
      EXPECT_EQ(refusal, std::nullopt);
      EXPECT_EQ(calls.refusal(), std::nullopt);
      calls.leave(sweep);
    }
  }
}

// Every road the owner stops the backend on: a write that runs is waited for, one asked for
// meanwhile is refused with the road's own text, and the backend is stopped once, however the
// program then ends (a relaunch or an install that goes on to the exit, a second signal).
TEST(RunningCalls, EveryRoadWaitsForTheRunningWriteRefusesANewOneAndStopsTheBackendOnce) {
  enum class Road { signal, display_lost, exit, relaunch, install };
  struct Case {
    const char* name;
    Road road;
    std::string_view refusal;
  };
  const Case cases[] = {
      {"signal", Road::signal, kProgramClosingText},
      {"lost display", Road::display_lost, kProgramClosingText},
      {"exit", Road::exit, kProgramClosingText},
      {"relaunch", Road::relaunch, kRestartingText},
      {"install", Road::install, kInstallingText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    RunningCalls calls;
    ManualClock clock;
    const auto sweep = calls.enter("sweep_velm_wallet");
    std::vector<std::string> events;
    clock.at.emplace(1000ms, [&] {
      events.push_back(calls.enter("owner_withdraw_from_wallet") == 0 ? "refused: " + calls.refusal().value_or("") : "entered");
    });
    clock.at.emplace(3000ms, [&] {
      calls.leave(sweep);
      events.push_back("write ended");
    });
    BackendLifeSeams seams;
    seams.calls = &calls;
    seams.clock = [&](const RunningCalls&) { return clock.clock(); };
    std::mutex m;
    seams.stop = [&] {
      std::lock_guard lock(m);
      events.push_back("stop");
    };
    seams.start = [&](const std::shared_ptr<platform::AppHandle>&) {
      std::lock_guard lock(m);
      events.push_back("start");
      return platform::Status{};
    };
    seams.running = [] { return true; };
    seams.begin_end = [] {};
    seams.leave = [](int, int) {};
    auto life = std::make_shared<BackendLife>(seams);
    std::vector<std::string> expected{"refused: " + std::string(c.refusal), "write ended", "stop"};
    switch (c.road) {
      case Road::signal:
      case Road::display_lost:
      case Road::exit:
        life->end();
        life->end();  // a second road out (a signal during the exit) stops nothing more
        break;
      case Road::relaunch: {
        std::promise<void> went;
        life->relaunch({},
                       [&] {
                         std::lock_guard lock(m);
                         events.push_back("new instance");
                         return platform::Status{};
                       },
                       [&](platform::Status st) {
                         EXPECT_TRUE(st.ok()) << st.error_text();
                         went.set_value();
                       });
        ASSERT_EQ(went.get_future().wait_for(60s), std::future_status::ready);
        // Let the relaunch's thread end (its end returned without the process ending).
        for (int i = 0; i < 1200 && life.use_count() > 1; ++i) std::this_thread::sleep_for(50ms);
        ASSERT_EQ(life.use_count(), 1);
        life->end();  // a second road out stops nothing more
        expected.push_back("new instance");
        break;
      }
      case Road::install: {
        BackendLife::Stopped stopped = life->stop_held(std::string(kInstallingText), "UPDATE");
        ASSERT_TRUE(stopped.held());
        {
          std::lock_guard lock(m);
          events.push_back(calls.enter("owner_withdraw_from_wallet") == 0 ? "still refused" : "entered");
        }
        EXPECT_TRUE(stopped.start_again(nullptr).ok());
        expected.insert(expected.end(), {"still refused", "start"});
        break;
      }
    }
    std::lock_guard lock(m);
    EXPECT_EQ(events, expected);
  }
}

TEST(RunningCalls, NamesAreListedOnceWithTheirCount) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"a"}, "a"},
      {{"a", "b"}, "a and b"},
      {{"a", "b", "a", "c"}, "a (2), b and c"},
  };
  for (const auto& [names, text] : cases) EXPECT_EQ(list_names(names), text);
}

TEST(RunningCalls, TheRealWaitWakesWhenTheLastCallEnds) {
  RunningCalls calls;
  const auto token = calls.enter("create_user_account");
  auto ended = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(50ms);
    calls.leave(token);
  });
  const auto began = Clock::now();
  EXPECT_TRUE(calls.wait_until_empty(60s));
  EXPECT_LT(Clock::now() - began, 30s);
  ended.get();
}

class RunningCallsRunner : public testing::FakeBackendTest {
 protected:
  // A call of the fake's `sub` listed under the command `name` ("": none), with a long time limit.
  BackendCall make(std::string sub, bool resendable, std::string name, bool finish_before_exit = false,
                   std::vector<std::string> args = {}) const {
    BackendCall c;
    c.subcommand = std::move(sub);
    c.arguments = std::move(args);
    c.timeout_secs = 100;
    c.app = app;
    c.resendable = resendable;
    c.name = std::move(name);
    c.finish_before_exit = finish_before_exit;
    return c;
  }
};

// A call that must not be sent twice, or that may be sent again but must be finished before the
// program ends, is listed under its command's name from its start until its outcome is there,
// whatever the outcome; any other call that may be sent again is never listed.
TEST_F(RunningCallsRunner, TheRunnerListsItsCallsThatMustNotBeSentTwiceUntilTheirOutcome) {
  ASSERT_TRUE(start_sidecar(app).ok());
  std::promise<void> write_done, read_done, backup_done, failed_done;
  run_backend_command_async(make("hold", false, "change_master_password"),
                            [&](platform::Result<json>) { write_done.set_value(); });
  run_backend_command_async(make("hold", true, "list_velms"), [&](platform::Result<json>) { read_done.set_value(); });
  run_backend_command_async(make("hold", true, "export_account_backup", true),
                            [&](platform::Result<json>) { backup_done.set_value(); });
  run_backend_command_async(make("error", false, "", false, {"refused"}), [&](platform::Result<json>) { failed_done.set_value(); });
  ASSERT_EQ(failed_done.get_future().wait_for(30s), std::future_status::ready);
  auto names = running_calls().names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"change_master_password", "export_account_backup"}));
  ASSERT_TRUE(send_sidecar_request(SidecarRequest{"release", {}, {}, 100, nullptr}).outcome.ok());
  ASSERT_EQ(write_done.get_future().wait_for(30s), std::future_status::ready);
  ASSERT_EQ(read_done.get_future().wait_for(30s), std::future_status::ready);
  ASSERT_EQ(backup_done.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(running_calls().empty());
  stop_sidecar();
}

// Once the program's end has begun (the process's own, which cannot be undone: run in a child),
// the runner refuses a call that is never sent twice, or that the end waits for, before anything
// is sent; a call that may be sent again still goes; the call already running still finishes.
TEST_F(RunningCallsRunner, OnceTheProgramsEndHasBegunTheCallsItWouldWaitForAreRefusedUnsent) {
  // A child that runs this test afresh: a forked one would lack the process spawner's thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto fail = [](const char* what) {
          std::fprintf(stderr, "failed: %s\n", what);
          std::fflush(stderr);
          std::_Exit(1);
        };
        if (!start_sidecar(app).ok()) fail("start");
        std::promise<platform::Result<json>> first;
        run_backend_command_async(make("hold", false, "sweep_velm_wallet"),
                                  [&](platform::Result<json> r) { first.set_value(std::move(r)); });
        if (running_calls().names() != std::vector<std::string>{"sweep_velm_wallet"}) fail("the sweep listed");
        if (!platform::begin_program_end()) fail("the end begins once");
        if (!running_calls().end_begun()) fail("the list follows the program's end");
        const std::string closing(kProgramClosingText);
        for (BackendCall c : {make("withdraw-marker", false, "owner_withdraw_from_wallet"),
                              make("backup-marker", true, "export_account_backup", true)}) {
          auto refused = run_backend_command(c);
          if (refused.ok() || refused.error_text() != closing) fail("refused with the closing text");
          std::promise<platform::Result<json>> async;
          run_backend_command_async(c, [&](platform::Result<json> r) { async.set_value(std::move(r)); });
          auto later = async.get_future().get();
          if (later.ok() || later.error_text() != closing) fail("refused on the async road too");
        }
        if (!run_backend_command(make("echo", true, "list_velms")).ok()) fail("a read still goes");
        if (running_calls().names() != std::vector<std::string>{"sweep_velm_wallet"}) fail("only the sweep listed");
        if (!send_sidecar_request(SidecarRequest{"release", {}, {}, 100, nullptr}).outcome.ok()) fail("release");
        auto f = first.get_future();
        if (f.wait_for(30s) != std::future_status::ready || !f.get().ok()) fail("the sweep finishes");
        for (const auto& line : backend_log()) {
          if (line.find("marker") != std::string::npos) fail("a refused call reached the backend");
        }
        std::fprintf(stderr, "all held\n");
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "all held");
}

}  // namespace
}  // namespace bridge
