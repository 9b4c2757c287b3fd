// The GTK adapter's seams in a real web view: a custom scheme serves the page, the user script
// runs first, page messages arrive, scripts and events are evaluated in the page, navigations
// are decided by the handlers.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display_support.hpp"
#include "platform/core/app.hpp"
#include "platform/gtk/gtk_adapter.hpp"

namespace platform {
namespace {

using ::testing::Contains;

// The data folders under a temporary home, and one 320x240 window "main" with its page at index.html.
Context one_window_context(const std::filesystem::path& home) {
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  Context ctx;
  ctx.config.identifier = "test.velms.gtk";
  WindowSettings w;
  w.label = "main";
  w.url = "index.html";
  w.width = 320;
  w.height = 240;
  ctx.config.windows = {w};
  return ctx;
}

// A response of this type and body.
SchemeResponse response(std::string type, std::string_view body) {
  SchemeResponse resp;
  resp.content_type = std::move(type);
  resp.body.assign(body.begin(), body.end());
  return resp;
}

// Runs the application until it exits, or asks it to exit with 3 after 30 seconds.
RunOutcome run_with_watchdog(App& app) {
  std::atomic<bool> done{false};
  AppPtr handle = app.handle();
  std::thread watchdog([handle, &done] {
    for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) handle->request_exit(3);
  });
  RunOutcome out = app.run([](const AppPtr&, RunEvent&) {});
  done = true;
  watchdog.join();
  return out;
}

// Builds the application, runs it until it exits (run_with_watchdog) and removes its home; nothing
// when it could not be built.
std::optional<RunOutcome> build_and_run(AppBuilder& builder, Context ctx, const std::filesystem::path& home) {
  auto built = builder.build(std::move(ctx));
  if (!built.ok()) {
    ADD_FAILURE() << built.error_text();
    velms_display::remove_tree(home);
    return std::nullopt;
  }
  auto app = std::move(built).value();
  RunOutcome out = run_with_watchdog(*app);
  velms_display::remove_tree(home);
  return out;
}

constexpr const char* kPage = R"(<!doctype html><html><body><script>
  const post = (m) => window.webkit.messageHandlers.bridge.postMessage(m);
  window.addEventListener("bridge:event", (e) => post("event:" + e.detail.event + ":" + JSON.stringify(e.detail.payload)));
  post("loaded:" + location.href + ":" + window.__INJECTED__);
</script></body></html>)";

TEST(GtkAdapter, SchemeScriptMessageEvaluateEventAndNavigationWorkInARealWebView) {
  const auto home = std::filesystem::temp_directory_path() / ("velms-gtk-" + std::to_string(::getpid()));
  Context ctx = one_window_context(home);

  std::mutex m;
  std::vector<std::string> messages, navigations, requests;
  AppBuilder builder;
  builder.adapter([] { return make_gtk_adapter(); });
  builder.add_user_script("window.__INJECTED__ = 42;");
  builder.register_uri_scheme("app", [&](const AppPtr&, SchemeRequest req, SchemeResponder r) {
    {
      std::lock_guard lock(m);
      requests.push_back(req.window + " " + req.method + " " + req.uri);
    }
    SchemeResponse resp;
    resp.content_type = "text/html";
    resp.headers = {{"Content-Security-Policy", "default-src 'self' 'unsafe-inline'"}};
    const std::string page = kPage;
    resp.body.assign(page.begin(), page.end());
    std::thread([r, resp] { r.respond(resp); }).detach();  // answered from another thread
  });
  builder.add_navigation_handler([&](const AppPtr& app, const NavigationRequest& n) {
    std::lock_guard lock(m);
    navigations.push_back(n.uri);
    if (n.uri.rfind("app://", 0) == 0) return NavigationDecision::Allow;
    (void)app->evaluate_script("main", "window.webkit.messageHandlers.bridge.postMessage('denied')");
    return NavigationDecision::Deny;
  });
  builder.set_page_message_handler([&](const AppPtr& app, PageMessage msg) {
    {
      std::lock_guard lock(m);
      messages.push_back(msg.body);
    }
    if (msg.body.rfind("loaded:", 0) == 0) {
      EXPECT_EQ(msg.window, "main");
      EXPECT_EQ(msg.origin, "app://localhost/index.html");
      (void)app->emit("ping", {{"n", 1}});
    } else if (msg.body.rfind("event:", 0) == 0) {
      (void)app->evaluate_script("main", "location.href = 'https://example.invalid/'");
    } else if (msg.body == "denied") {
      app->request_exit(0);
    }
  });
  const auto out = build_and_run(builder, std::move(ctx), home);
  ASSERT_TRUE(out);

  EXPECT_EQ(out->exit_code, 0) << "timed out";
  EXPECT_THAT(requests, Contains("main GET app://localhost/index.html"));
  EXPECT_THAT(messages, Contains("loaded:app://localhost/index.html:42"));
  EXPECT_THAT(messages, Contains("event:ping:{\"n\":1}"));
  EXPECT_THAT(messages, Contains("denied"));
  EXPECT_THAT(navigations, Contains("https://example.invalid/"));
}

// Two windows: "front", shown, then "back", hidden, each with its page named after it.
Context front_and_back_context(const std::filesystem::path& home) {
  Context ctx = one_window_context(home);
  WindowSettings back = ctx.config.windows.front();
  ctx.config.windows.front().label = "front";
  ctx.config.windows.front().url = "front.html";
  back.label = "back";
  back.url = "back.html";
  back.visible = false;
  ctx.config.windows.push_back(back);
  return ctx;
}

constexpr const char* kNamedPage = R"(<!doctype html><html><body><script>
  window.addEventListener('load', () => window.webkit.messageHandlers.bridge.postMessage('loaded:' + location.pathname));
</script></body></html>)";

SchemeResponse named_page() {
  SchemeResponse resp;
  resp.content_type = "text/html";
  resp.headers = {{"Content-Security-Policy", "default-src 'self' 'unsafe-inline'"}};
  const std::string page = kNamedPage;
  resp.body.assign(page.begin(), page.end());
  return resp;
}

// Runs the two windows' app: every page request is recorded ("asked:<window>") and handed to
// `serve` (under the lock), every page's load report is recorded, and the app ends once the
// back page has loaded. The exit code (3: timed out).
struct FrontAndBack {
  std::mutex m;
  std::vector<std::string> seen;  // page requests and load reports, in their order
  std::function<void(AppBuilder&)> setup;  // more for the builder (scripts)

  bool asked(const std::string& window) {
    std::lock_guard lock(m);
    return std::find(seen.begin(), seen.end(), "asked:" + window) != seen.end();
  }

  int run(const std::string& name, const std::function<void(const AppPtr&, const SchemeRequest&, SchemeResponder)>& serve) {
    const auto home = std::filesystem::temp_directory_path() / ("velms-gtk-" + name + "-" + std::to_string(::getpid()));
    AppBuilder builder;
    builder.adapter([] { return make_gtk_adapter(); });
    if (setup) setup(builder);
    builder.register_uri_scheme("app", [&](const AppPtr& app, SchemeRequest req, SchemeResponder r) {
      std::lock_guard lock(m);
      seen.push_back("asked:" + req.window);
      serve(app, req, std::move(r));
    });
    builder.set_page_message_handler([&](const AppPtr& app, PageMessage msg) {
      std::lock_guard lock(m);
      seen.push_back(msg.body);
      if (msg.body == "loaded:/back.html") app->request_exit(0);
    });
    const auto out = build_and_run(builder, front_and_back_context(home), home);
    return out ? out->exit_code : -1;
  }
};

// A hidden window's page is asked for only after the shown window's first page has loaded (its
// web process does not start beside the shown one's): the shown page's answer is held until the
// hidden page is asked for, or for two seconds.
TEST(GtkAdapter, AHiddenWindowsPageLoadsAfterTheShownWindowsFirstPage) {
  FrontAndBack app;
  std::thread holder;
  const int code = app.run("order", [&](const AppPtr&, const SchemeRequest& req, SchemeResponder r) {
    if (req.window != "front") {
      r.respond(named_page());
      return;
    }
    holder = std::thread([&app, r] {
      for (int i = 0; i < 200 && !app.asked("back"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      r.respond(named_page());
    });
  });
  if (holder.joinable()) holder.join();

  EXPECT_EQ(code, 0) << "timed out";
  EXPECT_THAT(app.seen, ::testing::ElementsAre("asked:front", "loaded:/front.html", "asked:back", "loaded:/back.html"));
}

// A hidden window shown while the shown window's first page still loads gets its page at once.
TEST(GtkAdapter, AHiddenWindowShownBeforeTheFirstPageHasLoadedLoadsItsPageAtOnce) {
  FrontAndBack app;
  std::vector<SchemeResponder> unanswered;  // the front page is never answered
  const int code = app.run("shown", [&](const AppPtr& handle, const SchemeRequest& req, SchemeResponder r) {
    if (req.window != "front") {
      r.respond(named_page());
      return;
    }
    unanswered.push_back(r);
    (void)handle->show_window("back");
  });

  EXPECT_EQ(code, 0) << "timed out";
  EXPECT_THAT(app.seen, ::testing::ElementsAre("asked:front", "asked:back", "loaded:/back.html"));
}

// The own channel's postMessage returns a promise that the message's reply settles: from the
// main thread or another one, rejected with the answer's text after the answer mark or with the
// error's text (a space before an error's text that starts with the mark); an unanswered message
// whose reply is dropped on another thread leaves nothing behind that crashes.
constexpr const char* kReplyPage = R"(<!doctype html><html><body><script>
  const post = (m) => window.webkit.messageHandlers.bridge.postMessage(m);
  const seen = (p) => p.then((v) => 'resolved:' + typeof v + ':' + v,
                             (e) => e instanceof Error && e.message.startsWith('\x01') ? 'answered:' + e.message.slice(1)
                                  : 'rejected:' + (e instanceof Error ? 'Error:' + JSON.stringify(e.message) : typeof e + ':' + e));
  (async () => {
    const r = [];
    r.push(await seen(post('main-ok')));
    r.push(await seen(post('thread-ok')));
    r.push(await seen(post('main-error')));
    r.push(await seen(post('thread-error')));
    r.push(await seen(post('twice')));
    r.push(await seen(post('marked-error')));
    post('dropped');
    window.webkit.messageHandlers.bridge.postMessage('done:' + JSON.stringify(r));
  })();
</script></body></html>)";

TEST(GtkAdapter, PostedMessagesAreAnsweredThroughTheirOwnReply) {
  const auto home = std::filesystem::temp_directory_path() / ("velms-gtk-reply-" + std::to_string(::getpid()));
  Context ctx = one_window_context(home);

  std::string report;
  std::vector<std::thread> threads;
  AppBuilder builder;
  builder.adapter([] { return make_gtk_adapter(); });
  builder.register_uri_scheme("app", [&](const AppPtr&, SchemeRequest, SchemeResponder r) {
    r.respond(response("text/html", kReplyPage));
  });
  builder.set_page_message_handler([&](const AppPtr& app, PageMessage msg) {
    ASSERT_TRUE(msg.reply) << msg.body;
    const std::string& b = msg.body;
    if (b == "main-ok") {
      msg.reply(true, "{\"n\":1,\"text\":\"\u00e9\"}");
    } else if (b == "main-error") {
      msg.reply(false, "Command nope not found");
    } else if (b == "thread-ok" || b == "thread-error") {
      threads.emplace_back([reply = msg.reply, ok = b == "thread-ok"] { reply(ok, ok ? "42" : "from a thread"); });
    } else if (b == "marked-error") {
      msg.reply(false, "\x01not an answer");
    } else if (b == "twice") {
      msg.reply(true, "\"first\"");
      msg.reply(false, "second");
    } else if (b == "dropped") {
      threads.emplace_back([reply = std::move(msg.reply)]() mutable { reply = nullptr; });
    } else if (b.rfind("done:", 0) == 0) {
      report = b.substr(5);
      app->request_exit(0);
    }
  });
  const auto out = build_and_run(builder, std::move(ctx), home);
  for (auto& t : threads) t.join();
  ASSERT_TRUE(out);

  EXPECT_EQ(out->exit_code, 0) << "timed out";
  EXPECT_EQ(report, R"(["answered:{\"n\":1,\"text\":\"é\"}","answered:42",)"
                    R"("rejected:Error:\"Command nope not found\"","rejected:Error:\"from a thread\"",)"
                    R"("answered:\"first\"","rejected:Error:\" \\u0001not an answer\""])");
}

// The end of a page's load reaches the core: a thread that waits for it finds the document
// complete, its picture included.
TEST(GtkAdapter, AThreadWaitingForThePageFindsItLoaded) {
  const auto home = std::filesystem::temp_directory_path() / ("velms-gtk-load-" + std::to_string(::getpid()));
  Context ctx = one_window_context(home);

  std::string state;
  bool loaded = false;
  std::thread waiter;
  AppBuilder builder;
  builder.adapter([] { return make_gtk_adapter(); });
  builder.register_uri_scheme("app", [&](const AppPtr&, SchemeRequest req, SchemeResponder r) {
    SchemeResponse resp;
    std::string body;
    if (req.uri.find("dot.svg") != std::string::npos) {
      resp.content_type = "image/svg+xml";
      body = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)";
    } else {
      resp.content_type = "text/html";
      body = R"(<!doctype html><html><body><img id="dot" src="dot.svg"></body></html>)";
    }
    resp.body.assign(body.begin(), body.end());
    r.respond(resp);
  });
  builder.setup([&](const AppPtr& app) {
    waiter = std::thread([&, app] {
      loaded = app->wait_page_loaded("main", std::chrono::seconds(30));
      (void)app->evaluate_script("main", "window.webkit.messageHandlers.bridge.postMessage("
                                         "document.readyState + ':' + document.getElementById('dot').complete)");
    });
    return Status{};
  });
  builder.set_page_message_handler([&](const AppPtr& app, PageMessage msg) {
    state = msg.body;
    if (msg.reply) msg.reply(true, "null");
    app->request_exit(0);
  });
  const auto out = build_and_run(builder, std::move(ctx), home);
  waiter.join();
  ASSERT_TRUE(out);

  EXPECT_EQ(out->exit_code, 0) << "timed out";
  EXPECT_TRUE(loaded);
  EXPECT_EQ(state, "complete:true");
}


// A window shown at its creation shows its web view once its page has loaded (the page is hidden
// while it loads, and becomes visible after its load event), or, while a picture of the page is
// still awaited, once the bound after the page's arrival has passed (the picture is answered only
// then).
constexpr const char* kVisibilityPage = R"(<!doctype html><html><body><img src="late.svg"><script>
  const post = (m) => window.webkit.messageHandlers.bridge.postMessage(m);
  post('parsed:' + document.visibilityState);
  document.addEventListener('visibilitychange', () => post('visibility:' + document.visibilityState));
  window.addEventListener('load', () => post('load:' + document.visibilityState));
</script></body></html>)";

TEST(GtkAdapter, AShownWindowShowsItsViewOnceItsPageHasLoadedOrABoundAfterItArrived) {
  struct Case {
    const char* name;
    bool hold_picture;
    std::chrono::milliseconds bound;
    std::vector<std::string> seen;
  } cases[] = {
      {"loaded", false, std::chrono::seconds(60), {"parsed:hidden", "load:hidden", "visibility:visible"}},
      {"picture held", true, std::chrono::milliseconds(200), {"parsed:hidden", "visibility:visible", "load:visible"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto home = std::filesystem::temp_directory_path() / ("velms-gtk-shown-" + std::to_string(::getpid()));
    Context ctx = one_window_context(home);
    std::mutex m;
    std::vector<std::string> seen;
    std::optional<SchemeResponder> held;
    const auto picture = [] { return response("image/svg+xml", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)"); };
    AppBuilder builder;
    GtkAdapterOptions options;
    options.view_shown_within = c.bound;
    builder.adapter([options] { return make_gtk_adapter(options); });
    builder.register_uri_scheme("app", [&](const AppPtr&, SchemeRequest req, SchemeResponder r) {
      if (req.uri.find("late.svg") != std::string::npos) {
        std::lock_guard lock(m);
        if (c.hold_picture) {
          held = r;
        } else {
          r.respond(picture());
        }
        return;
      }
      r.respond(response("text/html", kVisibilityPage));
    });
    builder.set_page_message_handler([&](const AppPtr& app, PageMessage msg) {
      if (msg.reply) msg.reply(true, "null");
      std::lock_guard lock(m);
      seen.push_back(msg.body);
      if (msg.body == "visibility:visible" && held) {
        held->respond(picture());
        held.reset();
      }
      if (seen.size() == c.seen.size()) app->request_exit(0);
    });
    const auto out = build_and_run(builder, std::move(ctx), home);
    ASSERT_TRUE(out);

    EXPECT_EQ(out->exit_code, 0) << "timed out";
    EXPECT_EQ(seen, c.seen);
  }
}

// A page listed as running no script of its own gets neither the user scripts of the default
// scope nor the window script; a script for every page still goes there. It reports, at each
// page's load, which of them ran there.
TEST(GtkAdapter, AScriptFreePageGetsOnlyTheScriptsForEveryPage) {
  FrontAndBack app;
  app.setup = [](AppBuilder& b) {
    b.add_user_script("window.__SCOPED__ = 'scoped';");
    b.set_window_script([](std::string_view label) { return "window.__WINDOW__ = '" + std::string(label) + "';"; });
    b.add_user_script(R"(window.addEventListener('load', () => window.webkit.messageHandlers.bridge.postMessage(
        'ran:' + location.pathname + ':' + (window.__SCOPED__ || '-') + ':' + (window.__WINDOW__ || '-'))))",
                      UserScriptScope::every_page);
    b.add_script_free_page("app://localhost/front.html");
  };
  const int code = app.run("scripts", [](const AppPtr&, const SchemeRequest&, SchemeResponder r) { r.respond(named_page()); });

  EXPECT_EQ(code, 0) << "timed out";
  EXPECT_THAT(app.seen, Contains("ran:/front.html:-:-"));
  EXPECT_THAT(app.seen, Contains("ran:/back.html:scoped:back"));
}

// The name of a thread of a process (of the process itself, where the two ids are the same).
std::string process_name(int pid, int tid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The threads of this process and of the processes it started that run at a real-time scheduling
// policy, as "process name/thread name (id): policy".
std::vector<std::string> realtime_threads() {
  std::vector<std::string> found;
  std::vector<pid_t> program = velms_display::descendant_processes(::getpid());
  program.insert(program.begin(), ::getpid());
  for (const pid_t pid : program) {
    std::error_code gone;  // a process may end while it is looked at
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
      const int tid = std::atoi(entry.path().filename().c_str());
      const int policy = ::sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;  // the flag comes with the policy
      if (policy == SCHED_RR || policy == SCHED_FIFO) {
        found.push_back(process_name(pid, pid) + "/" + process_name(pid, tid) + " (" + std::to_string(tid) +
                        "): " + (policy == SCHED_RR ? "round-robin" : "fifo"));
      }
    }
  }
  return found;
}

constexpr const char* kTalkPage = R"(<!doctype html><html><body><script>
  const post = (m) => window.webkit.messageHandlers.bridge.postMessage(m);
  (async () => {
    // Every answer comes as a rejection (the answer's text after the mark).
    for (let i = 0; i < 20; i++) await post("talk").catch(() => {});
    post("done");
  })();
</script></body></html>)";

// The engine raises its own message threads to real-time scheduling where the process may (run by
// root, for one), in the program's process and in its web and network processes; spinning there
// for a lock the main thread held, one kept the main loop standing for a second on a loaded
// machine. No thread of the program or of a process it started runs at a real-time policy once a
// page has loaded and talked with it.
TEST(GtkAdapter, NoThreadOfTheProgramOrOfTheProcessesItStartedRunsAtARealTimePolicy) {
  const auto home = std::filesystem::temp_directory_path() / ("velms-gtk-realtime-" + std::to_string(::getpid()));
  Context ctx = one_window_context(home);
  std::vector<std::string> realtime;
  bool done = false;
  AppBuilder builder;
  builder.adapter([] { return make_gtk_adapter(); });
  builder.register_uri_scheme("app", [&](const AppPtr&, SchemeRequest, SchemeResponder r) {
    r.respond(response("text/html", kTalkPage));
  });
  builder.set_page_message_handler([&](const AppPtr& app, PageMessage msg) {
    if (msg.body == "talk") {
      if (msg.reply) msg.reply(true, "1");
      return;
    }
    if (msg.body != "done") return;
    realtime = realtime_threads();
    done = true;
    app->request_exit(0);
  });
  const auto out = build_and_run(builder, std::move(ctx), home);
  ASSERT_TRUE(out);
  ASSERT_TRUE(done) << "the page did not finish talking";
  EXPECT_THAT(realtime, ::testing::IsEmpty());
}

}  // namespace
}  // namespace platform
