#pragma once
// A run of a child process that the shell carries out itself: nothing on its standard input (it
// reads end of input at once) or a given input, written and closed on a thread of its own; both
// outputs drained on threads of their own while it runs, and a
// time limit after which its process group is killed and reaped. Standard output is read up to a
// bound: past it the child's group is killed and the run fails at once; standard error is kept up to
// the same bound and drained past it. No thread of a run waits forever.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/core/result.hpp"
#include "platform/runtime/process.hpp"

namespace bridge {

struct OwnRun {
  enum class End { exited, not_started, write_failed, timed_out, too_much_output };
  End end = End::exited;
  platform::proc::ExitStatus status;  // when exited
  std::string out;                    // standard output, whole (when exited)
  std::string err;                    // standard error, whole (when exited)
  std::string failure;                // why it did not start, the write's error, the time-out text, or the output bound's
};

// Runs the command to its end, or until the limit passes ("timed out after {}s"), or until its
// standard output passes max_output bytes ("wrote more than {} MiB of output"). With an input, the
// whole of it is written first; a child that stops reading it is killed at the limit.
OwnRun run_own_child(platform::proc::ProcessLauncher& launcher, const platform::proc::ProcessCommand& command,
                     std::chrono::milliseconds limit, std::size_t max_output,
                     std::optional<std::string> input = std::nullopt);

}  // namespace bridge
