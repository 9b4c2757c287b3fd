#pragma once
// What a page's command call looks like to the program's command handler, and the seams through
// which the program reaches the windows (events, window lookup, exit). Nothing here knows GTK.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/result.hpp"
#include "platform/core/window.hpp"

namespace platform {

using json = nlohmann::json;

struct Invocation;

// The answer to a posted message whose postMessage promise waits for it: ok resolves the promise
// with `text` (a string), otherwise it is rejected with `text`. May be called from any thread; the
// first call counts, later ones do nothing. Dropped unanswered, the page's promise is left to the
// engine.
using PageReply = std::function<void(bool ok, std::string text)>;

// Told once a page has run a script (or never will): the script's value when that is a number,
// nothing otherwise (no value, another kind of value, a script that did not run).
using ScriptDone = std::function<void(std::optional<double> value)>;

// The answer to one page call: a JSON result or a rejection text.
struct Answer {
  bool ok = true;
  json value;          // the result when ok
  std::string error;   // the rejection text when !ok
  // When set, the result as JSON text exactly as the command wrote it (member order kept);
  // it stands in for `value`.
  std::optional<std::string> raw_json;

  // The result as the page receives it: raw_json when set, otherwise value written compactly.
  std::string result_text() const { return raw_json ? *raw_json : value.dump(-1, ' ', false, json::error_handler_t::replace); }
};

// The one-shot answer path to the calling window. Copies share one state: the first answer
// wins and later ones are ignored, so a call is answered at most once. A resolver dropped
// without an answer leaves the call to the framework (which rejects unknown commands).
class Resolver {
 public:
  using Deliver = std::function<void(Answer)>;

  Resolver() = default;
  explicit Resolver(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

  void resolve(json value) const { deliver(Answer{true, std::move(value), {}, std::nullopt}); }
  void reject(std::string text) const { deliver(Answer{false, nullptr, std::move(text), std::nullopt}); }
  // Resolves with JSON text that the command wrote itself (a record in its declared member order).
  void resolve_json_text(std::string text) const { deliver(Answer{true, nullptr, {}, std::move(text)}); }
  template <class T>
  void answer(Result<T> result) const {
    if (result.ok()) {
      if constexpr (std::is_void_v<T>) {
        resolve(nullptr);
      } else {
        resolve(json(std::move(result).value()));
      }
    } else {
      reject(result.error_text());
    }
  }

  bool answered() const { return state_ && state_->answered.load(); }
  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  struct State {
    explicit State(Deliver d) : deliver(std::move(d)) {}
    Deliver deliver;
    std::atomic<bool> answered{false};
  };
  void deliver(Answer a) const {
    if (!state_ || state_->answered.exchange(true)) return;
    if (state_->deliver) state_->deliver(std::move(a));
  }
  std::shared_ptr<State> state_;
};

// Events to the windows. Event names may hold only letters, digits, '-', '/', ':' and '_'.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // To every window.
  virtual Status emit(std::string_view event, const json& payload) = 0;
  // To the window with this label only.
  virtual Status emit_to(std::string_view window_label, std::string_view event, const json& payload) = 0;
};

// What a descriptor watch's callback asks of the loop next.
enum class WatchTurn {
  wait,   // call again when the descriptor is readable (or its writing end is closed)
  again,  // call again on the next turn of the loop, readable or not: there is more to handle
  stop,   // remove the watch
};

// True when every byte of the name is an ASCII letter, digit, '-', '/', ':' or '_' and it is
// not empty.
bool is_valid_event_name(std::string_view name);

// The prefixes of the event names that the program and its framework send of their own accord
// ("app-": the program's life, such as "app-exit-requested"; "window:": a window's own events,
// such as "window:close-requested"). A party outside the program (the backend) never sends a name
// under one of them: see is_reserved_event_name.
std::vector<std::string_view> reserved_event_prefixes();
// Whether the name begins with one of reserved_event_prefixes().
bool is_reserved_event_name(std::string_view name);

// The running application as commands and hooks see it.
class AppHandle : public EventSink {
 public:
  // Whether a window with this label exists now.
  virtual bool has_window(std::string_view label) const = 0;
  // Asks the event loop to end with this exit code (hooks may cancel it).
  virtual void request_exit(int code) = 0;

  // The members below have bodies so that small fakes need not spell them out. The running
  // application (platform/app.hpp) implements every one. All may be called from any thread:
  // they are carried onto the main thread and, where they give a result, waited for. Once the
  // application has ended they do nothing and report an error.
  // On the main thread, when its loop will not run again (the display is gone): every descriptor
  // it watches is handed back to its owner (its `abandoned` runs), as at the end of the run.
  virtual void give_back_watches() {}

  // Labels of the windows that exist now, in creation order.
  virtual std::vector<std::string> window_labels() const { return {}; }
  // Creates a window (the label must be new) and opens its page.
  virtual Status create_window(const WindowSettings& settings) { return unsupported(settings.label); }
  virtual Status show_window(std::string_view label) { return unsupported(label); }
  virtual Status hide_window(std::string_view label) { return unsupported(label); }
  // A close request, like the title bar's close button: it can be intercepted (see the page
  // bridge's "window:close-requested"); otherwise the window is destroyed.
  virtual Status close_window(std::string_view label) { return unsupported(label); }
  // Destroys the window at once, without a close request.
  virtual Status destroy_window(std::string_view label) { return unsupported(label); }
  // Runs a script in the window's page; does not wait for it.
  virtual Status evaluate_script(std::string_view label, std::string_view script) {
    (void)script;
    return unsupported(label);
  }
  // The same, and `ran` is called once on the main thread when the page has run the script or
  // never will (the window or its page has gone, the script could not be handed over); on a
  // failure it has been called before the return.
  virtual Status evaluate_script_then(std::string_view label, std::string_view script, ScriptDone ran) {
    Status st = evaluate_script(label, script);
    if (ran) ran(std::nullopt);
    return st;
  }
  // Waits until the window's current page has finished loading (a page that failed to load has
  // finished too), at most `bound`. True when it has, also when that was before the call; false at
  // the bound, when the window does not exist (or goes away) and once the application has ended.
  // On the main thread it does not wait (the loop that loads the page would stand still): it
  // tells how things are now.
  virtual bool wait_page_loaded(std::string_view label, std::chrono::nanoseconds bound) {
    (void)label;
    (void)bound;
    return false;
  }
  // The monitors in the window system's order (physical pixels, see Monitor).
  virtual Result<std::vector<Monitor>> monitors() { return unsupported("monitors").error(); }
  // Moves a window's top-left corner to (x, y) in logical pixels.
  virtual Status set_window_position(std::string_view label, double x, double y) {
    (void)x;
    (void)y;
    return unsupported(label);
  }
  // Whether the window system lets the program place its windows (not under Wayland).
  virtual bool places_windows() { return false; }
  // Whether the caller runs on the main thread.
  virtual bool is_main_thread() const { return false; }
  // Queues a task for the main thread and returns at once (runs it inline when called there
  // from inside the loop's work). Fails once the application has ended.
  virtual Status run_on_main_thread(std::function<void()> task) {
    (void)task;
    return unsupported("main thread");
  }
  // Has the main loop watch a descriptor (a pipe's reading end), so that what arrives on it is
  // read on the main thread without another thread handing it over. Returns at once. On success
  // exactly one of two things follows: `readable` is called on the main thread whenever the
  // descriptor has bytes to read or its writing end is closed, and on the next turn after it
  // returned WatchTurn::again, until it returns WatchTurn::stop; or, when the loop cannot watch
  // it or the application ends before that, `abandoned` is called once (on the main thread, or
  // on the thread that tears the application down) and `readable` never again. On failure
  // neither is called: the caller reads the descriptor some other way. The descriptor stays the
  // caller's. What produces events for the pages never waits for them: each window keeps its own
  // bound (see the page delivery).
  virtual Status watch_readable(int fd, std::function<WatchTurn()> readable, std::function<void()> abandoned) {
    (void)fd;
    (void)readable;
    (void)abandoned;
    return unsupported("descriptor watch");
  }
  // Hands one call of the program's own commands to its command handler; an unknown name, and
  // every "plugin:" name (those are the page-serving pipeline's), is rejected with
  // "Command {} not found". Call on the main thread.
  virtual void invoke(Invocation&& call);

 protected:
  static Status unsupported(std::string_view what) {
    return make_error("not supported by this application handle: " + std::string(what));
  }
};

// One call from a page to a command of the program (names that do not begin with "plugin:").
struct Invocation {
  std::string window;                         // label of the calling window
  std::string command;                        // the command name as the page sent it
  json body = json::object();                 // the argument body
  std::optional<std::vector<std::uint8_t>> raw_body;  // set when the body was raw bytes
  std::shared_ptr<AppHandle> app;             // the running application
  Resolver resolver;                          // answers the page's pending call
};

// The program's command handler: returns true when it took the call (and will answer it),
// false when it does not know the name (the framework then rejects "Command {} not found").
using CommandHandler = std::function<bool(Invocation&&)>;

// The rejection text of a command that nothing serves.
std::string command_not_found(std::string_view command);

}  // namespace platform
