#pragma once

// A value that tests put in place of a system call, a step's hook or an interval: read and
// swapped under its own lock, so that a thread at work always finds a whole one.
#include <mutex>
#include <utility>

namespace platform::durable {

template <class T>
class HookSlot {
 public:
  HookSlot() = default;
  explicit HookSlot(T initial) : value_(std::move(initial)) {}
  HookSlot(const HookSlot&) = delete;
  HookSlot& operator=(const HookSlot&) = delete;

  // A copy of the value in place.
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Puts `value` in place; the one it replaces.
  T set(T value) {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(value));
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace platform::durable
