#pragma once
// The two commands that stop the local speech server in both its forms (the backend's Python
// module and the server inside WSL), started when the main window is destroyed and no packaged
// backend exists.

#include <vector>

#include "bridge/location.hpp"
#include "bridge/process.hpp"

namespace bridge {

// What to start, in order: "<python> -m audio.tts_server stop" in backend_dir when an interpreter
// is found, then "wsl -d Ubuntu-22.04 -- pkill -f tts_server.py" when "wsl" is on PATH. Does not
// look for a packaged backend: the caller decides whether these run at all.
std::vector<proc::ProcessCommand> speech_server_stop_commands(const Host& host = current_host());

// Starts those commands detached (output discarded, input inherited, nothing waited for);
// failures to start are ignored.
void start_speech_server_stop_commands(const Host& host = current_host());

// What the window hook does when "main" is destroyed: stop_sidecar, then, only when no packaged
// backend exists, the speech-server stop commands.
void stop_backend_processes_on_exit(const Host& host = current_host());

}  // namespace bridge
