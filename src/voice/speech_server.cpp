#include "voice/speech_server.hpp"

#include <string>
#include <vector>

#include "platform/core/log.hpp"
#include "platform/runtime/process.hpp"

namespace voice {
namespace {

platform::Status start_module(const bridge::Host& host, const std::string& python) {
  platform::proc::ProcessCommand command{python, {"-m", "audio.tts_server", "start"}};
  command.working_dir = bridge::backend_dir(host);
  return platform::proc::start_detached(*host.launcher, command);
}

}  // namespace

void launch_tts_server(const bridge::Host& host) {
  auto python = bridge::find_python(host);
  if (!python) return;
  if (auto st = start_module(host, *python); !st.ok()) {
    platform::log::linef("Failed to start TTS server: {}", st.error_text());
  }
}

}  // namespace voice
