#pragma once
// The process plugin: "plugin:process|exit" and "plugin:process|restart".

#include <functional>
#include <memory>

#include "platform/serving/pipeline.hpp"

namespace platform {

struct ProcessControl {
  std::function<void(int code)> exit;  // ends the program with this code
  std::function<Status()> relaunch;    // starts a new instance of the program (before exit(0))
  // Runs first on a restart, and may take its time: calls `go` (on any thread, once) when the
  // restart may go on, with an error when it must not (the call is then answered with it). Empty:
  // the restart goes on at once.
  std::function<void(const std::shared_ptr<AppHandle>& app, std::function<void(Status)> go)> before_relaunch;
};

// Starts /proc/self/exe again with this process's arguments, detached from it.
Status relaunch_self();

class ProcessPlugin {
 public:
  explicit ProcessPlugin(ProcessControl control) : control_(std::move(control)) {}

  // Answers the page first, then ends the program (restart: after before_relaunch and the start
  // of the new instance; when either fails the call is rejected and the program keeps running).
  void register_commands(CommandPipeline& pipeline) const;

 private:
  ProcessControl control_;
};

}  // namespace platform
