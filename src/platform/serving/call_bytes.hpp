#pragma once
// The bytes of the page's calls that the program holds: every window's calls in flight together
// (from the call's arrival to its answer) stay within one bound, and one call's message within
// another. A call past either is refused at once, before it is read, and holds nothing.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace platform {

// The most one call's message may take ("{"id":..,"cmd":..,"args":{..}}"), as text and once read.
inline constexpr std::size_t kMaxPageCallBytes = std::size_t{64} << 20;
// The most one window's calls in flight may hold together, once read: each window has its own
// share, so a window that holds its calls never refuses another window's.
inline constexpr std::size_t kMaxPageCallsInFlightBytes = std::size_t{64} << 20;

// "Command greet refused: its message is 314572800 bytes, more than the 64 MiB one call may carry"
inline std::string call_too_large_text(std::string_view command, std::size_t bytes, std::size_t bound) {
  return fmt::format("Command {} refused: its message is {} bytes, more than the {} MiB one call may carry", command,
                     bytes, bound >> 20);
}
// "Command greet refused: once read, its message holds more than the 64 MiB one call may carry"
inline std::string call_holds_too_much_text(std::string_view command, std::size_t bound) {
  return fmt::format("Command {} refused: once read, its message holds more than the {} MiB one call may carry",
                     command, bound >> 20);
}
// "Command greet refused: this window's calls in flight already hold close to 64 MiB, the most
// one window's calls may hold at once; try again once they are answered"
inline std::string calls_in_flight_text(std::string_view command, std::size_t bound) {
  return fmt::format(
      "Command {} refused: this window's calls in flight already hold close to {} MiB, the most one window's calls "
      "may hold at once; try again once they are answered",
      command, bound >> 20);
}

class CallBytes : public std::enable_shared_from_this<CallBytes> {
 public:
  explicit CallBytes(std::size_t bound) : bound_(bound) {}

  // What one call of a window holds while it is in flight; given back when it goes.
  class Hold {
   public:
    Hold(std::shared_ptr<CallBytes> owner, std::string window, std::size_t bytes)
        : owner_(std::move(owner)), window_(std::move(window)), bytes_(bytes) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { owner_->give_back(window_, bytes_); }
    // The call holds `bytes` now (what it became once read): false, and nothing changed, when the
    // window's calls would then hold more than the bound.
    bool resize(std::size_t bytes) {
      if (!owner_->change(window_, bytes_, bytes)) return false;
      bytes_ = bytes;
      return true;
    }
    std::size_t bytes() const { return bytes_; }

   private:
    std::shared_ptr<CallBytes> owner_;
    std::string window_;
    std::size_t bytes_;
  };

  // A hold of `bytes` for a call of the window, or nothing when the window's calls in flight would
  // then hold more than the bound.
  std::shared_ptr<Hold> take(std::string_view window, std::size_t bytes) {
    if (!change(window, 0, bytes)) return nullptr;
    return std::make_shared<Hold>(shared_from_this(), std::string(window), bytes);
  }
  // Whether a hold of `bytes` would be given to the window now.
  bool has_room(std::string_view window, std::size_t bytes) const {
    std::lock_guard lock(mutex_);
    return bytes <= bound_ && held_locked(window) + bytes <= bound_;
  }
  // What the window's calls may still take.
  std::size_t room(std::string_view window) const {
    std::lock_guard lock(mutex_);
    const std::size_t held = held_locked(window);
    return held >= bound_ ? 0 : bound_ - held;
  }
  // Every window's together.
  std::size_t held() const {
    std::lock_guard lock(mutex_);
    std::size_t all = 0;
    for (const auto& [window, bytes] : held_) all += bytes;
    return all;
  }
  std::size_t held(std::string_view window) const {
    std::lock_guard lock(mutex_);
    return held_locked(window);
  }
  std::size_t bound() const {
    std::lock_guard lock(mutex_);
    return bound_;
  }
  void set_bound(std::size_t bound) {
    std::lock_guard lock(mutex_);
    bound_ = bound;
  }

 private:
  std::size_t held_locked(std::string_view window) const {
    const auto it = held_.find(window);
    return it == held_.end() ? 0 : it->second;
  }
  bool change(std::string_view window, std::size_t from, std::size_t to) {
    std::lock_guard lock(mutex_);
    const std::size_t held = held_locked(window) - from;
    if (to > from && (to > bound_ || held + to > bound_)) return false;
    if (held + to == 0) {
      if (auto it = held_.find(window); it != held_.end()) held_.erase(it);
    } else {
      held_[std::string(window)] = held + to;
    }
    return true;
  }
  void give_back(std::string_view window, std::size_t bytes) { (void)change(window, bytes, 0); }

  mutable std::mutex mutex_;
  std::size_t bound_;
  std::map<std::string, std::size_t, std::less<>> held_;
};

}  // namespace platform
