/*
 * Builds and starts the commands that end a speech server running outside the sidecar; on exit the
 * sidecar is stopped first, and the commands run only when no packaged backend is found.
 */
#include "bridge/speech_server.hpp"

#include "bridge/sidecar.hpp"

namespace bridge {

std::vector<proc::ProcessCommand> speech_server_stop_commands(const Host& host) {
  std::vector<proc::ProcessCommand> commands;
  if (auto python = find_python(host)) {
    proc::ProcessCommand c{*python, {"-m", "audio.tts_server", "stop"}};
    c.working_dir = backend_dir(host);
    commands.push_back(std::move(c));
  }
  // on_path may be unset, so it is tested before it is called.
  if (host.on_path && host.on_path("wsl")) {
    commands.push_back(proc::ProcessCommand{"wsl", {"-d", "Ubuntu-22.04", "--", "pkill", "-f", "tts_server.py"}});
  }
  return commands;
}

void start_speech_server_stop_commands(const Host& host) {
  for (const auto& c : speech_server_stop_commands(host)) (void)proc::start_detached(*host.launcher, c);
}

void stop_backend_processes_on_exit(const Host& host) {
  stop_sidecar();
  if (find_backend_exe(host)) return;
  start_speech_server_stop_commands(host);
}

}  // namespace bridge
