#pragma once
// One-shot runs of the backend: the subcommand and its arguments on the command line, the secrets
// as one JSON line on standard input (then end of input), one JSON value read from standard output,
// the exit code telling success from failure. Lines of standard error that begin with
// "__TOOL_EVENT__" are emitted to the windows as "tool-call-event" while the run lasts.
//
// A run is bounded by a time limit, counted from when it got its slot: when it passes, the child's
// process group is killed and reaped and the run fails with "Backend process timed out after {}s".
// The wait for a slot is bounded apart by the same length: one that got none within it starts
// nothing and fails with "no free slot for a one-shot run within {} s". No thread of a run waits
// forever.

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/location.hpp"
#include "platform/runtime/process.hpp"
#include "platform/core/ipc.hpp"
#include "platform/core/result.hpp"

namespace bridge {

using json = nlohmann::json;

// The marker of a tool-event line on a one-shot run's standard error.
inline constexpr std::string_view kToolEventMarker = "__TOOL_EVENT__";

struct OneshotOutput {
  std::string out;  // standard output
  std::string err;  // standard error without its tool-event lines
};

// The time limit of a run: the number of seconds named in texts and its length (a second is
// sidecar_timings().oneshot_second long, so tests can shorten it apart from the persistent
// backend's request seconds).
struct OneshotLimit {
  std::uint64_t secs = 60;
  std::chrono::milliseconds length() const;
};

// The most one-shot runs that go on at once: twice the cores this program may run on (its CPU
// affinity, not the machine's count), at least 4. A run that finds them all busy waits for a free
// one for at most its time limit (on sidecar_timings().oneshot_slot_clock), behind the runs that
// asked before it, and fails with "no free slot for a one-shot run within {} s" when none came
// free in time: no process was started.
std::size_t oneshot_run_limit();
// How many runs wait for a slot now.
std::size_t oneshot_runs_waiting();
// Starts the prepared command with piped streams, writes the secrets line and closes standard
// input, reads both outputs on threads of their own and waits for the end. Exit code 0 gives
// both texts; any other end gives friendly_error(stderr text, "Backend").
platform::Result<OneshotOutput> run_backend_streaming(const platform::proc::ProcessCommand& command,
                                                      const std::map<std::string, std::string>& secrets,
                                                      std::shared_ptr<platform::AppHandle> app,
                                                      OneshotLimit limit = {},
                                                      platform::proc::ProcessLauncher* launcher = nullptr);

// What the system lets a new process take in its arguments: one argument's length (with its
// terminating zero) and everything the arguments and the environment take together.
struct ArgumentLimits {
  std::size_t single = 0;
  std::size_t total = 0;
};
ArgumentLimits system_argument_limits();

// Fails, before anything is started, when the command's program, arguments and environment (the
// inherited one with the command's own entries) would not fit the limits:
// "Backend request too large for a one-shot run: {what} {} bytes, the system allows {}".
platform::Status check_argument_limits(const platform::proc::ProcessCommand& command, ArgumentLimits limits);

// Logs "[SIDECAR FALLBACK] Executing '{}' via subprocess", runs backend_run_command with the
// subcommand and the arguments and parses standard output as exactly one JSON value.
// A time limit of none means 60 s. Arguments beyond the system's limits fail before the start.
platform::Result<json> run_backend_subprocess(std::string_view subcommand, const std::vector<std::string>& args,
                                              const std::map<std::string, std::string>& secrets,
                                              std::shared_ptr<platform::AppHandle> app,
                                              std::optional<std::uint64_t> timeout_secs = std::nullopt);

// Thread bodies. Standard output is read to its end (empty when it is not valid UTF-8; what was
// read so far when reading fails). Standard error is read line by line: tool-event lines are
// emitted (or dropped when their JSON does not parse), lines that are not UTF-8 skipped, the others
// kept and joined with "\n".
void read_oneshot_stdout(std::unique_ptr<platform::proc::ByteReader> out, std::promise<std::string> sender);
void read_oneshot_tool_events(std::unique_ptr<platform::proc::ByteReader> err, std::shared_ptr<platform::AppHandle> app,
                              std::promise<std::string> sender);

// Parses a run's standard output as exactly one JSON value; the error is
// "Failed to parse subprocess response: {}. Output: {}" with at most the first 200 characters of
// the output, and a reader text that quotes none of it.
platform::Result<json> parse_oneshot_output(std::string_view out);

}  // namespace bridge
