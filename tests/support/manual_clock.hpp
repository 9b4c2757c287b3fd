#pragma once
// A steady clock that moves only when the test moves it, for the code that takes its clock as a
// function (the rate limiter, say). Safe to read from several threads.

#include <chrono>
#include <functional>
#include <mutex>

namespace velms::testing {

class ManualClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  time_point now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Moves the time by `by` (backwards too: a clock that reads earlier).
  void advance(std::chrono::steady_clock::duration by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  void set(time_point at) {
    std::lock_guard lock(mutex_);
    now_ = at;
  }
  // The clock as the code under test reads it; valid while this clock lives.
  std::function<time_point()> reader() const {
    return [this] { return now(); };
  }

 private:
  mutable std::mutex mutex_;
  time_point now_{std::chrono::hours(1)};
};

}  // namespace velms::testing
