// The program's entry: the command-line arguments are not read (they are only passed on when
// the program starts itself again). Compiled a second time with VELMS_DEVELOPMENT_PROGRAM for
// velms-development, which differs only in its interface and security policy.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bridge/backend_life.hpp"
#include "bridge/location.hpp"
#include "bridge/running_calls.hpp"
#include "config/context.hpp"
#include "config/updater_settings.hpp"
#include "dispatch/guards.hpp"
#include "models/ollama.hpp"
#include "platform/core/log.hpp"
#include "platform/gtk/gtk_adapter.hpp"
#include "platform/gtk/gtk_dialogs.hpp"
#include "platform/plugins/plugin_process.hpp"
#include "platform/plugins/plugin_support.hpp"
#include "shell/app.hpp"
#include "shell/commands/table.hpp"
#include "shell/program_services.hpp"
#include "shell/web_storage.hpp"
#include "updates/commands.hpp"
#include "updates/places.hpp"
#ifdef VELMS_DEVELOPMENT_PROGRAM
#include "config/development.hpp"
#endif

namespace {
// The application once set up (for the display's loss, on the main thread).
std::weak_ptr<platform::AppHandle>& running_app() {
  static std::weak_ptr<platform::AppHandle> app;
  return app;
}
}  // namespace

int main() {
  // The one owner of the backend's life: every road that stops the backend goes through it, and
  // every road out of the program is its end_program.
  bridge::BackendLifeSeams life;
  // A road may wait on the main thread, whose loop then runs no more: the replies of the calls
  // waited for are read on a thread of their own.
  life.before_waiting = [] {
    if (auto app = running_app().lock()) app->give_back_watches();
  };
  const auto backend = std::make_shared<bridge::BackendLife>(std::move(life));
  const auto end_by = [backend](int code, int signal = 0) {
    bridge::EndRoad road;
    road.code = code;
    road.signal = signal;
    backend->end_program(std::move(road));
  };
  // Ended by a signal, the program ends as on a normal exit, once the calls that must not be cut
  // off have finished (for a bounded time), then by that signal.
  shell::stop_on_signals([end_by](int signal) { end_by(128 + signal, signal); });
  try {
    shell::RunOptions options;
    options.adapter = [end_by] {
      platform::GtkAdapterOptions adapter;
      adapter.automation_variable = config::kAutomationVariable;
      // The display gone (the X server ended): the program ends as on an ending signal, once the
      // calls that must not be cut off have finished (bounded), with the toolkit's exit code.
      adapter.on_display_lost = [end_by] {
        platform::log::line("[SHELL] The display is gone: ending");
        end_by(1);
      };
      return platform::make_gtk_adapter(std::move(adapter));
    };
#ifdef VELMS_DEVELOPMENT_PROGRAM
    options.tables = &config::development_tables();
    options.build_context = config::run_development_context;
    if (const char* items = std::getenv(config::kDevelopmentStorageVariable); items && *items) {
      if (std::string script = config::development_storage_script(items); !script.empty()) {
        options.page_scripts.push_back(std::move(script));
      } else {
        std::fprintf(stderr, "%s is no JSON object of texts: ignored\n", config::kDevelopmentStorageVariable);
      }
    }
    if (const char* at = std::getenv(config::kDevelopmentOllamaVariable); at && *at) {
      if (const auto address = config::development_loopback_address(at)) {
        models::OllamaEndpoint endpoint = models::ollama_endpoint();
        endpoint.host = address->host;
        endpoint.port = address->port;
        models::set_ollama_endpoint(endpoint);
      } else {
        std::fprintf(stderr, "%s is no loopback address with a port: ignored\n", config::kDevelopmentOllamaVariable);
      }
    }
#endif

    // The bridge, the local model server and the local speech server behind the start-up hooks.
    options.services = shell::program_services(backend);
    options.services.tell_page_of_end = [tell = options.services.tell_page_of_end](const std::shared_ptr<platform::AppHandle>& app) {
      running_app() = app;
      tell(app);
    };
    // What an earlier backend update left beside the program, removed (or put back) first.
    options.services.cleanup_old_files = [] {
      (void)updates::cleanup_old_files();
      updates::remove_update_leftovers(updates::updates_dir_path());
    };

    shell::ShellSeams seams;
    seams.backend = backend;
    seams.open_url = [](const std::string& url) { return platform::open_with_system(url); };
    seams.web_data_room = [] { return shell::web_data_room(config::kIdentifier); };
    options.command_handler = shell::make_invoke_handler(seams);

    options.framework.dialogs = platform::make_gtk_dialog_backend();
    // The commands that hand a user's file to the backend take only paths picked in this run.
    auto picked = std::make_shared<shell::PickedPaths>();
    options.framework.picked_paths = picked;
    dispatch::process_user_paths().set_picked_query([picked](const std::filesystem::path& p) { return picked->contains(p); });
    // A restart (after an update too) is a road out of the program whose last step starts the new
    // instance: first the calls that must not be cut off finish, and no new one starts (the page
    // is told what is waited for); the end then sends the backend its shutdown, and a road that
    // comes meanwhile (a signal, a quit) ends the program without a new instance.
    options.framework.restart = [backend](const std::shared_ptr<platform::AppHandle>& app,
                                          std::function<void(platform::Status)> answer) {
      backend->relaunch([] { return platform::relaunch_possible(config::program_files()); },
                        [] { return platform::relaunch_self(config::program_files()); }, std::move(answer),
                        [weak = std::weak_ptr<platform::AppHandle>(app)](const std::vector<std::string>& names) {
                          if (auto handle = weak.lock()) (void)handle->emit(bridge::kStopWaitingEvent, nlohmann::json(names));
                        });
    };
    // "plugin:process|exit".
    options.framework.exit_process = [end_by](int code) { end_by(code); };

    const platform::RunOutcome outcome = shell::run(std::move(options));
    end_by(outcome.exit_code);
  } catch (const std::exception& e) {
    platform::log::line(std::string("fatal error: ") + e.what());
  } catch (...) {
    platform::log::line("fatal error");
  }
  return 101;
}
