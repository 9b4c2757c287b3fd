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
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.hpp"

namespace bridge {

// What a call refused because the program's end has begun answers.
inline constexpr std::string_view kProgramClosingText = "The program is closing: nothing was sent.";
// What a call refused while an update is installed, or while the program restarts, answers.
inline constexpr std::string_view kInstallingText = "An update is being installed: nothing was sent.";
inline constexpr std::string_view kRestartingText = "The program is restarting: nothing was sent.";

class RunningCalls {
 public:
  // Enters a call under the name of the command that made it; the token takes it out again. 0
  // (no token) once the end has begun: the call must not start.
  std::uint64_t enter(std::string name);
  void leave(std::uint64_t token);
  // From now on enter refuses every call; those running stay listed until they leave.
  void begin_end();
  bool end_begun() const;
  // Until the hold is released, enter refuses every call as after the end's beginning, with
  // `refusal` as its text: something the program does itself (an install, a restart) is about to
  // stop the backend. Holds may overlap; each is released once.
  std::uint64_t hold(std::string refusal);
  void release(std::uint64_t hold);
  // The text a call is refused with now: kProgramClosingText once the end has begun, else the
  // latest hold's; none while calls may start.
  std::optional<std::string> refusal() const;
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
  std::map<std::uint64_t, std::string> holds_;
};

// A hold on `calls` for as long as it lives.
class CallsHold {
 public:
  CallsHold(RunningCalls& calls, std::string refusal) : calls_(calls), token_(calls.hold(std::move(refusal))) {}
  ~CallsHold() { calls_.release(token_); }
  CallsHold(const CallsHold&) = delete;
  CallsHold& operator=(const CallsHold&) = delete;

 private:
  RunningCalls& calls_;
  std::uint64_t token_;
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
// (none: as long as they run; each call has its own time limit) has passed, logging what it waits
// for (again whenever that changes) and how it ended; `told`, when given, hears the same: the
// names at the start and at each change, none once they finished. At the limit the log line says
// `at_limit` (what the caller does then). Returns the names still running when it gave up; empty
// when everything finished (or nothing ran, in which case nothing is logged, told or waited for).
// The limit counts from `since` when given (the moment the program's end began, however long
// came before the wait), else from the wait's own start.
using RunningNamesTold = std::function<void(const std::vector<std::string>&)>;
inline constexpr std::string_view kStopAnyway = "stopping the backend anyway";
std::vector<std::string> wait_for_running_calls(const RunningCalls& calls, std::optional<std::chrono::milliseconds> limit,
                                                const WaitClock& clock, std::string_view who,
                                                const RunningNamesTold& told = {}, std::string_view at_limit = kStopAnyway,
                                                std::optional<std::chrono::steady_clock::time_point> since = std::nullopt);

// How long the program waits for the running calls before it stops the backend (see BackendLife).
inline constexpr std::chrono::milliseconds kSignalWaitLimit{20000};
// What the log line of a wait that gave up says when the backend is then not stopped.
inline constexpr std::string_view kNotStopping = "leaving the backend running";
// Told to the page while an install or a restart waits so: the command names waited for (none
// once they finished).
inline constexpr std::string_view kStopWaitingEvent = "backend-stop-waiting";

// A refusal's text as a log line's end: "The program is closing: nothing was sent." is "the
// program is closing, nothing was sent".
std::string refusal_for_log(std::string_view refusal);

// The names as one text for a log line: "a, b and c"; a name that runs twice shows "(2)".
std::string list_names(const std::vector<std::string>& names);

}  // namespace bridge
