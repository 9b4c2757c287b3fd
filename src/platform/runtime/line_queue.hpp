#pragma once
// A queue of text lines from any number of senders to one receiver (a writer thread), with the
// senders counted by LineSender handles.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// The request-line queue: any number of senders, one receiver (the writer). It closes for the
// receiver when the last sender has gone, and for the senders when the receiver has gone.
//
// When the receiver has registered a direct writer, a sender whose line finds the queue empty and
// the receiver idle writes the line itself, without waiting: what the pipe takes at once goes
// straight to it, and only the rest (or the whole line when the pipe is full) joins the queue for
// the receiver. Lines keep their order either way, and no sender ever blocks on the pipe.
class LineQueue {
 public:
  // Writes what the sink takes at once, without blocking; the count written, or nothing on an
  // error (the line then goes to the receiver, whose own write meets the error).
  using DirectWrite = std::function<std::optional<std::size_t>(std::string_view)>;

  bool push(std::string line) {
    bool wake = false;
    {
      std::lock_guard lock(m_);
      if (receiver_closed_) return false;
      line += '\n';
      if (direct_ && lines_.empty() && !receiver_busy_) {
        const std::optional<std::size_t> written = direct_(line);
        if (written && *written == line.size()) return true;
        line.erase(0, written.value_or(0));  // the rest follows through the receiver
      }
      lines_.push_back(std::move(line));
      wake = waiting_;
    }
    if (wake) cv_.notify_one();
    return true;
  }
  // Waits for lines, each ended by its line feed (the first may be the rest of a line a sender
  // began); false once no sender is left and nothing is queued. The receiver counts as busy from
  // the return until its next call, so no sender writes past the lines it is writing.
  bool pop_all(std::deque<std::string>& out) {
    std::unique_lock lock(m_);
    receiver_busy_ = false;
    waiting_ = true;
    cv_.wait(lock, [&] { return !lines_.empty() || senders_ == 0; });
    waiting_ = false;
    if (lines_.empty()) return false;
    out.swap(lines_);
    receiver_busy_ = true;
    return true;
  }
  void set_direct(DirectWrite direct) {
    std::lock_guard lock(m_);
    direct_ = std::move(direct);
  }
  void close_receiver() {
    std::lock_guard lock(m_);
    receiver_closed_ = true;
    direct_ = nullptr;
    lines_.clear();
  }
  void add_sender() {
    std::lock_guard lock(m_);
    ++senders_;
  }
  void remove_sender() {
    bool wake = false;
    {
      std::lock_guard lock(m_);
      wake = --senders_ == 0 && waiting_;
    }
    if (wake) cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  std::size_t senders_ = 0;
  DirectWrite direct_;
  bool waiting_ = false;
  bool receiver_busy_ = false;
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
