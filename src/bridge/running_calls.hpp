#pragma once
// The backend calls that must never be carried out twice (account and velm writes, money moves,
// imports, restores, backups) while they are on their way: the runner enters each when it starts
// and takes it out when its outcome is there. Before the shell stops the backend it lets these
// finish, since stopping it in the middle would cut off a write that cannot simply be sent again.
// Once the program's end has begun the list takes no new call: such a call is refused before
// anything is sent, since the end might cut it off.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

// What a call refused because the program's end has begun answers.
inline constexpr std::string_view kProgramClosingText = "The program is closing: nothing was sent.";

class RunningCalls {
 public:
  // Enters a call under the name of the command that made it; the token takes it out again. 0
  // (no token) once the end has begun: the call must not start.
  std::uint64_t enter(std::string name);
  void leave(std::uint64_t token);
  // From now on enter refuses every call; those running stay listed until they leave.
  void begin_end();
  bool end_begun() const;
  // The names of the calls running now, oldest first (one entry per call).
  std::vector<std::string> names() const;
  bool empty() const;
  // Waits on the real clock until none is running or `limit` has passed; whether none runs.
  bool wait_until_empty(std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  std::uint64_t next_ = 1;
  bool ending_ = false;
  std::map<std::uint64_t, std::string> running_;
};

// The process's own list, which the runner keeps. It follows the program's end: once that has
// begun (platform::begin_program_end) it takes no new call.
RunningCalls& running_calls();

// The clock of wait_for_running_calls: what time it is, and a pause until the list may have
// changed or the given time has passed. Tests give a clock they move themselves.
struct WaitClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> pause;
};
WaitClock real_wait_clock(const RunningCalls& calls);

// Lets the running calls finish before the backend is stopped: waits until none runs or `limit`
// (none: as long as they run; each call has its own time limit) has passed, logging what it waits for (again whenever that changes) and how it ended. Returns
// the names still running when it gave up; empty when everything finished (or nothing ran, in
// which case nothing is logged and nothing is waited for).
std::vector<std::string> wait_for_running_calls(const RunningCalls& calls, std::optional<std::chrono::milliseconds> limit,
                                                const WaitClock& clock, std::string_view who);

// The stop of a signal (SIGTERM, SIGINT, SIGHUP at log-out or system shutdown): the running calls
// get up to kSignalWaitLimit to finish, then `stop` runs. `clock` empty: the real one.
inline constexpr std::chrono::milliseconds kSignalWaitLimit{20000};
std::function<void()> stop_after_running_calls(std::function<void()> stop, RunningCalls& calls,
                                               std::function<WaitClock(const RunningCalls&)> clock = {});

// The names as one text for a log line: "a, b and c"; a name that runs twice shows "(2)".
std::string list_names(const std::vector<std::string>& names);

}  // namespace bridge
