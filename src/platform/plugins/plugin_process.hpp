#pragma once
// The process plugin: "plugin:process|exit" and "plugin:process|restart".

#include <functional>

#include "platform/serving/pipeline.hpp"

namespace platform {

struct ProcessControl {
  std::function<void(int code)> exit;  // ends the program with this code
  std::function<Status()> relaunch;    // starts a new instance of the program (before exit(0))
};

// Starts /proc/self/exe again with this process's arguments, detached from it.
Status relaunch_self();

class ProcessPlugin {
 public:
  explicit ProcessPlugin(ProcessControl control) : control_(std::move(control)) {}

  // Answers the page first, then ends the program (restart: after starting the new instance;
  // when that fails the call is rejected and the program keeps running).
  void register_commands(CommandPipeline& pipeline) const;

 private:
  ProcessControl control_;
};

}  // namespace platform
