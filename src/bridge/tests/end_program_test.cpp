// The one road out of the program (BackendLife::end_program): the first road waits for the
// running write within the one bound, the backend is stopped once, the process ends with the first
// road's code or signal, and a road that comes meanwhile joins that wait without cutting it short.
// On a clock that moves only when the first road waits.

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "bridge/backend_life.hpp"
#include "bridge/running_calls.hpp"
#include "bridge_test_support.hpp"

namespace bridge {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::LogCapture;

// A clock that moves only when waited on (or when a step moves it), shared by the roads' threads;
// at the given offsets from its start it runs the steps, on the waiting thread.
class SharedClock {
 public:
  const Clock::time_point start = Clock::time_point{} + 1000h;

  void at(std::chrono::milliseconds offset, std::function<void()> step) {
    std::lock_guard lock(m_);
    steps_.emplace(offset, std::move(step));
  }
  void advance(std::chrono::milliseconds d) {
    std::lock_guard lock(m_);
    t_ += d;
  }
  std::chrono::milliseconds elapsed() const {
    std::lock_guard lock(m_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(t_ - start);
  }
  WaitClock clock() {
    return WaitClock{[this] {
                       std::lock_guard lock(m_);
                       return t_;
                     },
                     [this](std::chrono::milliseconds d) {
                       std::vector<std::function<void()>> due;
                       {
                         std::lock_guard lock(m_);
                         t_ += d;
                         if (!steps_.empty() && start + steps_.begin()->first < t_) t_ = start + steps_.begin()->first;
                         while (!steps_.empty() && start + steps_.begin()->first <= t_) {
                           due.push_back(std::move(steps_.begin()->second));
                           steps_.erase(steps_.begin());
                         }
                       }
                       for (auto& step : due) step();
                     }};
  }

 private:
  mutable std::mutex m_;
  Clock::time_point t_ = start;
  std::multimap<std::chrono::milliseconds, std::function<void()>> steps_;
};

struct Road {
  const char* name;
  int code;
  int signal;
  const char* who;
  bool wait = true;
};
const Road kForceExit{"force_exit", 0, 0, "force_exit"};
const Road kQuitAnyway{"force_exit quitting anyway", 0, 0, "force_exit", false};
const Road kSigterm{"SIGTERM", 143, 15, "SHELL"};
const Road kSighup{"SIGHUP", 129, 1, "SHELL"};
const Road kSigint{"SIGINT", 130, 2, "SHELL"};
const Road kDisplayLost{"the display lost", 1, 0, "SHELL"};
const Road kWindowClosed{"the main window closed", 0, 0, "SHELL"};
const Road kExit{"plugin:process|exit with 3", 3, 0, "SHELL"};

EndRoad road_of(const Road& r) {
  EndRoad road;
  road.who = r.who;
  road.code = r.code;
  road.signal = r.signal;
  road.wait = r.wait;
  return road;
}

// A backend over `calls` and `clock` whose stop and whose end of the process are noted in order.
struct Program {
  RunningCalls calls;
  SharedClock clock;
  std::mutex m;
  std::vector<std::string> events;
  std::chrono::milliseconds begin_takes{0};  // an update's current step, which the end waits for
  std::function<void()> on_stop;              // runs within the backend's stop
  std::shared_ptr<BackendLife> life;

  Program() {
    BackendLifeSeams seams;
    seams.calls = &calls;
    seams.clock = [this](const RunningCalls&) { return clock.clock(); };
    seams.running = [] { return true; };
    seams.stop = [this] {
      note("stop");
      if (on_stop) on_stop();
    };
    seams.begin_end = [this] {
      note("end begun");
      clock.advance(begin_takes);
    };
    seams.leave = [this](int code, int signal) {
      note(fmt::format("leave {} {} after {} ms", code, signal, clock.elapsed().count()));
    };
    life = std::make_shared<BackendLife>(std::move(seams));
  }
  void note(std::string e) {
    std::lock_guard lock(m);
    events.push_back(std::move(e));
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(m);
    return events;
  }
  // Asks for a relaunch whose program file is checked by `check`: a new instance is noted, the
  // relaunch's answers ("restarting" or the error) kept. Returns once the relaunch's own thread has
  // let go of the owner (a generous bound on the real clock; the caller checks it did).
  void relaunch_and_wait(std::function<platform::Status()> check) {
    relaunch(std::move(check));
    const auto deadline = Clock::now() + 60s;
    while (life.use_count() > 1 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  }
  // The same without waiting (a second restart asked meanwhile).
  void relaunch(std::function<platform::Status()> check = [] { return platform::Status{}; }) {
    life->relaunch(std::move(check),
                   [this] {
                     note("new instance");
                     if (on_new_instance) on_new_instance();
                     return platform::Status{};
                   },
                   [this](platform::Status st) {
                     std::lock_guard lock(m);
                     relaunch_answers.push_back(st ? "restarting" : st.error_text());
                   });
  }
  std::function<void()> on_new_instance;  // runs within the new instance's start
  std::vector<std::string> answers() {
    std::lock_guard lock(m);
    return relaunch_answers;
  }

 private:
  std::vector<std::string> relaunch_answers;
};

// Starts `second` on a thread of its own and returns once it has joined the end under way (its
// log line is there, a generous bound on the real clock); the thread notes when it returns.
std::thread arrive(Program& p, const LogCapture& log, const Road& first, const Road& second) {
  std::thread t([&p, second] {
    p.life->end_program(road_of(second));
    p.note(std::string(second.name) + " returned");
  });
  const std::string joined = fmt::format("[{}] The program is ending already ({}): waiting for that end", second.who, first.who);
  EXPECT_TRUE(log.wait_for(joined, 60s)) << joined;
  p.note(std::string(second.name) + " joined");
  return t;
}

TEST(EndProgram, ASecondRoadJoinsTheWaitForTheRunningWriteAndTheFirstRoadEndsTheProcess) {
  const std::pair<Road, Road> pairs[] = {
      {kForceExit, kSigterm},   {kForceExit, kSighup}, {kForceExit, kDisplayLost},
      {kSigterm, kForceExit},   {kSigint, kSigint},    {kSigterm, kQuitAnyway},
  };
  for (const auto& pair : pairs) {
    // Named copies, not structured bindings: the lambdas below capture them.
    const Road& first = pair.first;
    const Road& second = pair.second;
    SCOPED_TRACE(fmt::format("{} then {}", first.name, second.name));
    LogCapture log;
    Program p;
    const auto sweep = p.calls.enter("sweep_velm_wallet");
    std::thread joiner;
    p.clock.at(1000ms, [&] { joiner = arrive(p, log, first, second); });
    p.clock.at(6000ms, [&] {
      p.note("write answered");
      p.calls.leave(sweep);
    });
    p.life->end_program(road_of(first));
    ASSERT_TRUE(joiner.joinable());
    joiner.join();
    EXPECT_EQ(p.seen(), (std::vector<std::string>{"end begun", std::string(second.name) + " joined", "write answered", "stop",
                                                  fmt::format("leave {} {} after 6000 ms", first.code, first.signal),
                                                  std::string(second.name) + " returned"}));
    EXPECT_TRUE(log.contains(fmt::format("[{}] sweep_velm_wallet finished after 6000 ms", first.who)));
    EXPECT_EQ(p.calls.enter("owner_withdraw_from_wallet"), 0u) << "the end refuses new writes";
  }
}

// The wait is the one bound, counted from the first road: neither the update step the end waits
// for first nor a later road (which may ask to quit at once) lengthens or shortens it.
TEST(EndProgram, TheWaitIsTheOneBoundCountedFromTheFirstRoad) {
  struct Case {
    const char* name;
    std::chrono::milliseconds begin_takes;
    const Road* second;
  };
  const Case cases[] = {
      {"alone", 0ms, nullptr},
      {"after an update step of 5 s", 5000ms, nullptr},
      {"a signal at 10 s", 0ms, &kSigterm},
      {"quitting anyway at 10 s", 0ms, &kQuitAnyway},
      {"a second interrupt at 19 s after an update step of 5 s", 5000ms, &kSigint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Program p;
    p.begin_takes = c.begin_takes;
    const auto sweep = p.calls.enter("sweep_velm_wallet");
    std::thread joiner;
    if (c.second) {
      p.clock.at(c.second == &kSigint ? 19000ms : 10000ms, [&] { joiner = arrive(p, log, kSigint, *c.second); });
    }
    p.life->end_program(road_of(kSigint));
    if (joiner.joinable()) joiner.join();
    const auto events = p.seen();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - (c.second ? 3 : 2)], "stop");
    EXPECT_EQ(events[events.size() - (c.second ? 2 : 1)], "leave 130 2 after 20000 ms");
    EXPECT_EQ(std::count(events.begin(), events.end(), "stop"), 1);
    EXPECT_TRUE(log.contains("[SHELL] Waiting up to 20000 ms for sweep_velm_wallet to finish before stopping the backend"));
    EXPECT_TRUE(log.contains("[SHELL] Still running after 20000 ms, stopping the backend anyway: sweep_velm_wallet"));
    p.calls.leave(sweep);
  }
}

// The first road's own wish holds: quitting anyway cuts the write off at once, and a signal that
// comes then changes nothing; the last step (a relaunch) runs after the stop and gives the code.
TEST(EndProgram, TheFirstRoadDecidesTheWaitAndItsLastStepRunsAfterTheStop) {
  LogCapture log;
  Program p;
  const auto sweep = p.calls.enter("sweep_velm_wallet");
  EndRoad road = road_of(kQuitAnyway);
  road.last_step = [&](int code) {
    p.note(fmt::format("last step {}", code));
    return 101;
  };
  p.life->end_program(std::move(road));
  EXPECT_EQ(p.seen(), (std::vector<std::string>{"end begun", "stop", "last step 0", "leave 101 0 after 0 ms"}));
  // Once the process's end returned (only here), a later road returns at once and stops nothing.
  p.life->end_program(road_of(kSigterm));
  const auto events = p.seen();
  EXPECT_EQ(std::count(events.begin(), events.end(), "stop"), 1);
  EXPECT_EQ(events.size(), 4u);
  p.calls.leave(sweep);
}

// A relaunch (the restart after an install) is a road out too: it waits for the running write,
// its end sends the one shutdown, and it starts the new instance last, only when no other road came.
// An ending road that comes before it, during its wait, or during its end, ends the program
// without a new instance, with that one stop and that road's code; the page is told it was not
// restarted. One that comes once the new instance is being started only waits for the end.
TEST(EndProgram, ARelaunchPairedWithAnEndingRoadStartsNothingOnceTheEndBegan) {
  const Road* const enders[] = {&kSigterm, &kSigint, &kSighup, &kForceExit, &kDisplayLost, &kWindowClosed, &kExit};
  enum class When { before, during_the_wait, during_the_stop, during_the_start, never };
  const auto when_name = [](When w) {
    switch (w) {
      case When::before: return "before the relaunch";
      case When::during_the_wait: return "during the relaunch's wait";
      case When::during_the_stop: return "during the relaunch's stop";
      case When::during_the_start: return "during the new instance's start";
      case When::never: break;
    }
    return "not at all";
  };
  for (const When when : {When::before, When::during_the_wait, When::during_the_stop, When::during_the_start, When::never}) {
    for (const Road* ender : enders) {
      if (when == When::never && ender != enders[0]) continue;
      SCOPED_TRACE(fmt::format("{} {}", ender->name, when_name(when)));
      LogCapture log;
      Program p;
      const auto sweep = p.calls.enter("sweep_velm_wallet");
      std::thread joiner;
      const Road relaunch_road{"the relaunch", 0, 0, "SHELL"};
      const auto end_on_thread = [&] {
        joiner = std::thread([&] {
          p.life->end_program(road_of(*ender));
          p.note(std::string(ender->name) + " returned");
        });
      };
      p.clock.at(6000ms, [&] {
        p.note("write answered");
        p.calls.leave(sweep);
      });
      if (when == When::before) {
        // The ending road waits for the write when the relaunch is asked.
        end_on_thread();
        const auto until = Clock::now() + 60s;
        while (p.seen().empty() && Clock::now() < until) std::this_thread::sleep_for(2ms);
        ASSERT_FALSE(p.seen().empty());
        EXPECT_EQ(p.seen().front(), "end begun");
      } else if (when == When::during_the_wait) {
        // The ending road comes first: the relaunch still waits for the write when it arrives.
        p.clock.at(2000ms, [&] {
          end_on_thread();
          const auto until = Clock::now() + 60s;
          while (p.seen().empty() && Clock::now() < until) std::this_thread::sleep_for(2ms);
          ASSERT_FALSE(p.seen().empty());
          EXPECT_EQ(p.seen().front(), "end begun");
        });
      } else if (when == When::during_the_stop) {
        p.on_stop = [&] { joiner = arrive(p, log, relaunch_road, *ender); };
      } else if (when == When::during_the_start) {
        p.on_new_instance = [&] { joiner = arrive(p, log, relaunch_road, *ender); };
      }
      // The relaunch runs on a thread of its own, which holds the owner until it is done.
      p.relaunch_and_wait([] { return platform::Status{}; });
      if (joiner.joinable()) joiner.join();
      ASSERT_EQ(p.life.use_count(), 1);
      const auto events = p.seen();
      EXPECT_EQ(std::count(events.begin(), events.end(), "stop"), 1) << fmt::format("{}", fmt::join(events, ", "));
      const auto left = std::find_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("leave", 0) == 0; });
      ASSERT_NE(left, events.end());
      const auto answers = p.answers();
      ASSERT_EQ(answers.size(), 1u);
      if (when == When::never || when == When::during_the_start) {
        EXPECT_EQ(std::count(events.begin(), events.end(), "new instance"), 1) << fmt::format("{}", fmt::join(events, ", "));
        EXPECT_EQ(left->substr(0, left->find(" after")), "leave 0 0");
        EXPECT_EQ(answers[0], "restarting");
        if (when == When::never) {
          EXPECT_EQ(events, (std::vector<std::string>{"write answered", "end begun", "stop", "new instance",
                                                      "leave 0 0 after 6000 ms"}));
        }
        continue;
      }
      EXPECT_EQ(std::count(events.begin(), events.end(), "new instance"), 0) << fmt::format("{}", fmt::join(events, ", "));
      EXPECT_LT(std::find(events.begin(), events.end(), "write answered"), std::find(events.begin(), events.end(), "stop"));
      // That road's code; the relaunch is told it did not restart the program.
      EXPECT_EQ(left->substr(0, left->find(" after")), fmt::format("leave {} {}", ender->code, ender->signal));
      EXPECT_EQ(answers[0], "The program is closing: it was not restarted.");
      if (when == When::during_the_stop) {
        EXPECT_TRUE(log.contains("[SHELL] The program was asked to end meanwhile: its last step is left out"));
      }
    }
  }
}

// A restart asked while one is under way is the same restart: it waits with it and is answered as
// it is, whenever it comes; the program is restarted once, with one stop. One that cannot go on
// (a write still running at its bound) answers both with why, and the program runs on.
TEST(EndProgram, ARestartAskedTwiceIsOneRestart) {
  enum class When { during_the_wait, during_the_stop, during_the_start, after_giving_up };
  const std::pair<When, const char*> moments[] = {
      {When::during_the_wait, "during the first one's wait"},
      {When::during_the_stop, "during the first one's stop"},
      {When::during_the_start, "during the new instance's start"},
      {When::after_giving_up, "while the first one waits for a write that runs past the bound"},
  };
  for (const auto& [when, name] : moments) {
    SCOPED_TRACE(name);
    LogCapture log;
    Program p;
    const auto sweep = p.calls.enter("sweep_velm_wallet");
    const auto second = [&] {
      p.relaunch();
      EXPECT_TRUE(log.wait_for("[SHELL] A restart is under way already: waiting with it", 60s));
    };
    if (when == When::during_the_wait || when == When::after_giving_up) {
      p.clock.at(200ms, second);
    } else if (when == When::during_the_stop) {
      p.on_stop = second;
    } else {
      p.on_new_instance = second;
    }
    if (when != When::after_giving_up) {
      p.clock.at(6000ms, [&] {
        p.note("write answered");
        p.calls.leave(sweep);
      });
    }
    p.relaunch_and_wait([] { return platform::Status{}; });
    ASSERT_EQ(p.life.use_count(), 1);
    const auto events = p.seen();
    if (when == When::after_giving_up) {
      EXPECT_TRUE(events.empty()) << fmt::format("{}", fmt::join(events, ", "));
      const std::string why =
          "The program was not restarted: sweep_velm_wallet still running after 20 s. Restart it once that has finished.";
      EXPECT_EQ(p.answers(), (std::vector<std::string>{why, why}));
      p.calls.leave(sweep);
      // The program runs on: a later restart is a new one, and restarts it.
      p.relaunch_and_wait([] { return platform::Status{}; });
      EXPECT_EQ(p.seen(), (std::vector<std::string>{"end begun", "stop", "new instance", "leave 0 0 after 20000 ms"}));
      EXPECT_EQ(p.answers().size(), 3u);
      EXPECT_EQ(p.answers().back(), "restarting");
      continue;
    }
    EXPECT_EQ(events, (std::vector<std::string>{"write answered", "end begun", "stop", "new instance", "leave 0 0 after 6000 ms"}));
    EXPECT_EQ(p.answers(), (std::vector<std::string>{"restarting", "restarting"}));
    EXPECT_FALSE(log.contains("its last step is left out"));
    // Asked again once it is decided: answered at once, as the others were.
    p.relaunch();
    EXPECT_EQ(p.answers().size(), 3u);
    EXPECT_EQ(p.answers().back(), "restarting");
  }
}

// An install's stop under way when a road out arrives: the end waits for that stop, so the backend
// has had its shutdown before the process ends, and stops it no second time.
TEST(EndProgram, AnEndDuringAnInstallsStopWaitsForThatStop) {
  LogCapture log;
  Program p;
  std::thread road;
  p.on_stop = [&] {
    road = std::thread([&] { p.life->end_program(road_of(kSigterm)); });
    EXPECT_TRUE(log.wait_for("[SHELL] Waiting for the backend's stop under way", 60s));
    p.note("stop returned");
  };
  BackendLife::Stopped stopped = p.life->stop_held("An update is being installed: nothing was sent.", "UPDATE");
  ASSERT_TRUE(stopped.held());
  road.join();
  EXPECT_EQ(p.seen(), (std::vector<std::string>{"stop", "end begun", "stop returned", "leave 143 15 after 0 ms"}));
}

// A relaunch that cannot go on leaves the program running as it was: nothing stopped, nothing
// ended, the page told why, and the calls it held taken again.
TEST(EndProgram, ARelaunchThatCannotGoOnStopsNothing) {
  struct Case {
    const char* name;
    bool write_runs_on;  // the write still runs at the bound
    bool startable;
    const char* answer;
  };
  const Case cases[] = {
      {"a write still running at the bound", true, true,
       "The program was not restarted: sweep_velm_wallet still running after 20 s. Restart it once that has finished."},
      {"no program file to start", false, false, "no program file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Program p;
    const auto sweep = p.calls.enter("sweep_velm_wallet");
    if (!c.write_runs_on) p.clock.at(1000ms, [&] { p.calls.leave(sweep); });
    p.relaunch_and_wait([&] { return c.startable ? platform::Status{} : platform::make_error("no program file"); });
    ASSERT_EQ(p.life.use_count(), 1);
    EXPECT_TRUE(p.seen().empty()) << fmt::format("{}", fmt::join(p.seen(), ", "));
    EXPECT_EQ(p.answers(), std::vector<std::string>{c.answer});
    if (c.write_runs_on) p.calls.leave(sweep);
    EXPECT_NE(p.calls.enter("owner_withdraw_from_wallet"), 0u) << "the restart's hold is let go";
  }
}

}  // namespace
}  // namespace bridge
