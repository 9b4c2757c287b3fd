#pragma once
// Deadlines run by one shared thread: each scheduled function runs once on that thread when its
// time has come, unless it was cancelled before.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

namespace platform {

// One shared thread that runs the time limits of requests.
class TimerQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using Token = std::uint64_t;
  Token schedule(Clock::time_point when, std::function<void()> fn) {
    std::lock_guard lock(m_);
    if (!started_) {
      std::thread([this] { run(); }).detach();
      started_ = true;
    }
    const Token t = next_++;
    // The thread needs waking only when this deadline comes before the moment it sleeps until.
    // A cancelled entry does not wake it: it wakes at that entry's old deadline, finds nothing due
    // and sleeps again, so a steady stream of requests costs it no wake-up each.
    const bool earlier = when < sleeping_until_;
    entries_.emplace(t, Entry{when, std::move(fn)});
    order_.emplace(when, t);
    if (earlier) {
      sleeping_until_ = when;
      cv_.notify_one();
    }
    return t;
  }
  void cancel(Token t) {
    std::function<void()> dropped;  // destroyed outside the lock
    std::lock_guard lock(m_);
    auto it = entries_.find(t);
    if (it == entries_.end()) return;
    order_.erase({it->second.when, t});
    dropped = std::move(it->second.fn);
    entries_.erase(it);
  }

 private:
  struct Entry {
    Clock::time_point when;
    std::function<void()> fn;
  };
  [[noreturn]] void run() {
    std::unique_lock lock(m_);
    for (;;) {
      if (order_.empty()) {
        sleeping_until_ = Clock::time_point::max();
        cv_.wait(lock);
        continue;
      }
      const auto [when, token] = *order_.begin();
      if (Clock::now() < when) {
        sleeping_until_ = when;
        cv_.wait_until(lock, when);
        continue;
      }
      sleeping_until_ = Clock::time_point::min();  // running: it looks at the order again next
      order_.erase(order_.begin());
      auto it = entries_.find(token);
      auto fn = std::move(it->second.fn);
      entries_.erase(it);
      lock.unlock();
      fn();
      fn = nullptr;
      lock.lock();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::unordered_map<Token, Entry> entries_;
  std::set<std::pair<Clock::time_point, Token>> order_;
  Token next_ = 1;
  bool started_ = false;
  // The deadline the thread sleeps until; max while it waits for any entry, min while it runs.
  Clock::time_point sleeping_until_ = Clock::time_point::max();
};

// The process-wide queue (its thread starts with the first deadline and runs to the end).
TimerQueue& timers();

}  // namespace platform
