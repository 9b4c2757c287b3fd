#pragma once
// The checks the dispatcher runs for a row after reading its arguments and before its handler or
// its backend request: the identifier check, the per-key rate limiter and the packaging check.

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/command.hpp"
#include "platform/core/result.hpp"

namespace dispatch {

// Whether the text holds a control character: below U+0020, or U+007F to U+009F.
bool has_control_character(std::string_view value);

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

// "APPIMAGE_NO_BACKEND" when the environment variable APPIMAGE is set (to any valid text, the
// empty one included) and no packaged backend executable is found; success otherwise.
platform::Status check_packaging();

// Passes when the value is exactly one of the allowed texts; otherwise fails with
// "Invalid {name}: {value}. Must be one of: {allowed, joined by ", "}".
platform::Status check_one_of(std::string_view value, std::string_view name,
                              const std::vector<std::string_view>& allowed);

// The user's files a command may hand to the backend: files the shell itself wrote in this run,
// each for a purpose, and the paths the user picked through a file dialog in this run (the
// file-system scope's record, reached through a query the program sets). Thread-safe.
class UserPaths {
 public:
  using PickedQuery = std::function<bool(const std::filesystem::path&)>;

  // Records a file the shell wrote (its full path as the shell answered it).
  void record_written(std::string_view purpose, const std::filesystem::path& file);
  // Whether the path, as written (dot segments folded), is a file recorded for that purpose.
  bool written(std::string_view purpose, const std::filesystem::path& path) const;

  // The query that tells whether a path was picked; none: nothing was.
  void set_picked_query(PickedQuery query);
  bool picked(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::pair<std::string, std::string>, std::less<>> written_;
  PickedQuery picked_;
};

// The process-wide record the command guards consult.
UserPaths& process_user_paths();

// "Path not allowed: {path}", a control character in the path shown as its escape ("\u0000").
platform::Status path_not_allowed(std::string_view path);

// A row's guards in their order (a call the rate limiter accepts is recorded even when a later
// check fails). The first failure is returned unchanged.
platform::Status check_guards(const CommandSpec& spec, const Args& args, RateLimiter& limiter,
                              const UserPaths& paths = process_user_paths());

// Puts each argument of a normal_form guard in its normal form (after check_guards passed), so
// the request and the handler see only that.
void apply_normal_forms(const CommandSpec& spec, Args& args);

}  // namespace dispatch
