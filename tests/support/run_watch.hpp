#pragma once
// The watch clock of the judges of runs (run_presence.hpp), moved by the test: a judge ends a run
// told by its renewals alone only once it has itself watched them unchanged for the bound on it.

#include <chrono>

#include "manual_clock.hpp"
#include "platform/runtime/run_presence.hpp"

namespace velms::testing {

class RunWatchClock {
 public:
  RunWatchClock() : previous_(platform::durable::set_run_watch_clock(clock_.reader())) {}
  ~RunWatchClock() { platform::durable::set_run_watch_clock(previous_); }
  RunWatchClock(const RunWatchClock&) = delete;
  RunWatchClock& operator=(const RunWatchClock&) = delete;
  void advance(std::chrono::steady_clock::duration by) { clock_.advance(by); }

 private:
  ManualClock clock_;
  platform::durable::RunWatchClock previous_;
};

}  // namespace velms::testing
