#include "shell/app.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/core/log.hpp"
#include "platform/runtime/process.hpp"
#include "platform/runtime/program_end.hpp"
#include "shell/web_storage.hpp"

namespace shell {

using platform::make_error;
using platform::Status;

// ---------------------------------------------------------------------------------------------
// Services

Status LifecycleServices::default_spawn(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return {};
  } catch (const std::system_error& e) {
    return make_error(std::string("failed to spawn thread: ") + e.what());
  }
}

Status LifecycleServices::default_start_detached(const std::string& program, const std::vector<std::string>& args,
                                                 const std::optional<std::filesystem::path>& cwd) {
  // The shared spawner: no inherited descriptors, a process group of its own, reaped in the
  // background; output discarded, input inherited, nothing waits for it.
  platform::proc::ProcessCommand command{program, args};
  command.working_dir = cwd;
  if (auto st = platform::proc::start_detached(*platform::proc::posix_launcher(), command); !st.ok()) {
    return make_error("cannot start " + program + ": " + st.error_text());
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Hooks

Status setup_app(const std::shared_ptr<platform::AppHandle>& app, const LifecycleServices& services) {
  services.tell_page_of_end(app);
  services.cleanup_old_files();

  if (Status st = services.spawn(services.launch_ollama); !st.ok()) return st;
  {
    auto handle = app;
    auto start = services.start_sidecar_on_launch;
    if (Status st = services.spawn([start, handle] { start(handle); }); !st.ok()) return st;
  }

  for (const char* label : {"splashscreen", "main"}) {
    if (!app->has_window(label)) return make_error(std::string("window \"") + label + "\" not found");
  }
  platform::WindowHandle splash(app, "splashscreen");
  platform::WindowHandle main(app, "main");

  if (!services.find_backend_exe()) {
    if (Status st = services.spawn(services.launch_tts_server); !st.ok()) return st;
  }

  auto sleep_for = services.sleep_for;
  return services.spawn([main, splash, sleep_for] { show_main_after_splash(main, splash, sleep_for); });
}

void show_main_after_splash(const platform::WindowHandle& main, const platform::WindowHandle& splash,
                            const std::function<void(std::chrono::nanoseconds)>& sleep_for) {
  sleep_for(kSplashDuration);
  // A splash closed early has nothing left to wait for.
  if (!splash.wait_page_loaded(kSplashLoadBound - kSplashDuration) && splash.exists()) {
    platform::log::line("The splash page has not finished loading in time; showing the main window");
  }
  if (Status st = main.show(); !st.ok()) {
    platform::log::linef("Failed to show main window: {}", st.error_text());
    return;
  }
  if (Status st = splash.close(); !st.ok()) {
    platform::log::linef("Failed to close splashscreen: {}", st.error_text());
  }
}

void on_window_event(std::string_view label, const platform::WindowEvent& event, const LifecycleServices& services) {
  if (event.kind != platform::WindowEvent::Kind::Destroyed || label != "main") return;
  // The speech server's stop first (a program of its own that outlives this one), then the end.
  if (!services.find_backend_exe()) {
    // The stop runs the server's module too: not from a folder someone else may change.
    if (auto python = services.find_python(); python.ok()) {
      if (auto folder = services.speech_server_folder(); folder.ok()) {
        (void)services.start_detached(*python, {"-m", "audio.tts_server", "stop"}, *folder);
      }
    }
    services.stop_wsl_tts_server();
  }
  services.end_program();
}

void on_run_event(platform::AppHandle& app, platform::RunEvent& event) {
  if (event.kind() != platform::RunEvent::Kind::ExitRequested) return;
  if (!app.has_window("main")) return;
  event.prevent_exit();  // a restart goes ahead all the same
  (void)app.emit("app-exit-requested", nullptr);
}

// ---------------------------------------------------------------------------------------------
// Configuration thread

namespace {

struct ContextThread {
  std::function<platform::Context()> body;
  std::optional<platform::Context> result;
  std::string failure;
};

void* context_thread_main(void* arg) {
  auto* t = static_cast<ContextThread*>(arg);
  try {
    t->result = t->body();
  } catch (const std::exception& e) {
    t->failure = e.what();
  } catch (...) {
    t->failure = "unknown error";
  }
  return nullptr;
}

}  // namespace

platform::Result<platform::Context> build_context_on_thread(std::function<platform::Context()> body) {
  ContextThread t{std::move(body), std::nullopt, {}};
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    return make_error(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  }
  int rc = pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &context_thread_main, &t);
  pthread_attr_destroy(&attr);
  if (rc != 0) return make_error(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "create-context");
  pthread_join(thread, nullptr);
  if (!t.result) return make_error("the generated context failed during its creation: " + t.failure);
  return std::move(*t.result);
}

// ---------------------------------------------------------------------------------------------
// run

namespace {

// Reports, from every page, its address, title, the screen it shows (its data-screen marker), the
// start of its text, its load state and whether it is visible, whenever one of them changes: as
// soon as the document is parsed, at its load, in the first frame after a change of the document
// or of its visibility, and polled every 200 ms (a page that lives only briefly, such as the
// splash on a busy machine, is still on record; a hidden page draws no frames). A page without the
// bridge (one that runs no script of its own) posts its report on the page channel itself.
constexpr const char* kPageProbeScript = R"((function (bridge, channel) {
  if (window.top !== window) return;
  let last = '';
  let frame = 0;
  let posted = 0;
  const send = (state) => {
    const v = window[bridge];
    if (v) return v.invoke('__velms_page_probe', state).catch(() => {});
    const c = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[channel];
    if (!c) return;
    const replied = c.postMessage(JSON.stringify({ id: 4000000000 + ++posted, cmd: '__velms_page_probe', args: state }));
    if (replied && replied.catch) replied.catch(() => {});
  };
  const report = () => {
    if (!document.body) return;
    const screen = document.querySelector('[data-screen]');
    const state = {
      href: location.href,
      title: document.title,
      screen: screen ? screen.getAttribute('data-screen') : null,
      text: (document.body.innerText || '').slice(0, 400),
      ready: document.readyState,
      visible: document.visibilityState === 'visible',
    };
    const text = JSON.stringify(state);
    if (text === last) return;
    last = text;
    send(state);
  };
  const inNextFrame = () => {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      report();
    });
  };
  document.addEventListener('DOMContentLoaded', () => {
    report();
    new MutationObserver(inNextFrame).observe(document.documentElement, { childList: true, subtree: true, characterData: true });
  });
  window.addEventListener('load', report);
  document.addEventListener('visibilitychange', inNextFrame);
  setInterval(report, 200);
}))";

}  // namespace

platform::CommandHandler with_page_probe(platform::AppBuilder& builder, const std::string& file,
                                         platform::CommandHandler next) {
  // Only into pages that run scripts of their own, as every injected script, unless a test asks
  // for every page (the splash too).
  const char* every = std::getenv(kPageProbeEveryPageVariable);
  const auto names = config::page_names();
  builder.add_user_script(std::string(kPageProbeScript) + "(" + nlohmann::json(names.bridge).dump() + "," +
                              nlohmann::json(names.channel).dump() + ");",
                          every && std::string(every) == "1" ? platform::UserScriptScope::every_page
                                                             : platform::UserScriptScope::scripted_pages);
  auto out = std::make_shared<std::mutex>();
  return [file, out, next = std::move(next)](platform::Invocation&& call) {
    if (call.command != "__velms_page_probe") return next ? next(std::move(call)) : false;
    {
      std::lock_guard lock(*out);
      if (FILE* f = std::fopen(file.c_str(), "a")) {
        // With the time the report arrived (the monotonic clock, in nanoseconds).
        nlohmann::json state = call.body;
        if (state.is_object()) state["at_ns"] = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::string line = call.window + "\t" + state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
      }
    }
    call.resolver.resolve(nullptr);
    return true;
  };
}

void record_first_page_loads(const platform::AppPtr& app, const std::string& file) {
  auto out = std::make_shared<std::mutex>();
  for (const std::string& label : app->window_labels()) {
    try {
      std::thread([app, label, file, out] {
        if (!app->wait_page_loaded(label, std::chrono::seconds(60))) return;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        std::lock_guard lock(*out);
        if (FILE* f = std::fopen(file.c_str(), "a")) {
          const std::string line = label + "\t" + std::to_string(now) + "\n";
          std::fwrite(line.data(), 1, line.size(), f);
          std::fclose(f);
        }
      }).detach();
    } catch (const std::system_error&) {
      return;  // a test switch: nothing to report without a thread
    }
  }
}

platform::RunOutcome run(RunOptions options) {
  constexpr platform::RunOutcome kFatal{101};
  platform::AppBuilder builder;
  builder.page_names(config::page_names());
  for (auto& plugin : framework_plugins(std::move(options.framework))) builder.plugin(std::move(plugin));

  auto services = std::make_shared<LifecycleServices>(std::move(options.services));
  platform::CommandHandler handler = std::move(options.command_handler);
  // Test switch, off unless the variable names a file: every page reports what it shows, and the
  // engine's first page loads are recorded beside.
  std::string page_loads;
  if (const char* probe = std::getenv(kPageProbeVariable); probe && *probe) {
    handler = with_page_probe(builder, probe, std::move(handler));
    page_loads = std::string(probe) + ".loads";
  }
  for (auto& script : options.page_scripts) builder.add_user_script(std::move(script));
  builder.invoke_handler(std::move(handler));
  builder.setup([services, page_loads](const platform::AppPtr& app) {
    Status st = setup_app(app, *services);
    if (st.ok() && !page_loads.empty()) record_first_page_loads(app, page_loads);
    return st;
  });
  builder.on_window_event([services](const platform::AppPtr&, std::string_view label, const platform::WindowEvent& e) {
    on_window_event(label, e, *services);
  });

  // The embedded interface tables that the configuration takes over.
  const platform::EmbeddedTables* tables = options.tables ? options.tables : &config::embedded_tables();
  auto build = options.build_context;
  auto ctx = build_context_on_thread([build, tables] { return build(tables); });
  if (!ctx.ok()) {
    platform::log::line(ctx.error_text());
    return kFatal;
  }

  // A disk too full for the web engine's storage: the run keeps it in memory and the page says so.
  StartStorage storage = storage_for_start(ctx.value().config.identifier);
  if (!storage.page_script.empty()) builder.add_user_script(std::move(storage.page_script));
  builder.web_data(std::move(storage.web_data));

  builder.adapter(std::move(options.adapter));
  auto app = builder.build(std::move(ctx).value());
  if (!app.ok()) {
    platform::log::line("error while building the application: " + app.error_text());
    return kFatal;
  }
  return app.value()->run([](const platform::AppPtr& handle, platform::RunEvent& e) { on_run_event(*handle, e); });
}

namespace {
int g_signal_pipe[2] = {-1, -1};
volatile sig_atomic_t g_stopping = 0;

void on_end_signal(int sig) {
  // A later signal (a session's end may send SIGTERM and SIGHUP, an impatient terminal a second
  // interrupt) joins the end under way: the wait for the running writes has its own bound.
  if (g_stopping) return;
  g_stopping = 1;
  const unsigned char b = static_cast<unsigned char>(sig);
  const int saved = errno;
  (void)!::write(g_signal_pipe[1], &b, 1);
  errno = saved;
}
}  // namespace

void stop_on_signals(std::function<void(int signal)> end) {
  if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) {
    platform::log::linef("[SHELL] no signal pipe: {}", std::strerror(errno));
    return;
  }
  try {
    std::thread([end = std::move(end)] {
      unsigned char b = 0;
      ssize_t n = 0;
      do {
        n = ::read(g_signal_pipe[0], &b, 1);
      } while (n < 0 && errno == EINTR);
      if (n != 1) return;
      const int sig = b;
      platform::log::linef("[SHELL] Ending on signal {}", sig);
      try {
        if (end) end(sig);
      } catch (const std::exception& e) {
        platform::log::linef("[SHELL] ending failed: {}", e.what());
      }
      platform::end_process(128 + sig, sig);
    }).detach();
  } catch (const std::system_error& e) {
    platform::log::linef("[SHELL] no signal thread: {}", e.what());
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace shell
