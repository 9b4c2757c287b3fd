#pragma once
// A queue of text lines from any number of senders to one receiver (a writer thread), with the
// senders counted by LineSender handles.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace platform {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Busy-waits briefly for a condition before the caller blocks: a request answered within a few
// tens of microseconds then costs no sleep and wake-up of a thread.
template <class Pred>
bool spin_briefly(Pred ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  do {
    // A pause between looks instead of a yield: a yield is a system call, dearer than the wait.
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      cpu_relax();
    }
  } while (std::chrono::steady_clock::now() < until);
  return ready();
}

// The request-line queue: any number of senders, one receiver (the writer). It closes for the
// receiver when the last sender has gone, and for the senders when the receiver has gone.
class LineQueue {
 public:
  bool push(std::string line) {
    bool wake = false;
    {
      std::lock_guard lock(m_);
      if (receiver_closed_) return false;
      lines_.push_back(std::move(line));
      queued_.store(lines_.size());
      wake = waiting_;
    }
    if (wake) cv_.notify_one();
    return true;
  }
  // Waits for lines; false once no sender is left and nothing is queued.
  bool pop_all(std::deque<std::string>& out) {
    spin_briefly([&] { return queued_.load() > 0 || senders_.load() == 0; });
    std::unique_lock lock(m_);
    waiting_ = true;
    cv_.wait(lock, [&] { return !lines_.empty() || senders_.load() == 0; });
    waiting_ = false;
    if (lines_.empty()) return false;
    out.swap(lines_);
    queued_.store(0);
    return true;
  }
  void close_receiver() {
    std::lock_guard lock(m_);
    receiver_closed_ = true;
    lines_.clear();
    queued_.store(0);
  }
  void add_sender() {
    std::lock_guard lock(m_);
    senders_.fetch_add(1);
  }
  void remove_sender() {
    {
      std::lock_guard lock(m_);
      senders_.fetch_sub(1);
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  std::atomic<std::size_t> queued_{0};
  std::atomic<std::size_t> senders_{0};
  bool waiting_ = false;
  bool receiver_closed_ = false;
};

class LineSender {
 public:
  LineSender() = default;
  explicit LineSender(std::shared_ptr<LineQueue> q) : q_(std::move(q)) { if (q_) q_->add_sender(); }
  LineSender(const LineSender& o) : q_(o.q_) { if (q_) q_->add_sender(); }
  LineSender(LineSender&& o) noexcept : q_(std::move(o.q_)) {}
  LineSender& operator=(LineSender o) noexcept {
    std::swap(q_, o.q_);
    return *this;
  }
  ~LineSender() { if (q_) q_->remove_sender(); }
  bool send(std::string line) const { return q_ && q_->push(std::move(line)); }

 private:
  std::shared_ptr<LineQueue> q_;
};

}  // namespace platform
