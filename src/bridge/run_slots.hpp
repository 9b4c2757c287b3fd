#pragma once
// A bounded number of slots handed out first come, first served: a caller that finds them all
// taken, or others already waiting, queues behind those who asked before it and waits until its
// own deadline. A caller that gives up leaves the queue, and the one behind it moves up.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace bridge {

class FifoSlots {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FifoSlots(std::size_t limit) : limit_(std::max<std::size_t>(1, limit)) {}
  FifoSlots(const FifoSlots&) = delete;
  FifoSlots& operator=(const FifoSlots&) = delete;

  // Takes a slot (true) or gives up at the deadline (false): a slot free when asked is taken; a
  // turn waited for that comes at or after the deadline is not. The deadline is judged on `now` (empty: the steady clock), looked at
  // whenever the slots change; the wait ends at the deadline on the steady clock all the same. A
  // slot taken is given back with release().
  bool acquire(Clock::time_point deadline, const std::function<Clock::time_point()>& now = {}) {
    const auto clock = [&] { return now ? now() : Clock::now(); };
    std::unique_lock lock(m_);
    if (queue_.empty() && running_ < limit_) {
      ++running_;
      return true;
    }
    const std::uint64_t ticket = next_ticket_++;
    queue_.push_back(ticket);
    const auto real_deadline = Clock::now() + (deadline - clock());
    bool late = false;
    cv_.wait_until(lock, real_deadline, [&] {
      late = clock() >= deadline;
      return late || (queue_.front() == ticket && running_ < limit_);
    });
    const bool turn = !late && clock() < deadline && queue_.front() == ticket && running_ < limit_;
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    if (turn) ++running_;
    // The next in line may go now (a free slot left), or moves to the front (this one gave up).
    cv_.notify_all();
    return turn;
  }

  // A new bound, for the callers from now on: the runs going on over it end as they are; the
  // waiting move up as soon as fewer than the bound run.
  void set_limit(std::size_t limit) {
    {
      std::lock_guard lock(m_);
      limit_ = std::max<std::size_t>(1, limit);
    }
    cv_.notify_all();
  }

  void release() {
    {
      std::lock_guard lock(m_);
      if (running_ > 0) --running_;
    }
    cv_.notify_all();
  }

  std::size_t running() const {
    std::lock_guard lock(m_);
    return running_;
  }
  std::size_t waiting() const {
    std::lock_guard lock(m_);
    return queue_.size();
  }

 private:
  std::size_t limit_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::size_t running_ = 0;
  std::uint64_t next_ticket_ = 0;
  std::deque<std::uint64_t> queue_;  // the tickets of the callers waiting, in arrival order
};

}  // namespace bridge
