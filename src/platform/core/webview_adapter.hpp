#pragma once
// The seam between the application core and a windowing + web-view toolkit. The GTK3 +
// WebKitGTK adapter (gtk_adapter.cpp) is the real one; FakeAdapter serves the tests.
//
// Thread contract: every member except wake() is called on the main thread (the thread that
// called start() and run()); every callback of AdapterEvents arrives on that thread. wake() may
// be called from any thread, also after run() has returned (it is then a no-op).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/context.hpp"
#include "platform/core/ipc.hpp"
#include "platform/core/page_names.hpp"
#include "platform/core/result.hpp"
#include "platform/core/window.hpp"

namespace platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request of a page to a custom URI scheme ("app://localhost/index.html",
// "asset://localhost/%2Fhome%2F...").
struct SchemeRequest {
  std::string window;  // label of the window whose web view asks
  std::string scheme;  // "app", "asset"
  std::string uri;     // the whole address
  std::string method = "GET";
  Headers headers;
  std::vector<std::uint8_t> body;
};

// The rest of a response body that is too large to hold: read in bounded chunks while the
// engine takes it. Read from one thread at a time.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Up to `capacity` bytes; 0 at the end; an error text when reading fails.
  virtual Result<std::size_t> read(char* buffer, std::size_t capacity) = 0;
};

struct SchemeResponse {
  int status = 200;
  std::string reason;  // the status line's reason phrase (empty: the engine's own)
  std::string content_type;
  Headers headers;  // extra headers (Content-Security-Policy, Content-Range, ...)
  std::vector<std::uint8_t> body;
  // When set, the body goes on with rest_length bytes of this stream after `body`.
  std::shared_ptr<BodyStream> rest;
  std::uint64_t rest_length = 0;
};

// A navigation a web view is about to make (link click, location change, window.open).
struct NavigationRequest {
  std::string window;
  std::string uri;
  bool new_window = false;    // target "_blank" or window.open
  bool user_gesture = false;  // started by a click or key
  bool ctrl = false;          // modifier keys held during the click
  bool shift = false;
  int mouse_button = 0;       // 0: none, 1: primary, 2: middle, 3: secondary
};

enum class NavigationDecision { Allow, Deny };

// A message a page posted through window.webkit.messageHandlers.<name>.postMessage(text).
struct PageMessage {
  std::string window;  // label of the sending window
  std::string origin;  // the address of the page that posted it, as the web view reports it
  std::string body;    // the posted value as text (non-strings arrive as their JSON text)
  PageReply reply;     // set when the page's postMessage returns a promise of the answer
};

// Set up once on the web-view context before the first window is created.
// Where the web views keep their local storage, databases and the like.
struct WebData {
  // The data folder; empty: the adapter's own place for the identifier.
  std::string folder;
  // Nothing is written to disk or read from it for the whole run (the folder is left untouched).
  bool in_memory = false;
};

struct WebContextSetup {
  std::string identifier;                  // names the web views' persistent data folder
  std::string data_directory;              // WebData::folder
  bool data_in_memory = false;             // WebData::in_memory
  std::vector<std::string> uri_schemes;    // custom schemes answered through on_scheme_request
  std::vector<std::string> user_scripts;   // injected at document start into every top frame...
  // ...except the frames of these pages (full addresses): pages that run no script of their own
  // get none of ours either, nor the window script (their web process then starts no script
  // engine at all).
  std::vector<std::string> script_free_pages;
  std::vector<std::string> every_page_scripts;  // injected into every top frame, those pages too
  std::string message_handler{kDefaultChannelName};  // window.webkit.messageHandlers.<this>
  // The script for one window, injected at document start into its top frame after the
  // user scripts (empty text: none).
  std::function<std::string(std::string_view label)> window_script;
};

// A page's alert(), confirm() or prompt().
struct ScriptDialog {
  enum class Kind { Alert, Confirm, Prompt, BeforeUnload };
  std::string window;
  Kind kind = Kind::Alert;
  std::string message;
};

// A page asks for capture devices: the microphone or the camera (getUserMedia), or only the
// list of them (enumerateDevices).
struct MediaRequest {
  std::string window;
  std::string origin;  // the address of the page that asks, as the web view reports it
  bool audio = false;
  bool video = false;
  bool device_list = false;  // the list of devices alone
};

// What the adapter reports back to the core. All on the main thread.
class AdapterEvents {
 public:
  virtual ~AdapterEvents() = default;
  // The loop runs: called once, first thing inside run().
  virtual void on_ready() = 0;
  // wake() was called: the core drains its queue of main-thread tasks.
  virtual void on_wake() = 0;
  // The user (window manager, title bar) asked a window to close. The adapter does not close it
  // by itself: the core decides and calls destroy_window.
  virtual void on_close_requested(std::string_view label) = 0;
  // A window is gone (after destroy_window or by the toolkit). Not reported during teardown.
  virtual void on_window_event(std::string_view label, const WindowEvent& event) = 0;
  // respond must be called exactly once, on the main thread.
  virtual void on_scheme_request(SchemeRequest request, std::function<void(SchemeResponse)> respond) = 0;
  virtual NavigationDecision on_navigation(const NavigationRequest& request) = 0;
  virtual void on_page_message(PageMessage message) = 0;
  // The window's page went away: it reloads, navigates or its web process ended.
  virtual void on_page_gone(std::string_view label) { (void)label; }
  // The window's page has finished loading: its document and what loads with it, or the load
  // failed. Reported once per page; a later page (reload, navigation) is gone first.
  virtual void on_page_loaded(std::string_view label) { (void)label; }
  // A page opened a script dialog. True when it is taken over: done(accepted) is then called
  // exactly once, on the main thread. False: the engine's own handling.
  virtual bool on_script_dialog(const ScriptDialog& dialog, std::function<void(bool accepted)> done) {
    (void)dialog;
    (void)done;
    return false;
  }
  // A page asks for capture devices; true grants the request. Refused unless the core allows it.
  virtual bool on_media_request(const MediaRequest& request) {
    (void)request;
    return false;
  }
  // Local files were dropped onto a window's page (absolute paths).
  virtual void on_files_dropped(std::string_view label, const std::vector<std::string>& paths) {
    (void)label;
    (void)paths;
  }
};

// How a window is created: its settings plus what the core resolved for it.
struct WindowCreate {
  WindowSettings settings;
  std::string page_uri;  // "app://localhost/index.html" or an external address
  Icon icon;             // the default window icon (may be empty)
};

class WebViewAdapter {
 public:
  virtual ~WebViewAdapter() = default;

  // Opens the toolkit (display connection, web-view runtime). Fails on a machine without a
  // display; no window exists then.
  virtual Status start() = 0;
  // Called once, before the first window is created.
  virtual Status setup_web_context(const WebContextSetup& setup) = 0;
  // Runs the toolkit's loop until quit(); calls events.on_ready() first.
  virtual void run(AdapterEvents& events) = 0;
  virtual void quit() = 0;
  // Thread-safe: makes the loop call on_wake() soon.
  virtual void wake() = 0;

  virtual Status create_window(const WindowCreate& window) = 0;
  virtual Status show_window(std::string_view label) = 0;
  virtual Status hide_window(std::string_view label) = 0;
  virtual Status destroy_window(std::string_view label) = 0;
  virtual Status maximize_window(std::string_view label) = 0;
  virtual Status set_window_title(std::string_view label, std::string_view title) = 0;
  // Runs a script in the window's page, without waiting for its result.
  virtual Status evaluate_script(std::string_view label, std::string_view script) = 0;
  // The same, and `ran` is called once, on the main thread, when the page has run the script or
  // never will, with the script's value when that is a number. This default hands the script over
  // and calls it at once, with no value.
  virtual Status evaluate_script_then(std::string_view label, std::string_view script, ScriptDone ran) {
    Status st = evaluate_script(label, script);
    if (ran) ran(std::nullopt);
    return st;
  }

  // The monitors in the window system's order.
  virtual Result<std::vector<Monitor>> monitors() { return make_error("this window system lists no monitors"); }
  // Moves the window's top-left corner to (x, y) in logical pixels.
  virtual Status set_window_position(std::string_view label, double x, double y) {
    (void)x;
    (void)y;
    return make_error("this window system does not place window " + std::string(label));
  }
  // False where the window system decides window positions itself (Wayland): a window meant for
  // one monitor is then made full screen on it.
  virtual bool places_windows() const { return false; }

  // Calls `readable` from the loop whenever the descriptor has bytes to read or its writing end
  // is closed, and on the loop's next turn after it returned WatchTurn::again (without waiting
  // for the descriptor), until it returns WatchTurn::stop or the watch is removed. `first` is
  // WatchTurn::again when the first call is to come on the next turn in any case (a watch placed
  // anew for a reader that still holds what it read), WatchTurn::wait otherwise. Returns the
  // watch's number (never 0). The adapter does not own the descriptor.
  virtual Result<std::uint64_t> watch_readable(int fd, WatchTurn first, std::function<WatchTurn()> readable) {
    (void)fd;
    (void)first;
    (void)readable;
    return make_error("this toolkit's loop watches no descriptors");
  }
  // Removes a watch that is still in place (one whose callback returned false is gone already).
  virtual void unwatch_readable(std::uint64_t watch) { (void)watch; }
};

using AdapterFactory = std::function<std::unique_ptr<WebViewAdapter>()>;

}  // namespace platform
