#include "shell/program_services.hpp"

#include <stdexcept>
#include <utility>

#include "bridge/backend_life.hpp"
#include "bridge/location.hpp"
#include "bridge/shell_events.hpp"
#include "models/ollama.hpp"
#include "platform/runtime/process.hpp"
#include "platform/runtime/program_end.hpp"
#include "shell/commands/rows.hpp"
#include "updates/commands.hpp"
#include "voice/speech_server.hpp"

namespace shell {

LifecycleServices program_services(std::shared_ptr<bridge::BackendLife> backend) {
  LifecycleServices s;
  // The shell's own events are the shell's: the backend cannot send them to a page.
  bridge::set_shell_event_names(shell_only_event_names());
  if (!backend) throw std::invalid_argument("the program's services need the backend's owner");
  // The backend's start at launch, which judges a new version on trial and puts the kept one back
  // after its second failure in a row.
  s.start_sidecar_on_launch = [backend](std::shared_ptr<platform::AppHandle> app) { updates::start_backend_at_launch(backend, app); };
  // The main window gone: the program ends by its one road out, with code 0.
  s.end_program = [backend] { backend->end_program(bridge::EndRoad{}); };
  s.tell_page_of_end = [](const std::shared_ptr<platform::AppHandle>& app) {
    platform::on_program_end([weak = std::weak_ptr<platform::AppHandle>(app)] {
      if (auto handle = weak.lock()) (void)handle->emit(kExitBegunEvent, nullptr);
    });
  };
  s.find_backend_exe = [] { return bridge::find_backend_exe(); };
  s.find_python = [] { return bridge::find_python(); };
  s.speech_server_folder = [] { return voice::speech_server_folder(bridge::current_host()); };
  // The local model server: started at program start when nothing answers on its port.
  s.launch_ollama = [] { models::launch_ollama(); };
  // The local speech server, when the backend runs from its sources.
  s.launch_tts_server = [] { voice::launch_tts_server(bridge::current_host()); };
  s.stop_wsl_tts_server = [] { voice::stop_wsl_tts_server(bridge::current_host()); };
  // Its one use runs the interpreter (the speech server's stop): with the interpreter's environment.
  s.start_detached = [](const std::string& program, const std::vector<std::string>& args,
                        const std::optional<std::filesystem::path>& cwd) -> platform::Status {
    auto environment = bridge::interpreter_environment(bridge::current_host());
    if (!environment) return platform::make_error("cannot start " + program + ": " + environment.error_text());
    platform::proc::ProcessCommand command{program, args};
    command.working_dir = cwd;
    command.env = std::move(*environment);
    if (auto st = platform::proc::start_detached(*bridge::current_host().launcher, command); !st.ok()) {
      return platform::make_error("cannot start " + program + ": " + st.error_text());
    }
    return {};
  };
  return s;
}

}  // namespace shell
