#pragma once
// The process plugin: "plugin:process|exit" and "plugin:process|restart".

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/serving/pipeline.hpp"

namespace platform {

struct ProcessControl {
  std::function<void(int code)> exit;  // ends the program with this code
  // The whole restart, through the program's own road out: it ends the program and starts the
  // new instance as the end's last step. Calls `answer` once (on any thread): with an error when
  // the program is not restarted, with success once the new instance has started. Empty: the
  // page has no restart.
  std::function<void(const std::shared_ptr<AppHandle>& app, std::function<void(Status)> answer)> restart;
};

// The program's files, as the application's configuration names them (the framework knows none):
// the program file in the program folder, and the backend package's executable relative to it,
// whose presence marks a packaged installation.
struct ProgramFiles {
  std::string program_file;        // "velms"
  std::string backend_executable;  // "velms-backend/velms-backend"
};

// Starts the program again with this process's arguments, detached from it. In a packaged
// installation (the backend's executable beside the program) an update replaces the program
// folder's program file and moves the running file aside, so that name holds the program to run
// now; elsewhere, or with no names, the running program's own file (/proc/self/exe).
Status relaunch_self(const ProgramFiles& files = {});
// Whether relaunch_self can start the program now: the file it would start is an executable file.
// The error is the text a failed relaunch gives.
Status relaunch_possible(const ProgramFiles& files = {});
// The file relaunch_self starts, for the running program at `running`.
std::string program_to_start(const ProgramFiles& files, const std::filesystem::path& running);

class ProcessPlugin {
 public:
  explicit ProcessPlugin(ProcessControl control) : control_(std::move(control)) {}

  // exit answers the page first, then ends the program; restart is answered as the control's
  // restart answers (given one).
  void register_commands(CommandPipeline& pipeline) const;

 private:
  ProcessControl control_;
};

}  // namespace platform
