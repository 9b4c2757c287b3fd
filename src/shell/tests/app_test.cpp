/*
 * Runs the shell's start-up, window and exit logic without a desktop. The LifecycleServices hooks
 * and the application handle are replaced by recorders that write text entries into a shared
 * Journal, so one expected list checks both which calls were made and their order. Thread bodies
 * given to the recorded spawn are stored, and a test runs them itself after checking what setup
 * did before them. The splash switch is timed on a clock owned by the fake handle. The Run tests
 * go through run() on the fake adapter and queue user actions from the launch_ollama hook; those
 * that start successfully finish by closing main.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include "platform/core/fake_adapter.hpp"
#include "platform/core/log.hpp"
#include "shell/app.hpp"

namespace shell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using platform::make_error;
using platform::Status;
using platform::WindowEvent;

struct Journal {
  std::mutex m;
  std::vector<std::string> entries;
  void add(std::string s) {
    std::lock_guard lock(m);
    entries.push_back(std::move(s));
  }
  // Hands over the entries and leaves the journal empty, so a second expectation in the same test
  // sees just what happened since the first one.
  std::vector<std::string> take() {
    std::lock_guard lock(m);
    return std::exchange(entries, {});
  }
};

// An application handle with two windows that records what is done to it.
struct FakeApp : platform::AppHandle {
  explicit FakeApp(Journal& j) : journal(j) {}
  Journal& journal;
  // A test erases a label to play a missing or closed window.
  std::set<std::string> windows = {"splashscreen", "main"};
  // Each flag turns one call into an error. The call is journaled first, so a failed attempt still
  // shows in the expected order.
  bool fail_show = false, fail_close = false, fail_emit = false;

  bool has_window(std::string_view label) const override { return windows.count(std::string(label)) > 0; }
  void request_exit(int code) override { journal.add("request_exit:" + std::to_string(code)); }
  // A null payload is dumped as "null", which is why an exit announcement reads
  // "emit:app-exit-requested:null".
  Status emit(std::string_view event, const platform::json& payload) override {
    journal.add("emit:" + std::string(event) + ":" + payload.dump());
    return fail_emit ? Status(make_error("no windows")) : Status{};
  }
  Status emit_to(std::string_view w, std::string_view event, const platform::json&) override {
    journal.add("emit_to:" + std::string(w) + ":" + std::string(event));
    return {};
  }
  Status show_window(std::string_view label) override {
    journal.add("show:" + std::string(label));
    // Stamped even when the call then fails, and read from the test clock, so it tells how long
    // the splash was kept before main was asked for.
    shown_at = clock;
    return fail_show ? Status(make_error("cannot show")) : Status{};
  }
  // The splash page's load on a test clock that only the switch's sleeps and waits move: it
  // finishes at this time, or never.
  std::optional<std::chrono::nanoseconds> splash_loads_at = std::chrono::nanoseconds(0);
  std::chrono::nanoseconds clock{0};
  std::optional<std::chrono::nanoseconds> shown_at;
  // Plays the wait by moving the clock. After the 1500 ms splash time, a page that loads at 4200
  // ms moves the clock to 4200 and answers true. With 28500 ms left to wait, a page due at 30001
  // ms lies past 30000, so the clock stops at 30000 and the answer is false.
  bool wait_page_loaded(std::string_view label, std::chrono::nanoseconds bound) override {
    journal.add("wait_loaded:" + std::string(label));
    if (!has_window(label)) return false;  // as the real one: no window, no wait
    if (label == "splashscreen" && splash_loads_at && *splash_loads_at <= clock + bound) {
      // max keeps the clock from running backwards for a page that loaded during the splash time:
      // at 1500 ms with a load at 0 it stays at 1500.
      clock = std::max(clock, *splash_loads_at);
      return true;
    }
    clock += bound;
    return false;
  }
  // Records the request and leaves the label in windows, so has_window still answers true
  // afterwards.
  Status close_window(std::string_view label) override {
    journal.add("close:" + std::string(label));
    return fail_close ? Status(make_error("cannot close")) : Status{};
  }
};

// Services that record every call; thread bodies are kept to be run by the test.
struct Recorded {
  Journal journal;
  std::vector<std::function<void()>> threads;
  // Empty stands for a program without a packaged backend, the case in which setup also starts the
  // speech server's thread.
  std::optional<std::filesystem::path> backend_exe;
  // An error unless the test puts a string here, so a test that wants the interpreter found has to
  // say so.
  platform::Result<std::string> python = make_error("no Python interpreter found");
  std::string speech_folder_refusal;  // empty: the speech server's folder may be run from
  bool fail_spawn_at = false;
  // The spawn to refuse, counted from 0; -1 matches no index, so every spawn is accepted.
  int spawn_fail_index = -1;

  // The hooks capture this object and read its fields when they are called, so it must outlive the
  // services made here, and a field may still be changed after this returns.
  LifecycleServices services() {
    LifecycleServices s;
    s.cleanup_old_files = [this] { journal.add("cleanup_old_files"); };
    s.launch_ollama = [this] { journal.add("launch_ollama"); };
    s.start_sidecar_on_launch = [this](std::shared_ptr<platform::AppHandle> app) {
      journal.add(std::string("start_sidecar_on_launch:") + (app ? "handle" : "null"));
    };
    s.launch_tts_server = [this] { journal.add("launch_tts_server"); };
    s.find_backend_exe = [this] {
      journal.add("find_backend_exe");
      return backend_exe;
    };
    s.end_program = [this] { journal.add("end_program"); };
    s.stop_wsl_tts_server = [this] { journal.add("stop_wsl_tts_server"); };
    s.find_python = [this] {
      journal.add("find_python");
      return python;
    };
    s.speech_server_folder = [this]() -> platform::Result<std::filesystem::path> {
      if (!speech_folder_refusal.empty()) return make_error(speech_folder_refusal);
      return std::filesystem::path("/opt/velms/backend");
    };
    // Flattens the start into one entry: program, arguments, then the working folder after "@", or
    // "@-" when none was given. The stop of the speech server becomes "start:python -m
    // audio.tts_server stop @/opt/velms/backend".
    s.start_detached = [this](const std::string& program, const std::vector<std::string>& args,
                              const std::optional<std::filesystem::path>& cwd) -> Status {
      std::string line = "start:" + program;
      for (const auto& a : args) line += " " + a;
      line += cwd ? " @" + cwd->string() : " @-";
      journal.add(line);
      return make_error("not on this machine");  // failures are ignored
    };
    s.spawn = [this](std::function<void()> body) -> Status {
      // The index is the number of bodies accepted so far. With spawn_fail_index 2, two bodies are
      // stored and the third is refused; as a refusal stores nothing, the count stays at 2 and
      // later spawns would be refused too.
      const int index = static_cast<int>(threads.size());
      journal.add("spawn");
      if (index == spawn_fail_index) return make_error("failed to spawn thread: Resource temporarily unavailable");
      threads.push_back(std::move(body));
      return {};
    };
    // Returns at once and writes the duration in nanoseconds, so the 1500 ms of the splash appear
    // as "sleep:1500000000". The fake handle's clock does not move here.
    s.sleep_for = [this](std::chrono::nanoseconds d) { journal.add("sleep:" + std::to_string(d.count())); };
    return s;
  }
};

TEST(SetupApp, RunsItsStepsInOrderAndStartsFourThreads) {
  Recorded r;
  auto app = std::make_shared<FakeApp>(r.journal);
  ASSERT_TRUE(setup_app(app, r.services()).ok());
  // Checked before a single body has run: the old files are cleaned up by setup itself, while the
  // model server, the backend and the splash switch are merely handed to threads. The backend
  // lookup sits between the second and third spawn because its result decides whether the speech
  // server gets a thread.
  EXPECT_THAT(r.journal.take(), ElementsAre("cleanup_old_files", "spawn", "spawn", "find_backend_exe", "spawn", "spawn"));
  ASSERT_EQ(r.threads.size(), 4u);
  // Running the bodies one after another in the order of their spawns makes the journal
  // predictable, which real threads would not.
  for (auto& t : r.threads) t();
  EXPECT_THAT(r.journal.take(),
              ElementsAre("launch_ollama", "start_sidecar_on_launch:handle", "launch_tts_server", "sleep:1500000000",
                          "wait_loaded:splashscreen", "show:main", "close:splashscreen"));
}

// The found executable takes away just the speech server's thread: three bodies instead of four,
// with the splash switch still the last.
TEST(SetupApp, WithAPackagedBackendNoSpeechServerIsStarted) {
  Recorded r;
  r.backend_exe = "/opt/velms/velms-backend";
  auto app = std::make_shared<FakeApp>(r.journal);
  ASSERT_TRUE(setup_app(app, r.services()).ok());
  EXPECT_THAT(r.journal.take(), ElementsAre("cleanup_old_files", "spawn", "spawn", "find_backend_exe", "spawn"));
  ASSERT_EQ(r.threads.size(), 3u);
  for (auto& t : r.threads) t();
  EXPECT_THAT(r.journal.take(), ElementsAre("launch_ollama", "start_sidecar_on_launch:handle", "sleep:1500000000",
                                            "wait_loaded:splashscreen", "show:main", "close:splashscreen"));
}

TEST(SetupApp, AMissingWindowOrAThreadThatCannotStartFailsIt) {
  for (const char* missing : {"splashscreen", "main"}) {
    Recorded r;
    auto app = std::make_shared<FakeApp>(r.journal);
    app->windows.erase(missing);
    // The error names the window that is missing, so each pass of the loop expects a different
    // text.
    Status st = setup_app(app, r.services());
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error_text(), std::string("window \"") + missing + "\" not found");
    EXPECT_EQ(r.threads.size(), 2u);  // the two threads before the lookup
  }
  // No packaged backend is set, so setup has four spawns and the indexes 0 to 3 refuse each of
  // them in turn. The bodies accepted before the refusal remain, hence exactly index of them.
  for (int index = 0; index < 4; ++index) {
    Recorded r;
    r.spawn_fail_index = index;
    auto app = std::make_shared<FakeApp>(r.journal);
    Status st = setup_app(app, r.services());
    ASSERT_FALSE(st.ok()) << index;
    EXPECT_THAT(st.error_text(), HasSubstr("failed to spawn thread")) << index;
    EXPECT_EQ(r.threads.size(), static_cast<std::size_t>(index));
  }
}

// Collects log lines for as long as it lives. The sink points at this object, so the destructor
// has to remove it before lines is destroyed. Two captures must not overlap, since the end of
// either removes whichever sink is set; the tests keep them in separate scopes for that reason.
struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    platform::log::set_sink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogCapture() { platform::log::set_sink({}); }
};

// Main comes once the splash has had its time and its page has loaded, whichever is later, and
// at the bound when the page never finishes: a splash that cannot load keeps nothing hidden.
TEST(SplashSwitch, MainComesAfterTheSplashTimeAndItsPageLoadAtMostAtTheBound) {
  using std::chrono::milliseconds;
  const std::string late = "The splash page has not finished loading in time; showing the main window";
  struct Case {
    std::optional<std::chrono::nanoseconds> loads_at;
    std::chrono::nanoseconds shown_at;
    bool logged;
  };
  // The rows sit on both sides of the two limits. A load at 1500 ms falls exactly on the end of
  // the splash time and costs no extra wait; one at 30000 ms still counts as in time, and one at
  // 30001 ms does not. The bound runs from the start of the splash, not from the end of its 1500
  // ms, or the late rows would show main at 31500.
  const std::vector<Case> cases = {
      {milliseconds(0), milliseconds(1500), false},      // loaded before the splash time ends
      {milliseconds(1500), milliseconds(1500), false},
      {milliseconds(4200), milliseconds(4200), false},   // a slow page keeps the splash until it is there
      {milliseconds(12000), milliseconds(12000), false},  // a loaded machine's page
      {milliseconds(30000), milliseconds(30000), false},
      {milliseconds(30001), milliseconds(30000), true},  // past the bound
      {std::nullopt, milliseconds(30000), true},         // never loads
  };
  for (const auto& c : cases) {
    LogCapture logs;
    Journal j;
    auto app = std::make_shared<FakeApp>(j);
    app->splash_loads_at = c.loads_at;
    // The sleep moves the same clock as the page wait, so shown_at is the sum of both. For the
    // 12000 ms row the sleep brings it to 1500 and the wait to 12000.
    show_main_after_splash({app, "main"}, {app, "splashscreen"}, [&](std::chrono::nanoseconds d) {
      j.add("sleep:" + std::to_string(d.count()));
      app->clock += d;
    });
    const auto at = c.loads_at ? std::to_string(c.loads_at->count()) : "never";
    EXPECT_THAT(j.take(), ElementsAre("sleep:1500000000", "wait_loaded:splashscreen", "show:main", "close:splashscreen"))
        << at;
    EXPECT_EQ(app->shown_at, c.shown_at) << at;
    EXPECT_EQ(logs.lines, c.logged ? std::vector<std::string>{late} : std::vector<std::string>{}) << at;
  }
  // The times in the table are built on this value, so a changed bound has to be changed there as
  // well.
  EXPECT_EQ(kSplashLoadBound, std::chrono::seconds(30));

  // A splash the user closed early: main comes without a word about the page.
  LogCapture logs;
  Journal j;
  auto app = std::make_shared<FakeApp>(j);
  app->windows.erase("splashscreen");
  app->splash_loads_at = std::nullopt;
  // The wait answers false here just as it does on a timeout, so the empty log shows that the
  // switch tells a missing window from a slow page.
  show_main_after_splash({app, "main"}, {app, "splashscreen"}, [](auto) {});
  EXPECT_THAT(j.take(), ElementsAre("wait_loaded:splashscreen", "show:main", "close:splashscreen"));
  EXPECT_TRUE(logs.lines.empty());
}

TEST(SplashSwitch, ShowFailureLeavesTheSplashAndCloseFailureIsOnlyLogged) {
  {
    LogCapture logs;
    Journal j;
    auto app = std::make_shared<FakeApp>(j);
    app->fail_show = true;
    show_main_after_splash({app, "main"}, {app, "splashscreen"}, [](auto) {});
    // No close entry: with main not shown, closing the splash would leave the user without a
    // window.
    EXPECT_THAT(j.take(), ElementsAre("wait_loaded:splashscreen", "show:main"));
    EXPECT_THAT(logs.lines, ElementsAre("Failed to show main window: cannot show"));
  }
  {
    LogCapture logs;
    Journal j;
    auto app = std::make_shared<FakeApp>(j);
    app->fail_close = true;
    show_main_after_splash({app, "main"}, {app, "splashscreen"}, [](auto) {});
    // Main is already shown by the time the close fails, so the failure costs no more than a log
    // line.
    EXPECT_THAT(j.take(), ElementsAre("wait_loaded:splashscreen", "show:main", "close:splashscreen"));
    EXPECT_THAT(logs.lines, ElementsAre("Failed to close splashscreen: cannot close"));
  }
  EXPECT_EQ(kSplashDuration, std::chrono::milliseconds(1500));
}

TEST(OnWindowEvent, ActsOnlyOnTheDestructionOfMain) {
  const std::string python_stop = "start:python -m audio.tts_server stop @/opt/velms/backend";
  const std::string wsl_stop = "stop_wsl_tts_server";
  // packaged sets backend_exe and python makes the interpreter lookup succeed. folder_refused
  // makes the speech server's folder an error, which drops the interpreter's stop while the WSL
  // stop and the program's end still follow.
  struct Case {
    const char* label;
    WindowEvent::Kind kind;
    bool packaged;
    bool python;
    std::vector<std::string> expected;
    bool folder_refused = false;
  };
  // An empty list means that not even the backend lookup was made. "mainx" and "Main" show that
  // the label is compared whole and with its case.
  const std::vector<Case> cases = {
      {"splashscreen", WindowEvent::Kind::Destroyed, false, true, {}},
      {"visualizer", WindowEvent::Kind::Destroyed, false, true, {}},
      {"main", WindowEvent::Kind::CloseRequested, false, true, {}},
      {"main", WindowEvent::Kind::Focused, false, true, {}},
      {"mainx", WindowEvent::Kind::Destroyed, false, true, {}},
      {"Main", WindowEvent::Kind::Destroyed, false, true, {}},
      // The speech server's stop (a program that outlives this one) comes before the end.
      {"main", WindowEvent::Kind::Destroyed, true, true, {"find_backend_exe", "end_program"}},
      {"main", WindowEvent::Kind::Destroyed, false, true,
       {"find_backend_exe", "find_python", python_stop, wsl_stop, "end_program"}},
      {"main", WindowEvent::Kind::Destroyed, false, false, {"find_backend_exe", "find_python", wsl_stop, "end_program"}},
      // The stop runs the module as well: not from a folder that someone else may change.
      {"main", WindowEvent::Kind::Destroyed, false, true, {"find_backend_exe", "find_python", wsl_stop, "end_program"},
       true},
  };
  for (const auto& c : cases) {
    Recorded r;
    if (c.packaged) r.backend_exe = "/opt/velms/velms-backend";
    if (c.python) r.python = std::string("python");
    if (c.folder_refused) r.speech_folder_refusal = "not run from /tmp, since /tmp is writable by others";
    // The recorded start_detached answers with an error each time, so the rows that contain
    // python_stop also prove that a failed stop does not hold up the end of the program.
    on_window_event(c.label, WindowEvent{c.kind}, r.services());
    EXPECT_EQ(r.journal.take(), c.expected) << c.label;
  }
}

TEST(OnRunEvent, CancelsExitWhileMainExistsAndAnnouncesIt) {
  Journal j;
  auto app = std::make_shared<FakeApp>(j);

  auto exit = platform::RunEvent::exit_requested(0);
  on_run_event(*app, exit);
  EXPECT_TRUE(exit.exit_prevented());
  EXPECT_THAT(j.take(), ElementsAre("emit:app-exit-requested:null"));

  app->fail_emit = true;
  auto again = platform::RunEvent::exit_requested(3);
  on_run_event(*app, again);
  EXPECT_TRUE(again.exit_prevented());  // the failed emission changes nothing

  for (auto ev : {platform::RunEvent::ready(), platform::RunEvent::exit(),
                  platform::RunEvent::window("main", WindowEvent{WindowEvent::Kind::Destroyed})}) {
    on_run_event(*app, ev);
  }
  // Thrown away unchecked: it empties the journal so that the last expectation sees the final
  // request alone.
  j.take();

  // With main gone there is no page left to ask, so the request passes through and nothing is
  // announced.
  app->windows.erase("main");
  auto after = platform::RunEvent::exit_requested(0);
  on_run_event(*app, after);
  EXPECT_FALSE(after.exit_prevented());
  EXPECT_TRUE(j.take().empty());
}

TEST(ContextThread, RunsTheBuildOnAn8MiBStackAndReportsFailure) {
  std::size_t stack = 0;
  bool other_thread = false;
  const auto caller = pthread_self();
  // The build runs on another thread but writes to locals of this one. They may be read afterwards
  // because the call returns the finished result, so the build is over by then.
  auto ok = build_context_on_thread([&] {
    pthread_attr_t attr;
    // Reads the attributes of the running thread, so the size is what the thread really got; 8 MiB
    // is 8388608 bytes.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(pthread_self(), caller);
    return config::build_context(nullptr);
  });
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(ok->config.product_name, "Velms");

  // An exception that left the body of a std::thread would end the process, so it has to come back
  // as an error carrying the exception's text after a fixed opening.
  auto bad = build_context_on_thread([]() -> platform::Context { throw std::runtime_error("table missing"); });
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error_text(), "the generated context failed during its creation: table missing");
}

TEST(FrameworkPlugins, RegisteredInTheirFixedOrder) {
  std::vector<std::string> names;
  for (const auto& p : framework_plugins()) names.push_back(p->name());
  EXPECT_THAT(names, ElementsAre("opener", "process", "dialog", "fs", "shell", "updater"));
}

TEST(FrameworkPlugins, OnlyTheProgramsOwnPagesGetTheMicrophone) {
  struct Case {
    const char* origin;
    bool audio, video, device_list;
    bool allowed;
  };
  const Case cases[] = {
      {"app://localhost/index.html", true, false, false, true},
      {"app://localhost/index.html", false, false, true, true},
      {"app://localhost/index.html", true, true, false, false},   // never the camera
      {"app://localhost/index.html", false, true, false, false},
      {"app://localhost/index.html", false, false, false, false},  // asks for nothing
      {"https://example.com/", true, false, false, false},
      {"app://localhost.example.com/", true, false, false, false},
      {"asset://localhost/x.html", true, false, false, false},
      {"", true, false, false, false},
  };
  for (const auto& c : cases) {
    platform::MediaRequest m;
    m.window = "main";
    m.origin = c.origin;
    m.audio = c.audio;
    m.video = c.video;
    m.device_list = c.device_list;
    EXPECT_EQ(capture_allowed(m), c.allowed) << c.origin << " audio " << c.audio << " video " << c.video;
  }
}

// The whole run on the fake adapter: windows, setup, splash switch, closing "main" ends with 0.
TEST(Run, StartsShowsMainAndEndsWhenMainIsClosed) {
  auto fake = std::make_shared<platform::FakeAdapter::State>();
  fake->idle_limit = std::chrono::milliseconds(3000);
  Recorded r;
  RunOptions options;
  options.services = r.services();
  // Replaces the recording spawn, so the bodies run inside setup instead of being stored. The
  // recorded sleep_for stays in place, so the splash time passes at once.
  options.services.spawn = [&](std::function<void()> body) -> Status {
    body();  // inline on the main thread: deterministic
    return {};
  };
  options.adapter = platform::FakeAdapter::factory(fake);
  options.services.launch_ollama = [&] {
    // Runs inside setup: queue what the user does next.
    fake->act([](platform::AdapterEvents& e) { e.on_close_requested("main"); });
  };
  platform::RunOutcome out = run(std::move(options));
  EXPECT_FALSE(fake->timed_out);
  EXPECT_EQ(out.exit_code, 0);
  // The splash goes before main does, and the destruction of main is what leads to quit.
  EXPECT_THAT(fake->log_copy(),
              ElementsAre("start", "run", "setup_web_context", "create:splashscreen", "create:main", "show:main",
                          "destroy:splashscreen", "destroy:main", "quit", "teardown"));
  const auto journal = r.journal.take();
  EXPECT_NE(std::find(journal.begin(), journal.end(), "end_program"), journal.end());
}

TEST(Run, ExitRequestWhileMainExistsIsAnnouncedAndCancelled) {
  auto fake = std::make_shared<platform::FakeAdapter::State>();
  fake->idle_limit = std::chrono::milliseconds(3000);
  Recorded r;
  RunOptions options;
  options.services = r.services();
  options.adapter = platform::FakeAdapter::factory(fake);
  // Filled by the start_sidecar_on_launch hook, which setup reaches after launch_ollama. The
  // actions queued in launch_ollama therefore capture it by reference and use it later, when it is
  // set.
  std::shared_ptr<platform::AppHandle> handle;
  options.services.start_sidecar_on_launch = [&](std::shared_ptr<platform::AppHandle> app) { handle = app; };
  options.services.spawn = [](std::function<void()> body) -> Status {
    body();
    return {};
  };
  bool checked = false;
  options.services.launch_ollama = [&] {
    fake->act([&](platform::AdapterEvents& events) {
      // The main page listens to the announcement (handler id 7), as the interface does.
      events.on_page_message(platform::PageMessage{
          "main", "app://localhost/index.html",
          R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"app-exit-requested","handler":7}})"});
      handle->request_exit(5);
    });
    // A second action, so that it looks at the page after the first one's request has been
    // handled.
    fake->act([&](platform::AdapterEvents& events) {
      // Still running: the request was cancelled and announced to the listening page.
      auto main = fake->window("main");
      ASSERT_TRUE(main);
      ASSERT_FALSE(main->scripts.empty());
      // The script carries the listening handler ids, the event's name and its null payload.
      EXPECT_THAT(main->scripts.back(), HasSubstr("[[7],\"app-exit-requested\",null]"));
      // A failed ASSERT inside the lambda leaves the lambda alone, so this flag is how the test
      // knows that the checks were reached and passed.
      checked = true;
      events.on_close_requested("main");
    });
  };
  platform::RunOutcome out = run(std::move(options));
  EXPECT_FALSE(fake->timed_out);
  EXPECT_TRUE(checked);
  // The code is 0 from closing main, not the 5 of the cancelled request.
  EXPECT_EQ(out.exit_code, 0);
}

// Answers every open dialog with one path.
struct PickingDialogs : platform::DialogBackend {
  std::string pick;
  // Answers before open returns, so the picked path is there without a further turn of the event
  // loop.
  void open(const platform::OpenDialogRequest&, std::function<void(std::vector<std::string>)> done) override {
    done({pick});
  }
  void save(const platform::SaveDialogRequest&, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void message(const platform::MessageDialogRequest&, std::function<void(bool)> done) override { done(true); }
};

TEST(Run, APathPickedInTheDialogIsKnownToThePickedPathsAndNoOther) {
  auto fake = std::make_shared<platform::FakeAdapter::State>();
  fake->idle_limit = std::chrono::milliseconds(3000);
  Recorded r;
  RunOptions options;
  options.services = r.services();
  options.services.spawn = [](std::function<void()> body) -> Status {
    body();
    return {};
  };
  options.adapter = platform::FakeAdapter::factory(fake);
  auto dialogs = std::make_shared<PickingDialogs>();
  dialogs->pick = "/srv/exports/ada.velm";
  options.framework.dialogs = dialogs;
  auto picked = std::make_shared<PickedPaths>();
  options.framework.picked_paths = picked;
  // Each flag starts at the opposite of what is expected below, so an action that never ran fails
  // the test.
  bool before = true, after = false, other = true;
  options.services.launch_ollama = [&] {
    fake->act([&](platform::AdapterEvents& events) {
      before = picked->contains("/srv/exports/ada.velm");
      events.on_page_message(platform::PageMessage{"main", "app://localhost/index.html",
                                                   R"({"id":1,"cmd":"plugin:dialog|open","args":{}})"});
    });
    fake->act([&](platform::AdapterEvents& events) {
      after = picked->contains("/srv/exports/ada.velm");
      // Neither a neighbour in the same folder nor the folder itself becomes known through the
      // pick.
      other = picked->contains("/srv/exports/other.velm") || picked->contains("/srv/exports");
      events.on_close_requested("main");
    });
  };
  EXPECT_EQ(run(std::move(options)).exit_code, 0);
  EXPECT_FALSE(fake->timed_out);
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
  EXPECT_FALSE(other);
  // Once the application is gone, nothing counts as picked.
  EXPECT_FALSE(picked->contains("/srv/exports/ada.velm"));
}

TEST(Run, FatalStartFailuresEndWith101AndALine) {
  {
    LogCapture logs;
    RunOptions options;
    auto fake = std::make_shared<platform::FakeAdapter::State>();
    options.adapter = platform::FakeAdapter::factory(fake);
    options.build_context = [](const platform::EmbeddedTables*) -> platform::Context { throw std::runtime_error("boom"); };
    EXPECT_EQ(run(std::move(options)).exit_code, 101);
    EXPECT_THAT(logs.lines, ElementsAre("the generated context failed during its creation: boom"));
    EXPECT_TRUE(fake->log_copy().empty());  // the application was never built
  }
  {
    LogCapture logs;
    RunOptions options;
    auto fake = std::make_shared<platform::FakeAdapter::State>();
    fake->start_error = "cannot open a display";
    options.adapter = platform::FakeAdapter::factory(fake);
    EXPECT_EQ(run(std::move(options)).exit_code, 101);
    EXPECT_THAT(logs.lines, ElementsAre("error while building the application: cannot open a display"));
    // The start was tried and failed: the adapter is torn down all the same, and no window is
    // created.
    EXPECT_THAT(fake->log_copy(), ElementsAre("start", "teardown"));
  }
}

TEST(StartDetached, StartsAProgramAndReportsOneThatCannotStart) {
  // The process id in the name keeps test programs that run at the same time out of each other's
  // folder.
  const auto dir = std::filesystem::temp_directory_path() / ("velms-detached-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The file is named by a relative path, so finding it in dir later also proves that the working
  // folder was applied.
  Status ok = LifecycleServices::default_start_detached("sh", {"-c", "echo hi > started"}, dir);
  ASSERT_TRUE(ok.ok()) << ok.error_text();
  Status missing = LifecycleServices::default_start_detached("velms-no-such-program", {}, std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error_text(), HasSubstr("cannot start velms-no-such-program"));
  // The program itself exists here, so the error can come from the missing working folder alone.
  Status bad_dir = LifecycleServices::default_start_detached("sh", {"-c", "true"}, dir / "absent");
  EXPECT_FALSE(bad_dir.ok());
  // A detached start reports success without waiting for the program to finish, so the file may
  // appear later; it gets up to 200 polls of 10 ms, about 2 s.
  for (int i = 0; i < 200 && !std::filesystem::exists(dir / "started"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "started"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace shell
