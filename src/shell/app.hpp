#pragma once
// The program's start-up routine and its three hooks.
//
// run(): registers the framework plugins (opener, process, dialog, fs, shell, updater), installs
// the command handler, setup_app and on_window_event, builds the configuration on a thread with
// an 8 MiB stack, builds the application and runs its event loop with on_run_event. Every fatal
// start-up failure writes one line to standard error and ends with exit code 101.
//
// The hooks reach other subsystems only through LifecycleServices; each member's default does
// nothing (or finds nothing) until its subsystem fills it in.

#include <chrono>
#include <thread>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/context.hpp"
#include "platform/core/app.hpp"
#include "platform/core/ipc.hpp"
#include "platform/core/result.hpp"
#include "shell/framework.hpp"

namespace shell {

// The event that tells the page the program's end has begun (payload null): a write that the end
// would wait for is refused from then on, and the screens stop offering one.
inline constexpr std::string_view kExitBegunEvent = "app-exit-begun";

struct LifecycleServices {
  // Removes what a previous backend update left beside the program (updates subsystem).
  std::function<void()> cleanup_old_files = [] {};
  // Starts the local model server when it is not running (models subsystem). Thread body.
  std::function<void()> launch_ollama = [] {};
  // Starts the persistent backend (bridge subsystem). Thread body.
  std::function<void(std::shared_ptr<platform::AppHandle>)> start_sidecar_on_launch = [](auto) {};
  // Starts the local speech server (voice subsystem). Thread body.
  std::function<void()> launch_tts_server = [] {};
  // The packaged backend's path, or none when the backend runs from its Python sources.
  std::function<std::optional<std::filesystem::path>()> find_backend_exe = [] {
    return std::optional<std::filesystem::path>{};
  };
  // The main window gone: the program ends by its one road out (the backend owner's
  // end_program: the running writes waited for, the backend's shutdown, the process's end).
  std::function<void()> end_program = [] {};
  // The Python interpreter's program name, or an error text.
  std::function<platform::Result<std::string>()> find_python = []() -> platform::Result<std::string> {
    return platform::make_error("no Python interpreter found");
  };
  // The folder the speech server's module may be run from (the backend's working folder, when no
  // one else may change what the interpreter imports there), or why it may not.
  std::function<platform::Result<std::filesystem::path>()> speech_server_folder =
      []() -> platform::Result<std::filesystem::path> { return std::filesystem::path("."); };
  // Stops the speech server inside WSL, where the platform has one (nothing on Linux).
  std::function<void()> stop_wsl_tts_server = [] {};
  // Has the page told, by kExitBegunEvent to every window, once the program's end has begun (the
  // program's own: platform::on_program_end). Runs first thing at setup.
  std::function<void(const std::shared_ptr<platform::AppHandle>&)> tell_page_of_end = [](const auto&) {};
  // Starts a program without waiting for it: output discarded, input inherited.
  std::function<platform::Status(const std::string& program, const std::vector<std::string>& args,
                                 const std::optional<std::filesystem::path>& cwd)>
      start_detached = default_start_detached;

  // Starts a detached thread with the default stack; an error when it cannot be started.
  std::function<platform::Status(std::function<void()>)> spawn = default_spawn;
  std::function<void(std::chrono::nanoseconds)> sleep_for = [](std::chrono::nanoseconds d) {
    std::this_thread::sleep_for(d);
  };

  static platform::Status default_spawn(std::function<void()> body);
  static platform::Status default_start_detached(const std::string& program, const std::vector<std::string>& args,
                                                 const std::optional<std::filesystem::path>& cwd);
};

// How long the splash window stays at least before "main" replaces it.
inline constexpr std::chrono::nanoseconds kSplashDuration =
    std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000);
// The longest the switch waits, from its start, for the splash page to finish loading: a splash
// page that never loads does not keep "main" hidden. On two cores that other work keeps busy the
// splash page has taken more than 10 s to load; "main" loads its own page only once the splash's
// is over, so a shorter bound only trades the splash's picture for an empty window.
inline constexpr std::chrono::nanoseconds kSplashLoadBound = std::chrono::seconds(30);

// The setup hook: runs once, on the main thread, after the configured windows exist.
platform::Status setup_app(const std::shared_ptr<platform::AppHandle>& app, const LifecycleServices& services);

// The splash switch (thread body): waits kSplashDuration and until the splash page has finished
// loading (at most kSplashLoadBound in all), shows "main", then closes "splashscreen". On a busy
// machine the splash is thus seen with its content, never as an empty window that vanishes.
void show_main_after_splash(const platform::WindowHandle& main, const platform::WindowHandle& splash,
                            const std::function<void(std::chrono::nanoseconds)>& sleep_for);

// The window-event hook: acts only on the destruction of "main". It stops the backend; without a
// packaged backend it then starts the interpreter's "-m audio.tts_server stop" in
// speech_server_folder (skipped, silently, without an interpreter or such a folder) and stops the
// speech server inside WSL.
void on_window_event(std::string_view label, const platform::WindowEvent& event, const LifecycleServices& services);

// The run-event hook: an exit request while "main" exists is cancelled and announced as
// "app-exit-requested" (payload null) to every window.
void on_run_event(platform::AppHandle& app, platform::RunEvent& event);

// Runs body on a new thread with an 8 MiB stack and waits for it. Errors: the thread could not
// be created ("unable to create thread with 8MiB stack: ...") or body did not return normally.
// The error text tells which: it begins with "unable to create thread" for the former.
platform::Result<platform::Context> build_context_on_thread(std::function<platform::Context()> body);

inline constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;

struct RunOptions {
  LifecycleServices services;
  platform::AdapterFactory adapter;
  std::function<platform::Context(const platform::EmbeddedTables*)> build_context = config::run_build_context;
  // The interface files handed to build_context; null: the program's own (config::embedded_tables()).
  const platform::EmbeddedTables* tables = nullptr;
  // The program's command handler. For now it serves no name: every call is "not found".
  platform::CommandHandler command_handler = [](platform::Invocation&&) { return false; };
  // Native dialogs and process exit for the framework plugins.
  FrameworkSeams framework;
  // Page scripts run in every page that runs scripts of its own (the development program's stored
  // demo settings).
  std::vector<std::string> page_scripts;
};


// Test switch: when this variable names a file, every page (that runs scripts of its own; with
// the variable below, every page) appends a line "<window>\t<JSON>"
// (href, title, screen, text, load state, visibility, and the arrival time "at_ns" on the monotonic
// clock) to it whenever what it shows changes. Unset: nothing of it exists.
inline constexpr const char* kPageProbeVariable = "VELMS_TEST_PAGE_PROBE";
// "1": the page probe goes into pages that run no script of their own too (the splash).
inline constexpr const char* kPageProbeEveryPageVariable = "VELMS_TEST_PAGE_PROBE_EVERY_PAGE";
// Adds the probe's page script to the builder and answers its reports before `next`.
platform::CommandHandler with_page_probe(platform::AppBuilder& builder, const std::string& file,
                                         platform::CommandHandler next);
// Beside the probe: the file "<file>.loads" gets a line "<window>\t<monotonic clock, ns>" when the
// engine reports a window's first page loaded (each window of the app at this call).
void record_first_page_loads(const platform::AppPtr& app, const std::string& file);

// The whole application run. Returns how the loop ended; 101 for every fatal start-up failure
// (already written to standard error).
platform::RunOutcome run(RunOptions options);

// SIGTERM, SIGINT and SIGHUP end the program by its one road out: `end` runs once, with the
// first signal, on a thread of its own (it waits for the running writes, bounded, stops the
// backend, and ends the process by that signal). A later signal joins that end and never cuts it
// short. Call once, early in main.
void stop_on_signals(std::function<void(int signal)> end);

}  // namespace shell
