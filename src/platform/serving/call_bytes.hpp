#pragma once
// The bytes of the page's calls that the program holds: every window's calls in flight together
// (from the call's arrival to its answer) stay within one bound, and one call's message within
// another. A call past either is refused at once, before it is read, and holds nothing.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace platform {

// The most one call's message may take ("{"id":..,"cmd":..,"args":{..}}").
inline constexpr std::size_t kMaxPageCallBytes = std::size_t{64} << 20;
// The most every window's calls in flight may take together.
inline constexpr std::size_t kMaxPageCallsInFlightBytes = std::size_t{64} << 20;

// "Command greet refused: its message is 314572800 bytes, more than the 64 MiB one call may carry"
inline std::string call_too_large_text(std::string_view command, std::size_t bytes, std::size_t bound) {
  return fmt::format("Command {} refused: its message is {} bytes, more than the {} MiB one call may carry", command,
                     bytes, bound >> 20);
}
// "Command greet refused: the calls in flight already hold close to 64 MiB, the most all windows'
// calls may hold at once; try again once they are answered"
inline std::string calls_in_flight_text(std::string_view command, std::size_t bound) {
  return fmt::format(
      "Command {} refused: the calls in flight already hold close to {} MiB, the most all windows' calls may hold at "
      "once; try again once they are answered",
      command, bound >> 20);
}

class CallBytes : public std::enable_shared_from_this<CallBytes> {
 public:
  explicit CallBytes(std::size_t bound) : bound_(bound) {}

  // What one call holds while it is in flight; given back when it goes.
  class Hold {
   public:
    Hold(std::shared_ptr<CallBytes> owner, std::size_t bytes) : owner_(std::move(owner)), bytes_(bytes) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { owner_->give_back(bytes_); }

   private:
    std::shared_ptr<CallBytes> owner_;
    std::size_t bytes_;
  };

  // A hold of `bytes`, or nothing when the calls in flight would then hold more than the bound.
  std::shared_ptr<Hold> take(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      if (bytes > bound_ || held_ + bytes > bound_) return nullptr;
      held_ += bytes;
    }
    return std::make_shared<Hold>(shared_from_this(), bytes);
  }
  // Whether a hold of `bytes` would be given now.
  bool has_room(std::size_t bytes) const {
    std::lock_guard lock(mutex_);
    return bytes <= bound_ && held_ + bytes <= bound_;
  }
  std::size_t held() const {
    std::lock_guard lock(mutex_);
    return held_;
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
  void give_back(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
  }

  mutable std::mutex mutex_;
  std::size_t bound_;
  std::size_t held_ = 0;
};

}  // namespace platform
