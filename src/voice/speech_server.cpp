#include "voice/speech_server.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/core/log.hpp"
#include "platform/runtime/process.hpp"

namespace voice {

platform::Result<std::filesystem::path> speech_server_folder(const bridge::Host& host) {
  // The server's module lives beside the backend's script: only the folder of a script the search
  // found and judged may be run from, never one where a script was only looked for.
  const bridge::ScriptSearch search = bridge::find_bridge_script(host);
  if (!search.script) {
    return platform::make_error(fmt::format("not run from {}, since {}", bridge::display_path(search.folder),
                                            bridge::missing_script_text(search)));
  }
  const std::filesystem::path folder = search.script->parent_path();
  if (auto refusal = bridge::module_refusal(host, folder, kSpeechServerModule)) {
    return platform::make_error(fmt::format("not run from {}, since {}", bridge::display_path(folder), *refusal));
  }
  return folder;
}

void launch_tts_server(const bridge::Host& host) {
  auto python = bridge::find_python(host);
  if (!python) return;
  auto folder = speech_server_folder(host);
  if (!folder) {
    platform::log::linef("Failed to start TTS server: {}", folder.error_text());
    return;
  }
  auto environment = bridge::interpreter_environment(host);
  if (!environment) {
    platform::log::linef("Failed to start TTS server: {}", environment.error_text());
    return;
  }
  platform::proc::ProcessCommand command{*python, {"-m", std::string(kSpeechServerModule), "start"}};
  command.working_dir = *folder;
  command.env = std::move(*environment);
  if (auto st = platform::proc::start_detached(*host.launcher, command); !st.ok()) {
    platform::log::linef("Failed to start TTS server: {}", st.error_text());
  }
}

}  // namespace voice
