/*
 * Exercises the application core against a fake adapter whose state the test shares. A test
 * configures the builder, builds the App and usually calls run, whose callback starts the real
 * work at Ready. From there it calls the application's handle directly, from a worker thread, or
 * through the fake's act, which also hands it the adapter's events. A run normally ends by
 * request_exit, and many tests check timed_out afterwards to tell that from a loop that got stuck.
 * What the adapter did is read from its log, its setup and its windows.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <future>
#include <mutex>
#include <thread>

#include "platform/core/app.hpp"
#include "platform/core/fake_adapter.hpp"
#include "platform/core/log.hpp"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The common configuration: two windows made at the start, with "main" hidden, and a third that is
// only described because its create flag is off. Tests that compare labels or the creation log
// depend on this order.
Context two_windows() {
  Context ctx;
  ctx.config.identifier = "test.velms";
  WindowSettings splash;
  splash.label = "splashscreen";
  splash.url = "/splashscreen.html";
  WindowSettings main;
  main.label = "main";
  main.url = "index.html";
  main.visible = false;
  WindowSettings later;
  later.label = "later";
  later.create = false;
  ctx.config.windows = {splash, main, later};
  return ctx;
}

// Holds the fake's state by shared pointer, so the log and the setup can still be read after the
// run has torn the adapter down. Everything set on the builder has to be set before build is
// called.
struct Harness {
  std::shared_ptr<FakeAdapter::State> fake = std::make_shared<FakeAdapter::State>();
  AppBuilder builder;
  Harness() {
    fake->idle_limit = std::chrono::milliseconds(3000);
    builder.adapter(FakeAdapter::factory(fake));
  }
  void note(const std::string& s) {
    // The mutex is the state's own, so a note falls into its proper place among the entries the
    // adapter writes to the same log.
    std::lock_guard lock(fake->mutex);
    fake->log.push_back(s);
  }
  // For tests that expect the build to succeed: a failure is recorded and gives a null pointer.
  // Tests of a failing build call builder.build themselves to look at the error.
  std::unique_ptr<App> build(Context ctx = two_windows()) {
    auto app = builder.build(std::move(ctx));
    // The condition keeps error_text() from being called on a success, where its assertion would
    // fire.
    EXPECT_TRUE(app.ok()) << (app.ok() ? "" : app.error_text());
    return app.ok() ? std::move(app).value() : nullptr;
  }
};

// Collects log lines while alive.
struct LogCapture {
  // The sink installed here captures this object, so the capture has to stay where it is until its
  // destructor has removed the sink. Tests read the lines after run has returned.
  std::vector<std::string> lines;
  std::mutex m;
  LogCapture() {
    log::set_sink([this](std::string_view l) {
      std::lock_guard lock(m);
      lines.emplace_back(l);
    });
  }
  // Goes back to standard error and not to the sink that was there before, so captures do not
  // nest.
  ~LogCapture() { log::set_sink({}); }
};

// Setup runs once both windows exist and before Ready. The label "later" is not in the list
// because its settings ask for no creation.
TEST(AppCore, CreatesConfiguredWindowsThenRunsSetupThenReady) {
  Harness h;
  h.builder.setup([&](const AppPtr& app) {
    h.note("setup");
    EXPECT_EQ(app->window_labels(), (std::vector<std::string>{"splashscreen", "main"}));
    return Status{};
  });
  auto app = h.build();
  RunOutcome out = app->run([&](const AppPtr& handle, RunEvent& ev) {
    if (ev.kind() == RunEvent::Kind::Ready) {
      h.note("ready");
      handle->request_exit(0);
    }
  });
  EXPECT_FALSE(h.fake->timed_out);
  EXPECT_EQ(out.exit_code, 0);
  // The whole life in order: "setup" and "ready" are notes of this test, the other entries are the
  // adapter's own. Any step moved across another breaks the match.
  EXPECT_THAT(h.fake->log_copy(), ElementsAre("start", "run", "setup_web_context", "create:splashscreen",
                                              "create:main", "setup", "ready", "quit", "teardown"));
}

TEST(AppCore, WindowsGetTheirSettingsPageAndIcon) {
  Harness h;
  // One pixel of four bytes. The icon check below compares addresses, so the window has to be
  // given this very array and not a copy of it.
  static const std::uint8_t pixels[4] = {1, 2, 3, 4};
  Context ctx = two_windows();
  ctx.default_window_icon = Icon{pixels, 1, 1};
  h.builder.setup([&](const AppPtr&) {
    auto splash = h.fake->window("splashscreen");
    auto main = h.fake->window("main");
    EXPECT_TRUE(splash && splash->visible);
    EXPECT_TRUE(main && !main->visible);
    // The settings write one page with a leading slash and the other without; both come out with
    // exactly one slash after the host.
    EXPECT_EQ(splash->create.page_uri, "app://localhost/splashscreen.html");
    EXPECT_EQ(main->create.page_uri, "app://localhost/index.html");
    EXPECT_EQ(main->create.icon.rgba, pixels);
    EXPECT_FALSE(h.fake->window("later"));
    return Status{};
  });
  auto app = h.build(std::move(ctx));
  app->run([](const AppPtr& a, RunEvent& ev) {
    if (ev.kind() == RunEvent::Kind::Ready) a->request_exit(0);
  });
  EXPECT_FALSE(h.fake->timed_out);
}

// The run-event hook of the shell: cancel while "main" exists.
void cancel_while_main(const AppPtr& app, RunEvent& ev) {
  if (ev.kind() == RunEvent::Kind::ExitRequested && app->has_window("main")) ev.prevent_exit();
}

// Plays two exit requests. The one with code 3 is cancelled because "main" exists; "main" is then
// closed and the one with code 7 goes through, so the run ends with 7 and a single Exit event.
TEST(AppCore, ExitRequestCancelledWhileMainExistsAndNotAfterItIsDestroyed) {
  Harness h;
  std::vector<std::string> seen;
  std::vector<std::string> window_events;
  h.builder.on_window_event([&](const AppPtr&, std::string_view label, const WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::Destroyed) window_events.push_back("destroyed:" + std::string(label));
    if (e.kind == WindowEvent::Kind::CloseRequested) window_events.push_back("close:" + std::string(label));
  });
  auto app = h.build();
  RunOutcome out = app->run([&](const AppPtr& a, RunEvent& ev) {
    switch (ev.kind()) {
      case RunEvent::Kind::Ready:
        a->request_exit(3);
        break;
      case RunEvent::Kind::ExitRequested:
        // A request without a code would show as -1 here, which keeps it apart from the codes 3
        // and 7 used by this test.
        seen.push_back("exit-requested:" + std::to_string(ev.code().value_or(-1)) + ":" +
                       (a->has_window("main") ? "main" : "no-main"));
        cancel_while_main(a, ev);
        if (ev.exit_prevented()) {
          // Still running: close "main" as the user would, then ask again.
          h.fake->act([](AdapterEvents& e) { e.on_close_requested("main"); });
          // Handed to the loop after the close, so "main" is already gone when the second request
          // is raised and the hook lets it pass.
          h.fake->act([a](AdapterEvents&) { a->request_exit(7); });
        }
        break;
      case RunEvent::Kind::Exit:
        seen.push_back("exit");
        break;
      case RunEvent::Kind::WindowEvent:
        break;
    }
  });
  EXPECT_FALSE(h.fake->timed_out);
  EXPECT_EQ(out.exit_code, 7);
  EXPECT_THAT(seen, ElementsAre("exit-requested:3:main", "exit-requested:7:no-main", "exit"));
  // The close request is reported before the destruction. The splash window is still open when the
  // run ends, yet the teardown adds no event for it.
  EXPECT_THAT(window_events, ElementsAre("close:main", "destroyed:main"));
}

TEST(AppCore, LastWindowClosedEndsWithExitCodeZero) {
  Harness h;
  // Starts with a value so that the final check proves two things: the hook ran, and the request
  // it saw carried no code.
  std::optional<int> requested_code = 99;
  auto app = h.build();
  RunOutcome out = app->run([&](const AppPtr&, RunEvent& ev) {
    if (ev.kind() == RunEvent::Kind::Ready) {
      h.fake->act([](AdapterEvents& e) { e.on_close_requested("splashscreen"); });
      // Closing the first window leaves one open, so it is this second close that raises the exit
      // request. Nobody prevents it, and a request without a code ends as exit code 0.
      h.fake->act([](AdapterEvents& e) { e.on_close_requested("main"); });
    }
    if (ev.kind() == RunEvent::Kind::ExitRequested) requested_code = ev.code();
  });
  EXPECT_FALSE(h.fake->timed_out);
  EXPECT_EQ(requested_code, std::nullopt);
  EXPECT_EQ(out.exit_code, 0);
}

// Returning true from the interceptor keeps the window. close_window reports success either way,
// so a caller that needs to know has to ask has_window, as the test does.
TEST(AppCore, CloseInterceptorKeepsTheWindow) {
  Harness h;
  std::vector<std::string> intercepted;
  h.builder.set_close_interceptor([&](const AppPtr&, std::string_view label) {
    intercepted.emplace_back(label);
    return label == "main";
  });
  auto app = h.build();
  app->run([&](const AppPtr& a, RunEvent& ev) {
    if (ev.kind() != RunEvent::Kind::Ready) return;
    EXPECT_TRUE(a->close_window("main").ok());
    EXPECT_TRUE(a->has_window("main"));
    EXPECT_TRUE(a->close_window("splashscreen").ok());
    EXPECT_FALSE(a->has_window("splashscreen"));
    a->request_exit(0);
  });
  EXPECT_THAT(intercepted, ElementsAre("main", "splashscreen"));
}

// An adapter that refuses "main" ends the run with 101 before the setup hook or Ready is reached.
// The log capture is declared first and so outlives the harness.
TEST(AppCore, FailingWindowCreationIsFatalBeforeSetup) {
  LogCapture logs;
  Harness h;
  h.fake->fail_create = {"main"};
  bool setup_ran = false, ready = false;
  h.builder.setup([&](const AppPtr&) {
    setup_ran = true;
    return Status{};
  });
  auto app = h.build();
  RunOutcome out = app->run([&](const AppPtr&, RunEvent& ev) { ready |= ev.kind() == RunEvent::Kind::Ready; });
  EXPECT_EQ(out.exit_code, 101);
  EXPECT_FALSE(setup_ran);
  EXPECT_FALSE(ready);
  // An assertion rather than an expectation, because the next lines index the first entry. It also
  // pins that the failure is logged once.
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_THAT(logs.lines[0], HasSubstr("Failed to setup app"));
  EXPECT_THAT(logs.lines[0], HasSubstr("main"));
}

// The windows are fine here and the hook itself fails. Its error text is appended to the fixed
// prefix unchanged, and the run ends as it does for a window that cannot be created.
TEST(AppCore, FailingSetupHookIsFatal) {
  LogCapture logs;
  Harness h;
  bool ready = false;
  h.builder.setup([](const AppPtr&) -> Status { return make_error("window main missing"); });
  auto app = h.build();
  RunOutcome out = app->run([&](const AppPtr&, RunEvent& ev) { ready |= ev.kind() == RunEvent::Kind::Ready; });
  EXPECT_EQ(out.exit_code, 101);
  EXPECT_FALSE(ready);
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(logs.lines[0], "Failed to setup app: window main missing");
}

// The failure comes out of build, not run, with the adapter's text unaltered. The log shows that a
// failed start is still followed by a teardown and that no window was tried in between.
TEST(AppCore, AdapterThatCannotStartFailsTheBuildWithoutWindows) {
  Harness h;
  h.fake->start_error = "cannot open display";
  auto app = h.builder.build(two_windows());
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error_text(), "cannot open display");
  EXPECT_THAT(h.fake->log_copy(), ElementsAre("start", "teardown"));
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)  // the sanitizer has an allocator of its own
// Once the program is built, a large block freed leaves the next ones mapped on their own as the
// first was, so what they free goes back to the system instead of staying in the heaps.
TEST(AppCore, LargeBlocksAreGivenBackWhenFreedAlsoAfterTheFirst) {
  Harness h;
  auto app = h.build();
  ASSERT_TRUE(app);
  // One mebibyte is well above the 128 KiB from which glibc by default maps a block on its own
  // instead of carving it from the heap.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  const auto take = [] {
    void* p = std::malloc(kBlock);
    std::memset(p, 1, kBlock);
    asm volatile("" : : "g"(p) : "memory");  // kept, not folded away with its free
    return p;
  };
  // With its default settings glibc raises that threshold when a mapped block is freed, and later
  // blocks of this size would then come from the heap. This first round gives it the occasion to
  // do so.
  std::free(take());
  // hblkhd counts the bytes in blocks mapped on their own. Taking it after the first free makes it
  // the level to which everything below has to return.
  const std::size_t mapped = mallinfo2().hblkhd;
  std::vector<void*> blocks;
  for (int i = 0; i < 8; ++i) blocks.push_back(take());
  // Eight blocks must add at least 8388608 bytes. The count may grow by more, since each mapping
  // is rounded up to whole pages, hence no test for equality.
  EXPECT_GE(mallinfo2().hblkhd, mapped + 8 * kBlock) << "the blocks were carved from the heap";
  for (void* p : blocks) std::free(p);
  EXPECT_LE(mallinfo2().hblkhd, mapped) << "the freed blocks stayed with the program";
}
#endif

// ---- plugins

struct RecordingPlugin : Plugin {
  // Notes each init in a list that the test owns, so the list has to outlive the plugin. The
  // result is chosen at construction, which lets one type play both a working and a failing
  // plugin.
  RecordingPlugin(std::string n, std::vector<std::string>* order, Status result = {})
      : name_(std::move(n)), order_(order), result_(std::move(result)) {}
  std::string name() const override { return name_; }
  Status init(PluginContext& ctx) override {
    // Without settings the entry is the bare name, as in "fs"; with them the JSON text follows, as
    // in "updater:{"pubkey":"k"}". It is written before the result is returned, so a failing init
    // leaves an entry too.
    order_->push_back(name_ + (ctx.settings().is_null() ? "" : ":" + ctx.settings().dump()));
    return result_;
  }
  std::string name_;
  std::vector<std::string>* order_;
  Status result_;
};

// Only "updater" has settings, so the other five entries also show that a plugin is not handed
// what belongs to another.
TEST(AppPlugins, InitialisedInRegistrationOrderWithTheirSettings) {
  Harness h;
  std::vector<std::string> order;
  for (const char* n : {"opener", "process", "dialog", "fs", "shell", "updater"}) {
    h.builder.plugin(std::make_unique<RecordingPlugin>(n, &order));
  }
  Context ctx = two_windows();
  ctx.config.plugins["updater"] = {{"pubkey", "k"}};
  auto app = h.build(std::move(ctx));
  EXPECT_THAT(order, ElementsAre("opener", "process", "dialog", "fs", "shell", "updater:{\"pubkey\":\"k\"}"));
}

// Both cases stop the build, and both error texts name the plugin concerned. Each has a harness of
// its own because the plugins are registered on its builder.
TEST(AppPlugins, DuplicateNameOrFailingInitFailsTheBuild) {
  std::vector<std::string> order;
  {
    Harness h;
    h.builder.plugin(std::make_unique<RecordingPlugin>("fs", &order));
    h.builder.plugin(std::make_unique<RecordingPlugin>("fs", &order));
    auto app = h.builder.build(two_windows());
    ASSERT_FALSE(app.ok());
    EXPECT_EQ(app.error_text(), "plugin registered twice: fs");
  }
  {
    Harness h;
    // The Error turns into a failed Status by itself; its text ends up after the plugin's name in
    // the message of the build.
    h.builder.plugin(std::make_unique<RecordingPlugin>("dialog", &order, make_error("no portal")));
    auto app = h.builder.build(two_windows());
    ASSERT_FALSE(app.ok());
    EXPECT_EQ(app.error_text(), "plugin dialog failed to initialise: no portal");
  }
}

// "plugin:" calls belong to the page-serving pipeline (its tests are with the access table); the
// core hands only the program's own commands on.
TEST(AppPlugins, OwnCommandsGoToTheHandlerAndPluginNamesAreNotTakenHere) {
  Harness h;
  std::vector<std::string> order;
  h.builder.plugin(std::make_unique<RecordingPlugin>("demo", &order));
  std::vector<std::string> handled;
  h.builder.invoke_handler([&](Invocation&& call) {
    handled.push_back(call.command);
    // Returning false without touching the resolver leaves the call to the core, which rejects it
    // with "Command select_file not found". Returning true means the handler has taken the call
    // and its answer.
    if (call.command != "greet") return false;
    call.resolver.resolve("hello " + call.window);
    return true;
  });
  auto app = h.build();
  struct Case {
    const char* window;
    const char* command;
    bool ok;
    json expected;
  };
  // No window "visualizer" exists in this configuration, so the "greet" row also shows that the
  // label is passed on as given and not looked up. The last column is the value of a success or
  // the error text of a failure.
  const Case cases[] = {
      {"main", "plugin:demo|ping", false, "Command plugin:demo|ping not found"},
      {"main", "plugin:demo", false, "Command plugin:demo not found"},
      {"visualizer", "greet", true, "hello visualizer"},
      {"main", "select_file", false, "Command select_file not found"},
  };
  for (const auto& c : cases) {
    Answer got;
    bool answered = false;
    Invocation inv;
    inv.window = c.window;
    inv.command = c.command;
    inv.body = {{"x", 1}};
    inv.resolver = Resolver([&](Answer a) {
      answered = true;
      got = std::move(a);
    });
    // Goes through the handle without a running loop. The resolver is called before invoke
    // returns, which is why the answer can be checked on the next line.
    app->handle()->invoke(std::move(inv));
    ASSERT_TRUE(answered) << c.command;
    EXPECT_EQ(got.ok, c.ok) << c.command;
    EXPECT_EQ(c.ok ? got.value : json(got.error), c.expected) << c.command;
  }
  // Four calls were made and two are noted: the "plugin:" names were refused before the handler
  // was asked, though a plugin called "demo" is registered.
  EXPECT_THAT(handled, ElementsAre("greet", "select_file"));
}

// ---- main thread, events, seams

TEST(AppThreads, WorkerThreadCallsReachTheMainThreadAndEndWithTheApp) {
  Harness h;
  auto app = h.build();
  const auto main_id = std::this_thread::get_id();
  AppPtr kept;
  std::thread worker;
  // Begins as an error, so the check after the run fails if the worker never gets as far as
  // showing the window.
  Status shown = make_error("not run");
  app->run([&](const AppPtr& a, RunEvent& ev) {
    if (ev.kind() != RunEvent::Kind::Ready) return;
    kept = a;
    // The handle is copied because the callback's parameter is gone once Ready returns. The rest
    // is captured by reference and stays valid until the join below. Joining inside the callback
    // would hold up the loop that the worker is waiting for.
    worker = std::thread([&, a] {
      shown = a->show_window("main");
      std::thread::id ran_on;
      std::promise<void> done;
      EXPECT_TRUE(a->run_on_main_thread([&] {
        ran_on = std::this_thread::get_id();
        done.set_value();
      }).ok());
      // The posted function writes to ran_on and done by reference, so the worker may not leave
      // this scope before it has run.
      done.get_future().wait();
      EXPECT_EQ(ran_on, main_id);
      a->request_exit(0);
    });
  });
  worker.join();
  EXPECT_FALSE(h.fake->timed_out);
  EXPECT_TRUE(shown.ok()) << shown.error_text();
  EXPECT_TRUE(h.fake->window("main") == std::nullopt);  // torn down with the adapter
  // After teardown: every call is a no-op with an error.
  bool ran = false;
  EXPECT_FALSE(kept->run_on_main_thread([&] { ran = true; }).ok());
  EXPECT_EQ(kept->show_window("main").error_text(), "the application has ended");
  // The same refusal has to come on another thread, where the call can no longer be passed to a
  // main loop.
  std::thread late([&] { EXPECT_EQ(kept->close_window("main").error_text(), "the application has ended"); });
  late.join();
  EXPECT_FALSE(kept->emit("x", nullptr).ok());
  EXPECT_FALSE(kept->has_window("main"));
  // Checked last, so the refused function was dropped and not kept for later.
  EXPECT_FALSE(ran);
}

// A pipe's reading end watched by the main loop: read there until its end; a watch still in place
// when the application ends is given back once, and a loop that cannot watch gives it back at once.
TEST(AppThreads, DescriptorsAreReadOnTheMainLoopUntilTheirEndOrGivenBackOnce) {
  // The same calls run against a loop that can watch descriptors and one that cannot. In both
  // watch_readable succeeds; the difference is whether the reader or the callback for an abandoned
  // watch is called.
  for (const bool loop_watches : {true, false}) {
    SCOPED_TRACE(loop_watches ? "loop watches descriptors" : "loop watches none");
    Harness h;
    h.fake->watches_descriptors = loop_watches;
    auto app = h.build();
    const auto main_id = std::this_thread::get_id();
    // The writer of the first pipe closes it, so its watch reaches an end. The second is never
    // written to or closed during the run, so its watch can only be given back.
    int ended_pipe[2], open_pipe[2];
    ASSERT_EQ(::pipe(ended_pipe), 0);
    ASSERT_EQ(::pipe(open_pipe), 0);
    std::string read_text;
    bool off_main = false, saw_end = false;
    int abandoned_ended = 0, abandoned_open = 0, open_turns_after_end = 0;
    AppPtr kept;
    std::thread worker;
    app->run([&](const AppPtr& a, RunEvent& ev) {
      if (ev.kind() != RunEvent::Kind::Ready) return;
      kept = a;
      EXPECT_TRUE(a->watch_readable(
                       ended_pipe[0],
                       [&, a] {
                         off_main |= std::this_thread::get_id() != main_id;
                         char buffer[64];
                         // Zero bytes mean that the writer has closed its end. The two writes may
                         // arrive as one read or as two, so only the joined text "one two" is
                         // checked.
                         const ssize_t n = ::read(ended_pipe[0], buffer, sizeof buffer);
                         if (n > 0) {
                           read_text.append(buffer, static_cast<std::size_t>(n));
                           return WatchTurn::wait;
                         }
                         saw_end = true;
                         a->request_exit(0);  // the other watch is still in place then
                         return WatchTurn::stop;
                       },
                       [&, a] {
                         off_main |= std::this_thread::get_id() != main_id;
                         ++abandoned_ended;
                         // Without watches the reader above never runs, so this callback has to
                         // end the application in its place.
                         a->request_exit(0);
                       })
                      .ok());
      EXPECT_TRUE(a->watch_readable(
                       open_pipe[0], [&] { return ++open_turns_after_end, WatchTurn::wait; },
                       [&] {
                         off_main |= std::this_thread::get_id() != main_id;
                         ++abandoned_open;
                       })
                      .ok());
      // The reading ends stay open until the worker has been joined, so these writes succeed even
      // in the round where nobody reads.
      worker = std::thread([&] {
        EXPECT_EQ(::write(ended_pipe[1], "one ", 4), 4);
        EXPECT_EQ(::write(ended_pipe[1], "two", 3), 3);
        ::close(ended_pipe[1]);
      });
    });
    worker.join();
    EXPECT_FALSE(h.fake->timed_out);
    EXPECT_FALSE(off_main);
    EXPECT_EQ(abandoned_open, 1);  // given back by the teardown, or at once without watches
    EXPECT_EQ(open_turns_after_end, 0);  // nothing was written to it
    if (loop_watches) {
      EXPECT_EQ(read_text, "one two");
      EXPECT_TRUE(saw_end);
      EXPECT_EQ(abandoned_ended, 0);  // it ended by itself
    } else {
      EXPECT_EQ(read_text, "");
      EXPECT_EQ(abandoned_ended, 1);
    }
    // After the end nothing is taken.
    bool called = false;
    // After the end the refusal is the error alone: neither callback is called, unlike a loop
    // without watches, which accepts the call and then gives the watch back.
    EXPECT_FALSE(kept->watch_readable(open_pipe[0], [&] { return called = true, WatchTurn::wait; }, [&] { called = true; }).ok());
    EXPECT_FALSE(called);
    // The fourth end, the writing side of the first pipe, was closed by the worker and must not be
    // closed again here.
    for (int fd : {ended_pipe[0], open_pipe[0], open_pipe[1]}) ::close(fd);
  }
}

// Polls every five milliseconds and gives up after the bound. A condition that holds returns at
// once, so the generous bound costs time only when a test is failing. The condition is called on
// the polling thread and has to do its own locking.
bool eventually(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A watch whose reader holds what it read and handles one piece a turn asks for the next turn at
// once, and goes on where it stopped though nothing new arrives on the descriptor.
TEST(AppThreads, AWatchAsksForTheNextTurnAtOnce) {
  Harness h;
  h.fake->watches_descriptors = true;
  // Longer than the 20 seconds after which eventually gives up, so a piece that is never handled
  // is reported there before the loop reaches its own limit.
  h.fake->idle_limit = std::chrono::seconds(30);
  auto app = h.build();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The reader on the main loop and the polling worker both use the handled text, so each takes
  // this mutex.
  std::mutex m;
  std::string held, handled;  // read from the pipe, not yet handled; handled one a turn
  bool ended = false;
  std::thread worker;
  app->run([&](const AppPtr& a, RunEvent& ev) {
    if (ev.kind() != RunEvent::Kind::Ready) return;
    ASSERT_TRUE(a->watch_readable(
                     fds[0],
                     [&, a] {
                       std::lock_guard lock(m);
                       char buffer[64];
                       // Reads only when nothing is held. The pipe is a blocking one, and a read
                       // while it is empty would stop the main loop.
                       if (held.empty()) {
                         const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
                         if (n <= 0) {
                           ended = true;
                           a->request_exit(0);
                           return WatchTurn::stop;
                         }
                         held.assign(buffer, static_cast<std::size_t>(n));
                       }
                       handled += held.front();
                       held.erase(0, 1);
                       // For "abc" the first turn reads all three and handles 'a', the second
                       // handles 'b', both asking for another turn; the third handles 'c' and
                       // waits. Waiting with pieces still held would strand them, as the pipe has
                       // nothing more to report.
                       return held.empty() ? WatchTurn::wait : WatchTurn::again;
                     },
                     [] {})
                    .ok());
    worker = std::thread([&] {
      auto handled_now = [&] {
        std::lock_guard lock(m);
        return handled;
      };
      // Every piece is handled, with nothing more on the pipe.
      ASSERT_EQ(::write(fds[1], "abc", 3), 3);
      ASSERT_TRUE(eventually([&] { return handled_now() == "abc"; })) << handled_now();
      ASSERT_EQ(::write(fds[1], "xyz!", 4), 4);
      // The second write comes after the watch has gone back to waiting, so this also shows that
      // it wakes again for new data. Closing the pipe afterwards is what ends the run.
      ASSERT_TRUE(eventually([&] { return handled_now() == "abcxyz!"; })) << handled_now();
      ::close(fds[1]);
    });
  });
  worker.join();
  EXPECT_FALSE(h.fake->timed_out);
  EXPECT_TRUE(ended);
  ::close(fds[0]);
}

TEST(AppEvents, EmitReachesEveryWindowAndEmitToOnlyOne) {
  Harness h;
  auto app = h.build();
  app->run([&](const AppPtr& a, RunEvent& ev) {
    if (ev.kind() != RunEvent::Kind::Ready) return;
    // A name with a space is refused as a whole. The script counts below confirm that nothing of
    // it reached a window.
    EXPECT_EQ(a->emit("bad name", nullptr).error_text(), "invalid event name: bad name");
    EXPECT_TRUE(a->emit("app-exit-requested", nullptr).ok());
    // The payload is U+2028 in UTF-8. The script has to carry it as an escape.
    EXPECT_TRUE(a->emit_to("main", "tts-stream-end", {{"a", "\xe2\x80\xa8"}}).ok());
    // The scripts are looked at in a later turn of the loop, after both emits have been delivered.
    // The splash window must have the common event alone, "main" that event and then its own.
    h.fake->act([&, a](AdapterEvents&) {
      auto splash = h.fake->window("splashscreen");
      auto main = h.fake->window("main");
      const std::string everyone = default_event_script("app-exit-requested", nullptr);
      EXPECT_THAT(splash->scripts, ElementsAre(everyone));
      ASSERT_EQ(main->scripts.size(), 2u);
      EXPECT_EQ(main->scripts[0], everyone);
      EXPECT_THAT(main->scripts[1], HasSubstr("\\u2028"));  // never a raw line separator
      a->request_exit(0);
    });
  });
  EXPECT_FALSE(h.fake->timed_out);
  // The exact text under the default event name: the name and the payload travel together in the
  // event's detail.
  EXPECT_EQ(default_event_script("e", 1),
            "window.dispatchEvent(new CustomEvent(\"bridge:event\",{detail:{\"event\":\"e\",\"payload\":1}}));");
}

// The application's page names reach the web view's message channel, the default event script
// and the plugins; names that cannot be written into a script fail the build.
TEST(AppSeams, PageNamesComeFromTheBuilder) {
  {
    Harness h;
    PageNames names;
    names.bridge = "__SHOP__";
    names.channel = "shop";
    names.event = "shop:event";
    h.builder.page_names(names);
    // Copies the bridge name out during init, so the check right after the build proves that
    // plugins see the chosen names before anything runs.
    struct Seen : Plugin {
      std::string* bridge;
      explicit Seen(std::string* b) : bridge(b) {}
      std::string name() const override { return "seen"; }
      Status init(PluginContext& ctx) override {
        *bridge = ctx.page_names().bridge;
        return {};
      }
    };
    std::string bridge;
    h.builder.plugin(std::make_unique<Seen>(&bridge));
    auto app = h.build();
    ASSERT_TRUE(app);
    EXPECT_EQ(bridge, "__SHOP__");
    app->run([&](const AppPtr& a, RunEvent& ev) {
      if (ev.kind() != RunEvent::Kind::Ready) return;
      EXPECT_TRUE(a->emit("tick", 1).ok());
      h.fake->act([&, a](AdapterEvents&) {
        EXPECT_THAT(h.fake->window("main")->scripts,
                    ElementsAre("window.dispatchEvent(new CustomEvent(\"shop:event\",{detail:{\"event\":\"tick\","
                                "\"payload\":1}}));"));
        a->request_exit(0);
      });
    });
    ASSERT_TRUE(h.fake->setup);
    // The channel is the name under which the adapter is told to register the web view's message
    // handler.
    EXPECT_EQ(h.fake->setup->message_handler, "shop");
  }
  struct Bad {
    const char* what;
    PageNames names;
    const char* error;
  };
  // Starts from the defaults and changes one field, so each row can fail for that field only and
  // the expected text is unambiguous.
  const auto with = [](auto change) {
    PageNames n;
    change(n);
    return n;
  };
  const std::vector<Bad> bad = {
      {"bridge", with([](PageNames& n) { n.bridge = "a.b"; }), "the page bridge's name is not an identifier: \"a.b\""},
      {"channel", with([](PageNames& n) { n.channel = "1x"; }), "the message channel's name is not an identifier: \"1x\""},
      {"event", with([](PageNames& n) { n.event.clear(); }), "the page event's name is empty"},
      {"nonce", with([](PageNames& n) { n.style_nonce = "a\"b"; }), "the style nonce mark is not a word: \"a\"b\""},
  };
  // Each row needs a fresh builder and calls build directly, because the failure is the expected
  // result here.
  for (const auto& c : bad) {
    Harness h;
    h.builder.page_names(c.names);
    auto app = h.builder.build(two_windows());
    ASSERT_FALSE(app.ok()) << c.what;
    EXPECT_EQ(app.error_text(), c.error);
  }
}

TEST(AppSeams, SchemesScriptsNavigationAndMessagesReachTheirHandlers) {
  Harness h;
  h.builder.add_user_script("window.__A__=1;");
  std::vector<std::string> messages;
  h.builder.set_page_message_handler([&](const AppPtr&, PageMessage m) {
    messages.push_back(m.window + ":" + m.origin + ":" + m.body);
  });
  h.builder.add_navigation_handler([](const AppPtr&, const NavigationRequest& r) {
    return r.new_window ? NavigationDecision::Deny : NavigationDecision::Allow;
  });
  h.builder.add_navigation_handler([](const AppPtr&, const NavigationRequest& r) {
    return r.uri.rfind("app://", 0) == 0 ? NavigationDecision::Allow : NavigationDecision::Deny;
  });
  h.builder.register_uri_scheme("asset", [](const AppPtr&, SchemeRequest req, SchemeResponder r) {
    // The thread may outlive the handler call, so it takes copies of the responder and the address
    // and no reference to the request.
    std::thread([r, uri = req.uri] {  // answered from another thread
      SchemeResponse resp;
      resp.status = uri.find("missing") == std::string::npos ? 200 : 404;
      r.respond(resp);
    }).detach();
  });
  // Lets its responder go without an answer. The page must still get one, and it is the 500
  // checked below.
  h.builder.register_uri_scheme("drop", [](const AppPtr&, SchemeRequest, SchemeResponder) {});
  auto app = h.build();
  std::vector<int> statuses;
  app->run([&](const AppPtr& a, RunEvent& ev) {
    if (ev.kind() != RunEvent::Kind::Ready) return;
    ASSERT_TRUE(h.fake->setup.has_value());
    // The built-in "app" scheme comes after the two registered here, which keep their order.
    EXPECT_THAT(h.fake->setup->uri_schemes, ElementsAre("asset", "drop", "app"));
    EXPECT_THAT(h.fake->setup->user_scripts, ElementsAre("window.__A__=1;"));
    h.fake->act([&, a](AdapterEvents& e) {
      auto record = [&statuses, a](SchemeResponse r) {
        statuses.push_back(r.status);
        // The fourth answer ends the run. A request left without an answer would keep the count
        // below four and show up as a timeout.
        if (statuses.size() == 4) a->request_exit(0);
      };
      e.on_scheme_request(SchemeRequest{"main", "app", "app://localhost/index.html"}, record);
      e.on_scheme_request(SchemeRequest{"main", "drop", "drop://x"}, record);
      e.on_scheme_request(SchemeRequest{"main", "asset", "asset://localhost/a"}, record);
      e.on_scheme_request(SchemeRequest{"main", "asset", "asset://localhost/missing"}, record);
      EXPECT_EQ(e.on_navigation({"main", "app://localhost/x"}), NavigationDecision::Allow);
      EXPECT_EQ(e.on_navigation({"main", "https://example.org/"}), NavigationDecision::Deny);
      NavigationRequest blank{"main", "app://localhost/x"};
      blank.new_window = true;
      // The address alone would pass the second handler; the request is denied only because it
      // asks for a new window.
      EXPECT_EQ(e.on_navigation(blank), NavigationDecision::Deny);
      e.on_page_message({"main", "app://localhost/", "{\"cmd\":1}"});
    });
  });
  EXPECT_FALSE(h.fake->timed_out);
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses[0], 200);  // the placeholder page until page serving registers "app"
  EXPECT_EQ(statuses[1], 500);  // dropped unanswered
  // The two "asset" answers come from separate threads in either order, so just that part is
  // sorted before it is compared. The first two keep their places.
  std::sort(statuses.begin() + 2, statuses.end());
  EXPECT_EQ(statuses[2], 200);
  EXPECT_EQ(statuses[3], 404);
  EXPECT_THAT(messages, ElementsAre("main:app://localhost/:{\"cmd\":1}"));
}

TEST(AppWindows, CreateWindowAtRunTimeRefusesATakenLabel) {
  Harness h;
  auto app = h.build();
  app->run([&](const AppPtr& a, RunEvent& ev) {
    if (ev.kind() != RunEvent::Kind::Ready) return;
    WindowSettings vis;
    vis.label = "visualizer";
    vis.url = "visualizer";
    EXPECT_TRUE(a->create_window(vis).ok());
    EXPECT_EQ(h.fake->window("visualizer")->create.page_uri, "app://localhost/visualizer");
    WindowSettings again;
    again.label = "main";
    EXPECT_EQ(a->create_window(again).error_text(), "a window labelled \"main\" already exists");
    EXPECT_EQ(a->show_window("nope").error_text(), "window not found: nope");
    // The refused second "main" has left no trace, and the new window stands last, in order of
    // creation.
    EXPECT_EQ(a->window_labels(), (std::vector<std::string>{"splashscreen", "main", "visualizer"}));
    a->request_exit(0);
  });
  EXPECT_FALSE(h.fake->timed_out);
}

// A wait for a window's page ends as soon as the page has loaded (also when it had before), at
// its bound when it has not, and at once when the window goes or the application ends. A page
// replaced (reload, navigation) counts as not loaded until the new one has.
TEST(AppWindows, WaitingForAPageEndsWhenItLoadsAtTheBoundOrWhenItsWindowGoes) {
  using namespace std::chrono_literals;
  Harness h;
  auto app = h.build();
  const auto elapsed = [](auto since) { return std::chrono::steady_clock::now() - since; };
  AppPtr kept;
  std::thread worker;
  // Both start with the opposite of what is expected, so a question that is never asked fails the
  // test.
  bool on_main_loaded = false, on_main_unloaded = true;
  app->run([&](const AppPtr& a, RunEvent& ev) {
    if (ev.kind() != RunEvent::Kind::Ready) return;
    kept = a;
    worker = std::thread([&, a] {
      auto t0 = std::chrono::steady_clock::now();
      // Nothing has loaded yet, so the wait has to use up its whole bound; the next line checks
      // that it did not give up early.
      EXPECT_FALSE(a->wait_page_loaded("splashscreen", 50ms));
      EXPECT_GE(elapsed(t0), 50ms);

      h.fake->act([](AdapterEvents& e) {
        e.on_page_loaded("nope");  // no such window: nothing to record
        e.on_page_loaded("splashscreen");
      });
      // The load was only just handed to the loop, so this may have to wait for it. The 20 seconds
      // are a limit for a failing test, not an expected delay.
      EXPECT_TRUE(a->wait_page_loaded("splashscreen", 20s));
      EXPECT_TRUE(a->wait_page_loaded("splashscreen", 0ns));  // stays loaded
      EXPECT_FALSE(a->wait_page_loaded("nope", 0ns));

      // On the loop's own thread nothing waits: it tells how things are.
      std::promise<void> asked;
      h.fake->act([&, a](AdapterEvents&) {
        // Waiting here would block the loop that delivers the load events. The calls therefore
        // ignore their bound and answer true for the loaded page and false for the other.
        on_main_loaded = a->wait_page_loaded("splashscreen", 20s);
        on_main_unloaded = a->wait_page_loaded("main", 20s);
        asked.set_value();
      });
      // Holds the worker until the main thread has used the promise, which lives in this scope.
      asked.get_future().wait();

      std::promise<void> gone;
      h.fake->act([&](AdapterEvents& e) {
        e.on_page_gone("splashscreen");
        gone.set_value();
      });
      gone.get_future().wait();
      // A bound of zero asks for the present state, which has gone back to not loaded.
      EXPECT_FALSE(a->wait_page_loaded("splashscreen", 0ns));

      // A window destroyed while its page is waited for ends the wait, well before its bound.
      t0 = std::chrono::steady_clock::now();
      // Runs beside the wait in either order. If the window goes first, the label is unknown and
      // the wait is false at once; if not, the wait is cut short.
      std::thread destroyer([a] { (void)a->destroy_window("main"); });
      EXPECT_FALSE(a->wait_page_loaded("main", 60s));
      EXPECT_LT(elapsed(t0), 30s);
      destroyer.join();

      // So does the end of the application.
      t0 = std::chrono::steady_clock::now();
      a->request_exit(0);
      // The page of this window was marked as gone above, so the wait cannot succeed at once and
      // only the end of the application can cut it short.
      EXPECT_FALSE(a->wait_page_loaded("splashscreen", 60s));
      EXPECT_LT(elapsed(t0), 30s);
    });
  });
  worker.join();
  EXPECT_FALSE(h.fake->timed_out);
  EXPECT_TRUE(on_main_loaded);
  EXPECT_FALSE(on_main_unloaded);
  EXPECT_FALSE(kept->wait_page_loaded("splashscreen", 0ns));
}

TEST(AppWindows, MonitorsAndPlacementGoThroughTheAdapterFromAnyThread) {
  Harness h;
  // The second monitor stands to the left of the first, so its x is negative. The checks below
  // make sure that the sign and the fractional scale survive the way to a worker thread.
  h.fake->monitors = {Monitor{1920, 1080, 0, 0, 1.0}, Monitor{2560, 1440, -2560, 0, 1.25}};
  auto app = h.build();
  std::thread worker;
  app->run([&](const AppPtr& a, RunEvent& ev) {
    if (ev.kind() != RunEvent::Kind::Ready) return;
    worker = std::thread([&, a] {
      auto list = a->monitors();
      ASSERT_TRUE(list.ok()) << list.error_text();
      ASSERT_EQ(list->size(), 2u);
      EXPECT_EQ((*list)[1].x, -2560);
      EXPECT_EQ((*list)[1].scale, 1.25);
      EXPECT_TRUE(a->places_windows());
      EXPECT_TRUE(a->set_window_position("main", -2048, 12).ok());
      EXPECT_EQ(a->set_window_position("gone", 1, 1).error_text(), "window not found: gone");
      {
        // The worker changes the state while the loop is running, hence the lock. It is released
        // before the next calls, which have to reach the adapter.
        std::lock_guard lock(h.fake->mutex);
        h.fake->monitors_error = "no display";
        h.fake->places_windows = false;
      }
      // The same two questions now get other answers, so both are put to the adapter each time and
      // not remembered from before.
      EXPECT_EQ(a->monitors().error_text(), "no display");
      EXPECT_FALSE(a->places_windows());
      a->request_exit(0);
    });
  });
  worker.join();
  EXPECT_FALSE(h.fake->timed_out);
  const auto log = h.fake->log_copy();
  EXPECT_NE(std::find(log.begin(), log.end(), "position:main:-2048,12"), log.end());
  // Both calls for the list reached the adapter, the one that failed as well as the one that
  // succeeded.
  EXPECT_EQ(std::count(log.begin(), log.end(), "monitors"), 2);
}

// Where the web views keep their data reaches the adapter's web context as the builder set it.
TEST(AppSeams, WebDataPlaceComesFromTheBuilder) {
  // Both settings are tried, so a value that ignored the builder would fail one of the rounds. The
  // folder is passed on even when the data is to stay in memory.
  for (const bool in_memory : {false, true}) {
    Harness h;
    h.builder.web_data(WebData{"/home/ada/.local/share/app.test", in_memory});
    auto app = h.build();
    ASSERT_TRUE(app);
    app->run([&](const AppPtr& a, RunEvent& ev) {
      if (ev.kind() == RunEvent::Kind::Ready) a->request_exit(0);
    });
    ASSERT_TRUE(h.fake->setup);
    EXPECT_EQ(h.fake->setup->data_directory, "/home/ada/.local/share/app.test");
    EXPECT_EQ(h.fake->setup->data_in_memory, in_memory);
  }
}

}  // namespace
}  // namespace platform
