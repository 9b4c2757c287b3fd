/*
 * Builds and runs a web-view application. A builder gathers plugins, hooks and handlers; building
 * starts the adapter, makes the shared core and lets the plugins add their own handlers; running
 * hands the core to the adapter, which calls it back until told to quit. Work from other threads
 * enters through one queue that the adapter, once woken, has drained on the main thread. A mutex
 * guards that queue, the window labels, the loaded marks and the alive flag, which teardown clears
 * once. Handles may outlive the run: the core stays in memory, but new tasks are refused.
 */
#include "platform/core/app.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <utility>
#include <mutex>
#include <shared_mutex>
#include <set>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/core/log.hpp"

namespace platform {

// ---------------------------------------------------------------------------------------------
// SchemeResponder

struct SchemeResponder::State {
  explicit State(std::function<void(SchemeResponse)> d) : deliver(std::move(d)) {}
  // Runs when the last responder sharing this state goes away. A handler that dropped the request
  // unanswered thus still yields a reply, with status 500; after a real answer the exchange finds
  // true and nothing is sent.
  ~State() {
    if (!answered.exchange(true) && deliver) {
      SchemeResponse r;
      r.status = 500;
      r.content_type = "text/plain";
      const std::string text = "no response";
      r.body.assign(text.begin(), text.end());
      deliver(std::move(r));
    }
  }
  std::function<void(SchemeResponse)> deliver;
  // Atomic because copies of the responder may answer from different threads; whichever swaps it
  // first delivers.
  std::atomic<bool> answered{false};
};

SchemeResponder::SchemeResponder(std::function<void(SchemeResponse)> deliver)
    : state_(std::make_shared<State>(std::move(deliver))) {}

// Const because only the shared state changes. A second answer is dropped silently, so a handler
// can race a timeout against its real reply without further checks.
void SchemeResponder::respond(SchemeResponse response) const {
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->deliver) state_->deliver(std::move(response));
}

// True from the moment an answer is claimed, which can be before it has reached the main thread.
bool SchemeResponder::answered() const { return state_ && state_->answered.load(); }

// ---------------------------------------------------------------------------------------------
// Helpers

std::string default_event_script(std::string_view event, const json& payload, std::string_view dom_event) {
  // ensure_ascii: the text is also valid JavaScript (no raw U+2028/U+2029); invalid UTF-8 is
  // replaced instead of throwing.
  const json detail = {{"event", std::string(event)}, {"payload", payload}};
  // The DOM event name and the detail both pass through a JSON dump, so quotes in either cannot
  // end the script early. Event "tick" with payload 1 and DOM event "x" gives
  // window.dispatchEvent(new CustomEvent("x",{detail:{"event":"tick","payload":1}}));
  return "window.dispatchEvent(new CustomEvent(" +
         json(std::string(dom_event)).dump(-1, ' ', true, json::error_handler_t::replace) + ",{detail:" +
         detail.dump(-1, ' ', true, json::error_handler_t::replace) + "}));";
}

std::string window_page_uri(std::string_view url) {
  if (url.find("://") != std::string_view::npos) return std::string(url);
  while (!url.empty() && url.front() == '/') url.remove_prefix(1);
  return "app://localhost/" + std::string(url);
}

namespace {

// What plugins and the builder add: schemes, scripts and handlers. This file alone knows it (the
// classes that hold it, App::Core and AppBuilder::Parts, are defined here too), so it has no
// linkage beyond the file; the file is compiled on its own, outside the unity batches, where a
// neighbour's header would take it for a type of a header.
struct AppSeams {
  // Names are unique here: add_scheme replaces instead of appending, and on_ready looks before it
  // adds "app".
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  std::vector<std::string> user_scripts;
  std::vector<std::string> every_page_scripts;
  std::vector<std::string> script_free_pages;
  std::vector<NavigationHandler> navigation;
  // The single slots from here on keep the last value set. Plugins are initialised after the
  // builder's seams have moved into the core, so a plugin's handler replaces the builder's, and a
  // later plugin's replaces an earlier one's.
  PageMessageHandler page_message;
  EventScript event_script;
  CloseInterceptor close_interceptor;
  WindowScript window_script;
  PageGoneHandler page_gone;
  ScriptDialogHandler script_dialog;
  DropHandler drop;
  MediaHandler media;
  // When set, it takes emit and emit_to over completely and no event script is built. Once a core
  // holds it, it is read and set under the core's mutex_.
  std::shared_ptr<EventSink> event_sink;
  WebData web_data;
};

constexpr std::string_view kEnded = "the application has ended";

// Text as HTML character data.
std::string html_text(std::string_view s) {
  // Works byte by byte and leaves all but these four characters alone, so UTF-8 text passes
  // through whole. Single quotes are not escaped: the result fits text and double-quoted
  // attributes.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Shown by windows until page serving registers the "app" scheme: the product's name and the
// window's label.
SchemeResponse placeholder_page(const SchemeRequest& request, const std::string& product) {
  SchemeResponse r;
  r.content_type = "text/html; charset=utf-8";
  const std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + html_text(product) + "</title></head>"
      "<body style=\"margin:0;display:flex;align-items:center;justify-content:center;"
      "height:100vh;font-family:sans-serif;background:#101418;color:#e8eef3\">"
      "<p>" + html_text(product) + " (" + html_text(request.window) + ")</p></body></html>";
  r.body.assign(html.begin(), html.end());
  return r;
}

// A name already present keeps its place and gets the new handler, so on_scheme_request, which
// stops at the first match, finds the latest one. Names are compared exactly, case included.
void add_scheme(AppSeams& s, std::string scheme, SchemeHandler handler) {
  for (auto& [name, h] : s.schemes) {
    if (name == scheme) {
      h = std::move(handler);
      return;
    }
  }
  s.schemes.emplace_back(std::move(scheme), std::move(handler));
}

void add_script(AppSeams& s, std::string source, UserScriptScope scope) {
  (scope == UserScriptScope::every_page ? s.every_page_scripts : s.user_scripts).push_back(std::move(source));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The core: the running application behind every handle.

class App::Core final : public AppHandle, public AdapterEvents, public std::enable_shared_from_this<Core> {
 public:
  // The constructing thread is recorded as the main thread for good, so build must be called on
  // the thread that will later run the loop.
  Core(Context ctx, std::unique_ptr<WebViewAdapter> adapter)
      : ctx_(std::move(ctx)), adapter_(std::move(adapter)), main_thread_(std::this_thread::get_id()) {}

  Context ctx_;
  std::unique_ptr<WebViewAdapter> adapter_;
  // Kept through teardown and cleared by ~App after it, so the handlers that plugins registered
  // are released while the plugins still exist.
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  SetupHook setup_;
  WindowEventHook window_hook_;
  RunEventHook run_hook_;
  AppSeams seams_;
  PageNames names_;
  const std::thread::id main_thread_;

  // Shared with other threads.
  mutable std::mutex mutex_;
  std::vector<std::string> labels_;  // in creation order
  // A subset of labels_: set_page_loaded refuses a label that is not listed, and a destroyed
  // window leaves both.
  std::set<std::string> loaded_;     // windows whose current page has finished loading
  std::condition_variable loaded_cv_;
  std::deque<std::function<void()>> queue_;
  // Goes false once, in teardown, and never back. It is not the opposite of exiting_, which is set
  // earlier, when the loop is told to quit.
  bool alive_ = true;
  std::shared_mutex wake_gate_;  // held shared while another thread wakes the adapter

  // Main thread only.
  struct FdWatch {
    // The adapter's own id for the watch, unlike the map's key; take_watches skips zero when it
    // ends them.
    std::uint64_t adapter_watch = 0;
    // Called when the watch is taken away from its owner; not called when the owner ends it by
    // returning stop.
    std::function<void()> abandoned;
    int fd = -1;
    // Shared so that a running turn keeps its callable alive even if the turn itself erases this
    // entry.
    std::shared_ptr<std::function<WatchTurn()>> readable;
  };
  std::map<std::uint64_t, FdWatch> fd_watches_;
  std::uint64_t next_fd_watch_ = 1;
  bool running_ = false;
  // Set when the loop is told to quit. It keeps an exit from starting twice, and window events,
  // close requests and page loads are ignored from then on.
  bool exiting_ = false;
  RunOutcome outcome_;

  AppPtr self() { return shared_from_this(); }
  bool on_main() const { return std::this_thread::get_id() == main_thread_; }
  bool is_main_thread() const override { return on_main(); }

  // ---- the way onto the main thread

  Status run_on_main_thread(std::function<void()> task) override {
    // on_wake drains until the queue is empty, so one wake covers the tasks that join a waiting
    // one. If A and B are posted before a drain, A finds the queue empty and wakes the adapter,
    // while B only lines up behind it.
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      if (!alive_) return make_error(std::string(kEnded));
      first = queue_.empty();
      queue_.push_back(std::move(task));
    }
    // Woken after the lock is let go, so that the main thread does not wake only to wait for it;
    // a queue that already held a task has its wake on the way. The gate keeps the adapter
    // while it is woken: teardown takes it alone before the adapter goes away.
    if (first) {
      std::shared_lock gate(wake_gate_);
      // Teardown may have run since the lock was let go, hence the test for an adapter that is
      // already gone.
      if (adapter_) adapter_->wake();
    }
    return {};
  }

  // Runs fn on the main thread and waits for its status (inline when already there).
  Status call_on_main(std::function<Status()> fn) {
    // Waiting here on the main thread would block the very thread that has to run the task.
    if (on_main()) {
      if (!alive()) return make_error(std::string(kEnded));
      return fn();
    }
    // A promise can only be moved, while std::function needs a callable it can copy, so the task
    // holds it through a shared pointer.
    auto promise = std::make_shared<std::promise<Status>>();
    auto future = promise->get_future();
    Status queued = run_on_main_thread([promise, fn = std::move(fn)] { promise->set_value(fn()); });
    if (!queued.ok()) return queued;
    try {
      return future.get();
    } catch (const std::future_error&) {
      return make_error(std::string(kEnded));  // dropped at teardown
    }
  }

  bool alive() const {
    std::lock_guard lock(mutex_);
    return alive_;
  }

  void on_wake() override {
    // Each task runs without the lock, so it may queue more work or call methods that take mutex_.
    // The alive flag and the queue are looked at again before each task, because the one before
    // may have changed either. Tasks run in the order they were posted.
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (!alive_ || queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  // ---- descriptors read on the main loop

  Status watch_readable(int fd, std::function<WatchTurn()> readable, std::function<void()> abandoned) override {
    // Set up from the main thread's queue. A registration dropped unrun (the application ended
    // first) reports itself abandoned when the queue lets go of it.
    struct Registration {
      std::function<WatchTurn()> readable;
      std::function<void()> abandoned;
      ~Registration() {
        if (abandoned) abandoned();
      }
    };
    auto reg = std::make_shared<Registration>();
    reg->readable = std::move(readable);
    reg->abandoned = std::move(abandoned);
    Status queued = run_on_main_thread([this, fd, reg] {
      const std::uint64_t key = next_fd_watch_++;
      FdWatch watch;
      watch.fd = fd;
      watch.readable = std::make_shared<std::function<WatchTurn()>>(std::move(reg->readable));
      // The adapter's callback holds only the key, and watch_turn looks the entry up anew each
      // time, so a callback that comes after the watch is gone just answers stop. The entry is
      // stored a few lines below; a callback before that would also be told to stop.
      auto placed = adapter_->watch_readable(fd, WatchTurn::wait, [this, key] { return watch_turn(key); });
      if (!placed) return;  // the registration's end reports it abandoned
      watch.adapter_watch = *placed;
      // Emptying the registration keeps its destructor silent. From here the map entry carries the
      // duty to tell the owner, so the owner hears of an abandoned watch from one place only.
      watch.abandoned = std::exchange(reg->abandoned, nullptr);
      fd_watches_.emplace(key, std::move(watch));
    });
    if (!queued.ok()) reg->abandoned = nullptr;  // refused: nothing was taken
    return queued;
  }

  // One turn of a watch.
  WatchTurn watch_turn(std::uint64_t key) {
    auto it = fd_watches_.find(key);
    if (it == fd_watches_.end()) return WatchTurn::stop;
    // A copy of the shared pointer, because the callable may call give_back_watches, which clears
    // the map while the callable is still running.
    const auto readable = it->second.readable;
    const WatchTurn turn = (*readable)();
    it = fd_watches_.find(key);  // the turn may have given the watches back
    if (it == fd_watches_.end()) return WatchTurn::stop;
    // The owner chose to stop, so abandoned is dropped without being called. No unwatch is made
    // here: the returned stop is the adapter's signal.
    if (turn == WatchTurn::stop) fd_watches_.erase(it);
    return turn;
  }

  // ---- windows

  bool has_window(std::string_view label) const override {
    // Takes the lock itself, and std::mutex is not recursive, so code already holding mutex_ has
    // to search labels_ directly, as set_page_loaded does.
    std::lock_guard lock(mutex_);
    return std::find(labels_.begin(), labels_.end(), label) != labels_.end();
  }

  std::vector<std::string> window_labels() const override {
    std::lock_guard lock(mutex_);
    return labels_;
  }

  // Waits until the page has loaded, the window is gone, the application has ended or the bound
  // has passed; only the first gives true. An unlisted label gives false at once. On the main
  // thread it never waits and just reports the current state, since a wait there would hold up the
  // callbacks that could settle it.
  bool wait_page_loaded(std::string_view label, std::chrono::nanoseconds bound) override {
    const std::string l(label);
    std::unique_lock lock(mutex_);
    auto settled = [&] {
      return !alive_ || loaded_.count(l) > 0 || std::find(labels_.begin(), labels_.end(), l) == labels_.end();
    };
    if (!on_main()) loaded_cv_.wait_for(lock, bound, settled);
    return alive_ && loaded_.count(l) > 0;
  }

  void set_page_loaded(const std::string& label, bool loaded) {
    {
      std::lock_guard lock(mutex_);
      if (loaded) {
        // A load reported for a window already gone must not leave a mark that a later window with
        // the same label would inherit.
        if (std::find(labels_.begin(), labels_.end(), label) == labels_.end()) return;
        loaded_.insert(label);
      } else {
        loaded_.erase(label);
      }
    }
    // Waiters may be waiting for different labels, so all are woken and each checks its own.
    loaded_cv_.notify_all();
  }

  // Main thread only. The label is listed after the adapter has made the window, so a failure
  // leaves nothing to undo, and before the plugins are told, so that they can already use the
  // window by its label.
  Status create_window_now(const WindowSettings& settings) {
    if (has_window(settings.label)) return make_error("a window labelled \"" + settings.label + "\" already exists");
    WindowCreate create{settings, window_page_uri(settings.url), ctx_.default_window_icon};
    Status st = adapter_->create_window(create);
    if (!st.ok()) return st;
    {
      std::lock_guard lock(mutex_);
      labels_.push_back(settings.label);
    }
    for (auto& p : plugins_) p->on_window_created(self(), settings.label);
    return {};
  }

  Status existing(std::string_view label) const {
    if (has_window(label)) return {};
    return make_error("window not found: " + std::string(label));
  }

  Status create_window(const WindowSettings& settings) override {
    return call_on_main([this, settings] { return create_window_now(settings); });
  }
  Status show_window(std::string_view label) override {
    return call_on_main([this, l = std::string(label)]() -> Status {
      if (auto st = existing(l); !st.ok()) return st;
      return adapter_->show_window(l);
    });
  }
  Status hide_window(std::string_view label) override {
    return call_on_main([this, l = std::string(label)]() -> Status {
      if (auto st = existing(l); !st.ok()) return st;
      return adapter_->hide_window(l);
    });
  }
  // Takes the same path as a close request from the adapter: hooks hear of it and the interceptor
  // may keep the window. An ok status therefore means the request was handled, not that the window
  // is gone. destroy_window asks nobody.
  Status close_window(std::string_view label) override {
    return call_on_main([this, l = std::string(label)]() -> Status {
      if (auto st = existing(l); !st.ok()) return st;
      on_close_requested(l);
      return {};
    });
  }
  Status destroy_window(std::string_view label) override {
    return call_on_main([this, l = std::string(label)]() -> Status {
      if (auto st = existing(l); !st.ok()) return st;
      // The label is not removed here; that happens when the adapter reports the window Destroyed
      // to on_window_event.
      return adapter_->destroy_window(l);
    });
  }
  Result<std::vector<Monitor>> monitors() override {
    std::vector<Monitor> list;
    // The task may write to the local list because call_on_main does not return before the task
    // has run.
    Status st = call_on_main([this, &list]() -> Status {
      auto found = adapter_->monitors();
      if (!found) return found.error();
      list = std::move(found).value();
      return {};
    });
    if (!st.ok()) return st.error();
    return list;
  }
  Status set_window_position(std::string_view label, double x, double y) override {
    return call_on_main([this, l = std::string(label), x, y]() -> Status {
      if (auto st = existing(l); !st.ok()) return st;
      return adapter_->set_window_position(l, x, y);
    });
  }
  bool places_windows() override {
    // Stays false when the call is refused because the application has ended.
    bool places = false;
    (void)call_on_main([this, &places]() -> Status {
      places = adapter_->places_windows();
      return {};
    });
    return places;
  }
  Status evaluate_script(std::string_view label, std::string_view script) override {
    return call_on_main([this, l = std::string(label), s = std::string(script)]() -> Status {
      if (auto st = existing(l); !st.ok()) return st;
      return adapter_->evaluate_script(l, s);
    });
  }
  Status evaluate_script_then(std::string_view label, std::string_view script, ScriptDone ran) override {
    // Lets the callback fire once at most, whichever path gets there first. If the adapter reports
    // 3.0 and then returns a failure, the caller hears 3.0 and the later nullopt is dropped.
    struct Once {
      std::atomic<bool> fired{false};
      ScriptDone fn;
      void operator()(std::optional<double> value) {
        if (!fired.exchange(true) && fn) fn(value);
      }
    };
    auto once = std::make_shared<Once>();
    once->fn = std::move(ran);
    Status st = call_on_main([this, once, l = std::string(label), s = std::string(script)]() -> Status {
      if (auto st = existing(l); !st.ok()) return st;
      return adapter_->evaluate_script_then(l, s, [once](std::optional<double> value) { (*once)(value); });
    });
    if (!st.ok()) (*once)(std::nullopt);  // it never runs
    return st;
  }

  // ---- events to pages

  // Read from any thread: set before the loop runs, dropped at teardown.
  std::shared_ptr<EventSink> event_sink() const {
    // The returned shared pointer keeps the sink alive for the caller's emit even if teardown
    // drops it meanwhile. Teardown clears seams_ without this lock, after alive_ has gone false
    // under it, so no caller reads the sink at that point.
    std::lock_guard lock(mutex_);
    return alive_ ? seams_.event_sink : nullptr;
  }

  std::string event_script(std::string_view event, const json& payload) const {
    return seams_.event_script ? seams_.event_script(event, payload)
                               : default_event_script(event, payload, names_.event);
  }

  Status emit(std::string_view event, const json& payload) override {
    if (!is_valid_event_name(event)) return make_error("invalid event name: " + std::string(event));
    if (auto sink = event_sink()) return sink->emit(event, payload);
    std::string script = event_script(event, payload);
    // The windows are listed when the task runs, not when emit was called, so a window made in
    // between gets the event too. An ok status means the script was queued; failures in single
    // windows are ignored.
    return run_on_main_thread([this, script = std::move(script)] {
      for (const auto& label : window_labels()) (void)adapter_->evaluate_script(label, script);
    });
  }

  Status emit_to(std::string_view window, std::string_view event, const json& payload) override {
    if (!is_valid_event_name(event)) return make_error("invalid event name: " + std::string(event));
    if (auto sink = event_sink()) return sink->emit_to(window, event, payload);
    std::string script = event_script(event, payload);
    return run_on_main_thread([this, l = std::string(window), script = std::move(script)] {
      // A window that is unknown or gone by now is passed over silently, so the caller still sees
      // ok.
      if (has_window(l)) (void)adapter_->evaluate_script(l, script);
    });
  }

  // ---- exit

  void request_exit(int code) override {
    (void)run_on_main_thread([this, code] { exit_requested(code); });
  }

  // The code is empty when the last window has closed and set when request_exit was called. The
  // run hook may prevent the exit, and the loop then goes on, even with no window open. An exit
  // without a code ends with outcome 0.
  void exit_requested(std::optional<int> code) {
    if (exiting_) return;
    RunEvent ev = RunEvent::exit_requested(code);
    if (run_hook_) run_hook_(self(), ev);
    if (ev.exit_prevented()) return;
    end_loop(RunOutcome{code.value_or(0)});
  }

  void end_loop(RunOutcome outcome) {
    if (exiting_) return;
    // Set before the hook runs, so that whatever the hook does cannot begin a second exit. The
    // loop is told to quit only after the hook has returned.
    exiting_ = true;
    outcome_ = outcome;
    RunEvent ev = RunEvent::exit();
    if (run_hook_) run_hook_(self(), ev);
    adapter_->quit();
  }

  // For failures while starting up. Unlike end_loop it sends the run hook no exit event; once an
  // exit is under way it only logs.
  void fatal(const std::string& message) {
    log::line(message);
    if (exiting_) return;
    exiting_ = true;
    outcome_ = RunOutcome{101};
    adapter_->quit();
  }

  // ---- page calls

  void invoke(Invocation&& call) override {
    if (!call.app) call.app = self();
    constexpr std::string_view prefix = "plugin:";
    const std::string_view name = call.command;
    // substr stops at the end of a short name, so such a name simply compares unequal: "plugin"
    // goes to the handler, while "plugin:x" is refused below.
    if (name.substr(0, prefix.size()) != prefix) {
      if (handler_) {
        // The call itself is given away to the handler, so a copy of its resolver is kept to
        // reject the call if the handler returns false.
        Resolver resolver = call.resolver;
        if (handler_(std::move(call))) return;
        resolver.reject(command_not_found(name));
        return;
      }
      call.resolver.reject(command_not_found(call.command));
      return;
    }
    // "plugin:" calls are the page-serving pipeline's (it checks them against the access table
    // and routes them to the plugins' commands); none of them is taken here.
    call.resolver.reject(command_not_found(call.command));
  }

  // ---- AdapterEvents

  void on_ready() override {
    running_ = true;
    // Relative window urls resolve to the app scheme, so something has to answer it. This is done
    // before the scheme names are collected for the adapter below, or the placeholder would never
    // be registered there.
    if (std::none_of(seams_.schemes.begin(), seams_.schemes.end(), [](auto& s) { return s.first == "app"; })) {
      seams_.schemes.emplace_back("app", [product = ctx_.config.product_name](const AppPtr&, SchemeRequest req,
                                                                              SchemeResponder r) {
        r.respond(placeholder_page(req, product));
      });
    }
    WebContextSetup setup;
    setup.identifier = ctx_.config.identifier;
    for (auto& [name, handler] : seams_.schemes) setup.uri_schemes.push_back(name);
    setup.user_scripts = seams_.user_scripts;
    setup.every_page_scripts = seams_.every_page_scripts;
    setup.script_free_pages = seams_.script_free_pages;
    setup.message_handler = names_.channel;
    setup.window_script = seams_.window_script;
    setup.data_directory = seams_.web_data.folder;
    setup.data_in_memory = seams_.web_data.in_memory;
    // The order of start is fixed: web context, configured windows, setup hook, ready event.
    // Windows need the schemes and scripts given here, and the setup hook can count on the
    // windows. A failure at any step goes to fatal, and the later steps do not run.
    if (Status st = adapter_->setup_web_context(setup); !st.ok()) {
      fatal("Failed to setup app: " + st.error_text());
      return;
    }
    for (const auto& w : ctx_.config.windows) {
      if (!w.create) continue;
      if (Status st = create_window_now(w); !st.ok()) {
        fatal("Failed to setup app: cannot create window \"" + w.label + "\": " + st.error_text());
        return;
      }
    }
    if (setup_) {
      Status st = setup_(self());
      if (!st.ok()) {
        fatal("Failed to setup app: " + st.error_text());
        return;
      }
    }
    // An exit may have begun during the steps above; its event must not be followed by a ready
    // event.
    if (exiting_) return;
    RunEvent ev = RunEvent::ready();
    if (run_hook_) run_hook_(self(), ev);
  }

  void deliver_window_event(std::string_view label, const WindowEvent& event) {
    if (window_hook_) window_hook_(self(), label, event);
    RunEvent ev = RunEvent::window(std::string(label), event);
    if (run_hook_) run_hook_(self(), ev);
  }

  void on_close_requested(std::string_view label) override {
    if (exiting_ || !has_window(label)) return;
    // Copied so that the label outlasts whatever the hooks do to the window.
    const std::string l(label);
    deliver_window_event(l, WindowEvent{WindowEvent::Kind::CloseRequested});
    // True means the interceptor has taken the close over and the window is left alone. Otherwise
    // the window is looked up again, because a hook may already have destroyed it.
    if (seams_.close_interceptor && seams_.close_interceptor(self(), l)) return;
    if (has_window(l)) (void)adapter_->destroy_window(l);
  }

  void on_window_event(std::string_view label, const WindowEvent& event) override {
    if (exiting_) return;
    const std::string l(label);
    bool none_left = false;
    // The label goes before anyone is told, so hooks already see the window as gone, and a second
    // Destroyed for it returns early. With windows a and b, losing a leaves b and none_left stays
    // false; losing b empties the list and requests an exit.
    if (event.kind == WindowEvent::Kind::Destroyed) {
      std::lock_guard lock(mutex_);
      auto it = std::find(labels_.begin(), labels_.end(), l);
      if (it == labels_.end()) return;
      labels_.erase(it);
      loaded_.erase(l);
      none_left = labels_.empty();
    }
    if (event.kind == WindowEvent::Kind::Destroyed) loaded_cv_.notify_all();  // its waiters give up
    if (event.kind == WindowEvent::Kind::Destroyed && seams_.page_gone) seams_.page_gone(self(), l);
    deliver_window_event(l, event);
    // Decided before the hooks ran: a window opened by one of them does not cancel this request,
    // but the run hook can still prevent the exit.
    if (none_left) exit_requested(std::nullopt);
  }

  void on_scheme_request(SchemeRequest request, std::function<void(SchemeResponse)> respond) override {
    // The adapter's respond must run on the main thread; the responder may be used anywhere.
    std::weak_ptr<Core> weak = weak_from_this();
    // Holds the core weakly, because a handler may keep its responder for long and that must not
    // keep the application alive. An answer that comes after teardown is dropped on either thread.
    auto deliver = [weak, respond = std::move(respond)](SchemeResponse r) mutable {
      auto core = weak.lock();
      if (!core) return;
      if (core->on_main()) {
        if (core->alive()) respond(std::move(r));
        return;
      }
      (void)core->run_on_main_thread(
          [respond, r = std::move(r)]() mutable { respond(std::move(r)); });
    };
    SchemeResponder responder(std::move(deliver));
    for (auto& [name, handler] : seams_.schemes) {
      if (name == request.scheme) {
        // The handler gets a copy of the responder and may keep it to answer later. If it keeps
        // none and has not answered, the state's destructor replies once the local one goes.
        handler(self(), std::move(request), responder);
        return;
      }
    }
    SchemeResponse r;
    r.status = 404;
    responder.respond(std::move(r));
  }

  NavigationDecision on_navigation(const NavigationRequest& request) override {
    // Handlers are asked in the order they were added and the first denial ends the round, so
    // later ones may not see a denied request. With no handlers navigation is allowed.
    for (auto& h : seams_.navigation) {
      if (h(self(), request) == NavigationDecision::Deny) return NavigationDecision::Deny;
    }
    return NavigationDecision::Allow;
  }

  void on_page_message(PageMessage message) override {
    if (seams_.page_message) seams_.page_message(self(), std::move(message));
  }

  void on_page_gone(std::string_view label) override {
    // The window itself stays listed; only its loaded mark goes, so wait_page_loaded waits for the
    // next page. The page_gone handler is also called by on_window_event when the window is
    // destroyed.
    set_page_loaded(std::string(label), false);
    if (seams_.page_gone) seams_.page_gone(self(), label);
  }

  void on_page_loaded(std::string_view label) override {
    if (exiting_) return;
    set_page_loaded(std::string(label), true);
  }

  bool on_script_dialog(const ScriptDialog& dialog, std::function<void(bool)> done) override {
    // With no handler the answer is false and done is never called.
    if (!seams_.script_dialog) return false;
    // The adapter's done must run on the main thread; the handler may answer from anywhere.
    std::weak_ptr<Core> weak = weak_from_this();
    auto deliver = [weak, done = std::move(done)](bool accepted) {
      auto core = weak.lock();
      if (!core) return;
      if (core->on_main()) {
        done(accepted);
        return;
      }
      (void)core->run_on_main_thread([done, accepted] { done(accepted); });
    };
    return seams_.script_dialog(self(), dialog, std::move(deliver));
  }

  void on_files_dropped(std::string_view label, const std::vector<std::string>& paths) override {
    if (seams_.drop) seams_.drop(self(), label, paths);
  }

  bool on_media_request(const MediaRequest& request) override {
    return seams_.media && seams_.media(self(), request);
  }

  // ---- lifecycle

  RunOutcome run(RunEventHook hook) {
    // Blocks in the adapter's loop until it ends. Teardown then destroys the adapter, so an App
    // can be run only once.
    run_hook_ = std::move(hook);
    adapter_->run(*this);
    teardown();
    return outcome_;
  }

  // The watches ended in the adapter; what each owner is to be told.
  std::vector<std::function<void()>> take_watches() {
    // The callbacks are collected rather than called, because an owner may come back into this
    // class and change the map while it is being walked. Callers run them afterwards and skip
    // empty ones.
    std::vector<std::function<void()>> abandoned;
    for (auto& [key, watch] : fd_watches_) {
      if (adapter_ && watch.adapter_watch != 0) adapter_->unwatch_readable(watch.adapter_watch);
      abandoned.push_back(std::move(watch.abandoned));
    }
    fd_watches_.clear();
    return abandoned;
  }

  void give_back_watches() override {
    // The watches belong to the main thread and have no lock, so a call from elsewhere does
    // nothing.
    if (!on_main()) return;
    for (auto& give_back : take_watches()) {
      if (give_back) give_back();
    }
  }

  // Called after the loop, after a failed plugin and again by ~App; only the first call gets past
  // the alive check. The flag falls before anything is released, so no new task can enter while
  // the rest is taken apart.
  void teardown() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      if (!alive_) return;
      alive_ = false;
      // Swapped out so that the tasks are destroyed without the lock: a dropped watch registration
      // calls its owner, who may come back into a method that takes mutex_.
      dropped.swap(queue_);
      labels_.clear();
      loaded_.clear();
    }
    loaded_cv_.notify_all();
    dropped.clear();  // tasks waited for elsewhere now report "the application has ended"
    // Has to come before the adapter is reset, since ending a watch goes through it.
    std::vector<std::function<void()>> abandoned = take_watches();
    {
      // A thread may have queued its task before alive_ fell and be inside wake only now. Taking
      // the gate alone waits for it, and a thread that comes later finds adapter_ empty.
      std::unique_lock gate(wake_gate_);
      adapter_.reset();
    }
    for (auto& give_back : abandoned) {
      if (give_back) give_back();
    }
    // Hooks and handlers may have captured a handle to this core. Releasing them here breaks that
    // circle, which would otherwise keep the core alive forever.
    run_hook_ = nullptr;
    window_hook_ = nullptr;
    setup_ = nullptr;
    handler_ = nullptr;
    seams_ = AppSeams{};
  }
};

// ---------------------------------------------------------------------------------------------
// PluginContext for one plugin's init

namespace {

// Writes a plugin's additions straight into the core's seams. It holds plain references and lives
// only for one turn of the loop in build, so a plugin may use it during init but must not keep it.
class PluginContextImpl final : public PluginContext {
 public:
  PluginContextImpl(App::Core& core, const json& settings) : core_(core), settings_(settings) {}
  void register_uri_scheme(std::string scheme, SchemeHandler handler) override {
    add_scheme(core_.seams_, std::move(scheme), std::move(handler));
  }
  void add_user_script(std::string source, UserScriptScope scope = UserScriptScope::scripted_pages) override {
    add_script(core_.seams_, std::move(source), scope);
  }
  void add_script_free_page(std::string url) override { core_.seams_.script_free_pages.push_back(std::move(url)); }
  void add_navigation_handler(NavigationHandler handler) override {
    core_.seams_.navigation.push_back(std::move(handler));
  }
  void set_page_message_handler(PageMessageHandler handler) override {
    core_.seams_.page_message = std::move(handler);
  }
  void set_event_script(EventScript script) override { core_.seams_.event_script = std::move(script); }
  void set_close_interceptor(CloseInterceptor interceptor) override {
    core_.seams_.close_interceptor = std::move(interceptor);
  }
  void set_window_script(WindowScript script) override { core_.seams_.window_script = std::move(script); }
  void set_page_gone_handler(PageGoneHandler handler) override { core_.seams_.page_gone = std::move(handler); }
  void set_script_dialog_handler(ScriptDialogHandler handler) override {
    core_.seams_.script_dialog = std::move(handler);
  }
  void set_drop_handler(DropHandler handler) override { core_.seams_.drop = std::move(handler); }
  void set_media_handler(MediaHandler handler) override { core_.seams_.media = std::move(handler); }
  void set_event_sink(std::shared_ptr<EventSink> sink) override {
    // Threads begun by an earlier plugin may already be emitting, and event_sink reads this slot
    // under the same lock.
    std::lock_guard lock(core_.mutex_);
    core_.seams_.event_sink = std::move(sink);
  }
  const Context& context() const override { return core_.ctx_; }
  const json& settings() const override { return settings_; }
  // Works during init because build already holds the core in a shared pointer by then.
  AppPtr app() const override { return core_.shared_from_this(); }
  const PageNames& page_names() const override { return core_.names_; }

 private:
  App::Core& core_;
  const json& settings_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// AppBuilder

struct AppBuilder::Parts {
  // The order of registration is kept: plugins are initialised in it, and told of new windows in
  // it.
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler handler;
  SetupHook setup;
  WindowEventHook window_hook;
  AdapterFactory adapter;
  AppSeams seams;
  PageNames names;
};

AppBuilder::AppBuilder() : parts_(std::make_unique<Parts>()) {}
AppBuilder::~AppBuilder() = default;
// Moving takes parts_ along and leaves the source with none, so a moved-from builder can only be
// destroyed or assigned to.
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

// The pointer must not be null: build asks each plugin for its name without a check.
AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  parts_->handler = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHook hook) {
  parts_->window_hook = std::move(hook);
  return *this;
}
// Required: build fails without it. The factory is only stored here and is called once the other
// checks in build have passed.
AppBuilder& AppBuilder::adapter(AdapterFactory factory) {
  parts_->adapter = std::move(factory);
  return *this;
}
AppBuilder& AppBuilder::page_names(PageNames names) {
  parts_->names = std::move(names);
  return *this;
}
AppBuilder& AppBuilder::web_data(WebData data) {
  parts_->seams.web_data = std::move(data);
  return *this;
}
// A plugin that registers the same scheme during init replaces this handler.
void AppBuilder::register_uri_scheme(std::string scheme, SchemeHandler handler) {
  add_scheme(parts_->seams, std::move(scheme), std::move(handler));
}
void AppBuilder::add_user_script(std::string source, UserScriptScope scope) {
  add_script(parts_->seams, std::move(source), scope);
}
void AppBuilder::add_script_free_page(std::string url) { parts_->seams.script_free_pages.push_back(std::move(url)); }
void AppBuilder::add_navigation_handler(NavigationHandler handler) {
  parts_->seams.navigation.push_back(std::move(handler));
}
void AppBuilder::set_page_message_handler(PageMessageHandler handler) {
  parts_->seams.page_message = std::move(handler);
}
void AppBuilder::set_event_script(EventScript script) { parts_->seams.event_script = std::move(script); }
void AppBuilder::set_close_interceptor(CloseInterceptor interceptor) {
  parts_->seams.close_interceptor = std::move(interceptor);
}
void AppBuilder::set_window_script(WindowScript script) { parts_->seams.window_script = std::move(script); }
void AppBuilder::set_page_gone_handler(PageGoneHandler handler) { parts_->seams.page_gone = std::move(handler); }
void AppBuilder::set_script_dialog_handler(ScriptDialogHandler handler) {
  parts_->seams.script_dialog = std::move(handler);
}
void AppBuilder::set_drop_handler(DropHandler handler) { parts_->seams.drop = std::move(handler); }
void AppBuilder::set_media_handler(MediaHandler handler) { parts_->seams.media = std::move(handler); }
// Needs no lock, unlike the plugin's way of setting it: no core exists yet that other threads
// could be reading.
void AppBuilder::set_event_sink(std::shared_ptr<EventSink> sink) { parts_->seams.event_sink = std::move(sink); }

Result<std::unique_ptr<App>> AppBuilder::build(Context context) {
  // Takes everything out and leaves fresh parts behind, so the builder starts empty again whether
  // or not this build succeeds.
  Parts parts = std::move(*parts_);
  parts_ = std::make_unique<Parts>();
  if (!parts.adapter) return make_error("no web-view adapter was given");
  if (std::string bad = page_names_error(parts.names); !bad.empty()) return make_error(bad);

  // Names must be unique because each plugin finds its settings in the configuration by name.
  std::set<std::string> names;
  for (const auto& p : parts.plugins) {
    if (!names.insert(p->name()).second) return make_error("plugin registered twice: " + p->name());
  }

#if defined(__GLIBC__)
  // glibc maps a block of 128 KiB or more on its own and gives it back when it is freed, but once
  // such a block is freed it raises that size to the block's: after the first large call the
  // page's messages, their copies and their parsed values (a MiB each) are carved from the heaps
  // instead, and what they free there stays with the program. The size is kept where it starts.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  // Comes after the checks that need no adapter, so a wrong setup fails before anything is
  // started.
  std::unique_ptr<WebViewAdapter> adapter = parts.adapter();
  if (!adapter) return make_error("the web-view adapter could not be created");
  if (Status st = adapter->start(); !st.ok()) return st.error();

  auto core = std::make_shared<App::Core>(std::move(context), std::move(adapter));
  core->handler_ = std::move(parts.handler);
  core->setup_ = std::move(parts.setup);
  core->window_hook_ = std::move(parts.window_hook);
  core->seams_ = std::move(parts.seams);
  core->names_ = std::move(parts.names);
  core->plugins_ = std::move(parts.plugins);

  // Static because the context hands out a reference to it. A plugin with no entry in the
  // configuration sees null settings, not an error.
  static const json kNoSettings = nullptr;
  for (auto& p : core->plugins_) {
    auto it = core->ctx_.config.plugins.find(p->name());
    PluginContextImpl pctx(*core, it == core->ctx_.config.plugins.end() ? kNoSettings : it->second);
    if (Status st = p->init(pctx); !st.ok()) {
      // Plugins initialised earlier may have left tasks, watches or handlers in the core, and this
      // ends them. It does not touch plugins_, so p can still be named in the message.
      core->teardown();
      return make_error("plugin " + p->name() + " failed to initialise: " + st.error_text());
    }
  }
  return std::unique_ptr<App>(new App(std::move(core)));
}

// ---------------------------------------------------------------------------------------------
// App

App::App(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// Does nothing more in teardown if run has already been through it. The plugins are cleared
// explicitly because a handle held elsewhere may keep the core alive long after the App.
App::~App() {
  core_->teardown();
  core_->plugins_.clear();
}

RunOutcome App::run(RunEventHook on_run_event) { return core_->run(std::move(on_run_event)); }

// The handle shares ownership of the core and may outlive the App; work sent to the main thread
// through it is then refused with an error.
AppPtr App::handle() const { return core_; }

const Context& App::context() const { return core_->ctx_; }

}  // namespace platform
