#pragma once
// Where the companion backend is and how to start it. Nothing is cached: every call probes the
// file system again.
//
// The backend is either the packaged executable "velms-backend", in a folder "velms-backend" beside
// the program or directly beside it, or the script "gui_bridge.py" run by a Python interpreter.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/process.hpp"
#include "platform/core/result.hpp"

namespace bridge {

// What the location functions see of the machine. The real one reads /proc/self/exe, the current
// folder and PATH and starts processes with posix_spawn; tests replace any part of it.
struct Host {
  // The running program's file; nothing when it cannot be determined.
  std::function<std::optional<std::filesystem::path>()> program_path;
  // The current working folder; nothing when it cannot be read.
  std::function<std::optional<std::filesystem::path>()> current_dir;
  // Whether a program name is found on PATH.
  std::function<bool(const std::string& name)> on_path;
  std::shared_ptr<platform::proc::ProcessLauncher> launcher;
};

// The machine as it is.
Host real_host();
// The host the bridge uses now (the real one unless a test installed another).
Host current_host();
// Installs a host (parts left empty are taken from the real one); returns the previous one.
Host set_host(Host host);

// The name of the packaged backend executable: "velms-backend".
std::string sidecar_name();

struct BackendLocation {
  std::optional<std::filesystem::path> found_path;
  std::string exe_path;                      // the program's own path; empty when unknown
  std::string exe_dir;                       // its folder; empty when unknown
  std::string sidecar_name = "velms-backend";
  std::vector<std::string> paths_checked;    // one entry per probe, in probe order
  std::optional<std::string> backend_path;   // found_path as text
  bool is_dev_mode = false;                  // always false; only reported
};

// Probes <dir>/velms-backend/velms-backend, then <dir>/velms-backend (more than 1024 bytes).
BackendLocation locate_backend(const Host& host = current_host());
std::optional<std::filesystem::path> find_backend_exe(const Host& host = current_host());

// The folder the backend runs in: the program's folder when the packaged backend exists; otherwise
// found by walking up from the current folder (a folder holding "gui_bridge.py", a folder named
// "Velms", or the parent of one named "velms-gui"), the current folder when none matches.
std::filesystem::path backend_dir(const Host& host = current_host());

// "python", "py" or "python3": the first that can be started; else "Python not found".
platform::Result<std::string> find_python(const Host& host = current_host());

struct BackendCommand {
  platform::proc::ProcessCommand command;  // no arguments, no working folder, inherited environment
  bool packaged = false;         // the executable form (true) or the Python form (false)
};
BackendCommand backend_command(const Host& host = current_host());

// The command for one run of the backend, working folder set, HF_HOME added for the packaged form,
// the script as first argument in the Python form; the caller appends the subcommand and its
// arguments. Fails with "Python bridge not found at: {}".
platform::Result<platform::proc::ProcessCommand> oneshot_command(const Host& host = current_host());

// <program folder>/models/huggingface when the program's folder is known and that path exists.
std::optional<std::filesystem::path> huggingface_home(const Host& host = current_host());

// A path as shown in texts and logs ("/" separators).
std::string display_path(const std::filesystem::path& path);

}  // namespace bridge
