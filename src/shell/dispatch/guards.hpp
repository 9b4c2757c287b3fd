#pragma once
// The two checks a command handler runs after reading its arguments and before asking the
// backend: the identifier check and the per-key rate limiter.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/core/result.hpp"
#include "shell/dispatch/command.hpp"

namespace shell {

// Refuses an identifier that is empty, could step out of a folder, holds control characters or
// is longer than 256 bytes, tested in that order. `name` is the snake_case name used in the texts.
platform::Status validate_input(std::string_view value, std::string_view name);

// The minimum interval between two accepted calls of a key; zero for a key without an entry.
std::chrono::milliseconds rate_limit_interval(std::string_view key);

// Minimum interval per command key. The time of an accepted call is recorded; a refused call
// leaves it as it was. Thread-safe.
class RateLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // An empty clock reads std::chrono::steady_clock.
  explicit RateLimiter(Clock clock = {});

  platform::Status check(std::string_view key);

 private:
  Clock clock_;
  std::mutex mutex_;
  bool poisoned_ = false;  // a failure while the lock was held leaves the record untrustworthy
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> last_;
};

// The process-wide limiter that command handlers share.
RateLimiter& process_rate_limiter();

// check_rate_limit(key) on the process-wide limiter.
platform::Status check_rate_limit(std::string_view key);

// A command's guards from its row, in their order: the rate limiter under the row's key (when it
// has one; an accepted call is recorded even if a later check fails), then the identifier check
// of each listed argument. The first failure is returned unchanged.
platform::Status check_guards(const CommandSpec& spec, const Args& args, RateLimiter& limiter);
platform::Status check_guards(const CallContext& ctx);  // with the process-wide limiter

}  // namespace shell
