#pragma once
// The lock-poisoning flag: a mutex whose guard marks it broken when a holder leaves by an
// exception, so that later holders can refuse to trust what it protects.

#include <atomic>
#include <exception>
#include <mutex>

namespace platform {

// A mutex that is marked broken when a holder leaves by an exception; later holders see the mark.
class PoisonMutex {
 public:
  class Guard {
   public:
    explicit Guard(PoisonMutex& m) : m_(m), lock_(m.mutex_), exceptions_(std::uncaught_exceptions()) {}
    // Takes the lock only when it is free at once: see owns_lock.
    Guard(PoisonMutex& m, std::try_to_lock_t)
        : m_(m), lock_(m.mutex_, std::try_to_lock), exceptions_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) m_.poisoned_.store(true);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    bool poisoned() const { return m_.poisoned_.load(); }
    bool owns_lock() const { return lock_.owns_lock(); }

   private:
    PoisonMutex& m_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace platform
