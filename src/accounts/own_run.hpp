#pragma once
// A run of a child process that the shell carries out itself: nothing on its standard input (it
// reads end of input at once), both outputs drained on threads of their own while it runs, and a
// time limit after which its process group is killed and reaped. No thread of a run waits
// forever.

#include <chrono>
#include <string>

#include "platform/core/result.hpp"
#include "platform/runtime/process.hpp"

namespace accounts {

struct OwnRun {
  enum class End { exited, not_started, timed_out };
  End end = End::exited;
  platform::proc::ExitStatus status;  // when exited
  std::string out;                    // standard output, whole (when exited)
  std::string err;                    // standard error, whole (when exited)
  std::string failure;                // why it did not start, or the time-out text
};

// Runs the command to its end, or until the limit passes ("timed out after {}s").
OwnRun run_own_child(platform::proc::ProcessLauncher& launcher, const platform::proc::ProcessCommand& command,
                     std::chrono::milliseconds limit);

}  // namespace accounts
