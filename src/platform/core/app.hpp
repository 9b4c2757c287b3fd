#pragma once
// The application core: a builder that collects plugins, the command handler and the hooks;
// the application it builds runs the event loop on the main thread, creates the configured
// windows, delivers window and run events to the hooks and ends on an exit request that no hook
// cancelled. It knows no toolkit: a WebViewAdapter does the windows and web views.
//
// Thread contract
// - build(), App::run() and every hook run on the main thread, the thread that called build().
// - AppHandle members may be called from any thread. There is one way onto the main thread:
//   AppHandle::run_on_main_thread (window operations use it and wait for their result).
// - Once run() has returned, the application is torn down: queued tasks are dropped, and every
//   later call through a handle does nothing and reports an error.
//
// Seams for page serving and the framework plugins (see docs/platform.md): URI-scheme handlers,
// user scripts, the page-message handler, navigation handlers, the event script and the close
// interceptor. Each is registered on the builder or, from a plugin's init,
// on its PluginContext; all of them are in place before the first window exists.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/context.hpp"
#include "platform/core/ipc.hpp"
#include "platform/core/page_names.hpp"
#include "platform/core/result.hpp"
#include "platform/core/webview_adapter.hpp"
#include "platform/core/window.hpp"

namespace platform {

// What the event loop reports to the run-event hook.
class RunEvent {
 public:
  enum class Kind {
    Ready,          // windows created and the setup hook has run
    ExitRequested,  // the loop is asked to end; prevent_exit() keeps it running
    Exit,           // the loop ends now
    WindowEvent,    // any window's event (also given to the window-event hook)
  };

  static RunEvent ready() { return RunEvent(Kind::Ready); }
  static RunEvent exit() { return RunEvent(Kind::Exit); }
  static RunEvent exit_requested(std::optional<int> code) {
    RunEvent e(Kind::ExitRequested);
    e.code_ = code;
    return e;
  }
  static RunEvent window(std::string label, const platform::WindowEvent& event) {
    RunEvent e(Kind::WindowEvent);
    e.window_ = std::move(label);
    e.window_event_ = event;
    return e;
  }

  Kind kind() const { return kind_; }
  // ExitRequested: the requested exit code (none when the last window closed).
  std::optional<int> code() const { return code_; }
  // ExitRequested: keeps the loop running.
  void prevent_exit() { prevented_ = true; }
  bool exit_prevented() const { return prevented_; }
  // WindowEvent: the window's label and its event.
  const std::string& window() const { return window_; }
  const platform::WindowEvent& window_event() const { return window_event_; }

 private:
  explicit RunEvent(Kind k) : kind_(k) {}
  Kind kind_;
  std::optional<int> code_;
  bool prevented_ = false;
  std::string window_;
  platform::WindowEvent window_event_{};
};

// How run() ended.
struct RunOutcome {
  int exit_code = 0;
};

// The answer path of a URI-scheme request. Copies share one state; the first answer wins. May be
// answered from any thread. Dropped unanswered, the request is answered with status 500.
class SchemeResponder {
 public:
  SchemeResponder() = default;
  explicit SchemeResponder(std::function<void(SchemeResponse)> deliver);
  void respond(SchemeResponse response) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using AppPtr = std::shared_ptr<AppHandle>;
// Answers requests of one custom scheme ("app", "asset"); runs on the main thread.
using SchemeHandler = std::function<void(const AppPtr&, SchemeRequest, SchemeResponder)>;
// Receives every message a page posts to the web view's message handler; main thread.
using PageMessageHandler = std::function<void(const AppPtr&, PageMessage)>;
// Decides one navigation; handlers are asked in registration order and the first Deny wins.
using NavigationHandler = std::function<NavigationDecision(const AppPtr&, const NavigationRequest&)>;
// Turns an event into the script that delivers it inside a page.
using EventScript = std::function<std::string(std::string_view event, const json& payload)>;
// Asked on every close request; true when it takes the request over (the window stays open).
using CloseInterceptor = std::function<bool(const AppPtr&, std::string_view label)>;
// The script for one window's pages (document start, top frame), after the user scripts.
using WindowScript = std::function<std::string(std::string_view label)>;
// A window's page went away (reload, navigation, web process ended, window destroyed).
using PageGoneHandler = std::function<void(const AppPtr&, std::string_view label)>;
// Takes over a page's alert/confirm: true when it will call done exactly once (any thread).
using ScriptDialogHandler =
    std::function<bool(const AppPtr&, const ScriptDialog&, std::function<void(bool accepted)> done)>;
// Whether a page may have the capture devices it asks for (refused where none is set).
using MediaHandler = std::function<bool(const AppPtr&, const MediaRequest&)>;
// Local files dropped onto a window's page.
using DropHandler = std::function<void(const AppPtr&, std::string_view label, const std::vector<std::string>&)>;

using SetupHook = std::function<Status(const AppPtr&)>;
using WindowEventHook = std::function<void(const AppPtr&, std::string_view label, const WindowEvent&)>;
using RunEventHook = std::function<void(const AppPtr&, RunEvent&)>;

// The script the core evaluates for an event when no EventScript is registered:
//   window.dispatchEvent(new CustomEvent(<dom_event>, {detail: {event, payload}}))
// where dom_event is the application's PageNames::event.
std::string default_event_script(std::string_view event, const json& payload,
                                 std::string_view dom_event = kDefaultEventName);

// The page address of a window: an absolute address stays as it is; a page inside the program
// ("index.html", "/splashscreen.html") becomes "app://localhost/<page>".
std::string window_page_uri(std::string_view url);


// A handle of one window, usable from any thread. It names the window by label; once the
// window is gone its operations fail with "window not found: <label>".
class WindowHandle {
 public:
  WindowHandle(AppPtr app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  bool exists() const { return app_->has_window(label_); }
  Status show() const { return app_->show_window(label_); }
  Status hide() const { return app_->hide_window(label_); }
  // A close request (may be intercepted), not a destroy.
  Status close() const { return app_->close_window(label_); }
  Status destroy() const { return app_->destroy_window(label_); }
  Status evaluate_script(std::string_view script) const { return app_->evaluate_script(label_, script); }
  // See AppHandle::wait_page_loaded.
  bool wait_page_loaded(std::chrono::nanoseconds bound) const { return app_->wait_page_loaded(label_, bound); }

 private:
  AppPtr app_;
  std::string label_;
};

class PluginContext;

// A framework plugin. Initialised once, in registration order, when the application is built.
class Plugin {
 public:
  virtual ~Plugin() = default;
  // The name in "plugin:<name>|<command>".
  virtual std::string name() const = 0;
  // Registers what the plugin needs (schemes, scripts, handlers). A failure fails the build.
  virtual Status init(PluginContext& ctx) {
    (void)ctx;
    return {};
  }
  // After a window has been created (configured or later), on the main thread.
  virtual void on_window_created(const AppPtr& app, std::string_view label) {
    (void)app;
    (void)label;
  }
};

// The registration points of the builder and of a plugin's init.
// Where a user script goes: only into pages that run scripts of their own (the default), or into
// every page.
enum class UserScriptScope { scripted_pages, every_page };

class Registrar {
 public:
  virtual ~Registrar() = default;
  virtual void register_uri_scheme(std::string scheme, SchemeHandler handler) = 0;
  virtual void add_user_script(std::string source, UserScriptScope scope = UserScriptScope::scripted_pages) = 0;
  // A page (its full address) that runs no script of its own: the user scripts of the default
  // scope and the window script are not injected into it.
  virtual void add_script_free_page(std::string url) = 0;
  virtual void add_navigation_handler(NavigationHandler handler) = 0;
  virtual void set_page_message_handler(PageMessageHandler handler) = 0;
  virtual void set_event_script(EventScript script) = 0;
  virtual void set_close_interceptor(CloseInterceptor interceptor) = 0;
  virtual void set_window_script(WindowScript script) = 0;
  virtual void set_page_gone_handler(PageGoneHandler handler) = 0;
  virtual void set_script_dialog_handler(ScriptDialogHandler handler) = 0;
  virtual void set_drop_handler(DropHandler handler) = 0;
  virtual void set_media_handler(MediaHandler handler) = 0;
  // Where AppHandle::emit / emit_to go once set (the page bridge's listener registry); without
  // one the event script is evaluated in every window.
  virtual void set_event_sink(std::shared_ptr<EventSink> sink) = 0;
};

// What a plugin's init sees: the registration points, the context and its own settings.
class PluginContext : public Registrar {
 public:
  virtual const Context& context() const = 0;
  // The plugin's entry of the configuration's plugin settings, or null.
  virtual const json& settings() const = 0;
  // The running application's handle (usable once the loop runs).
  virtual AppPtr app() const = 0;
  // The names the application's pages use (AppBuilder::page_names).
  virtual const PageNames& page_names() const = 0;
};

class App;

class AppBuilder : public Registrar {
 public:
  AppBuilder();
  ~AppBuilder() override;
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;

  // Plugins are initialised in the order they are added; names must be unique.
  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventHook hook);
  AppBuilder& adapter(AdapterFactory factory);
  // The names the application's pages and the framework meet by (default: the framework's
  // neutral ones). Names that cannot be written into a script fail the build.
  AppBuilder& page_names(PageNames names);
  // Where the web views keep their data (default: the adapter's own place for the identifier).
  AppBuilder& web_data(WebData data);

  void register_uri_scheme(std::string scheme, SchemeHandler handler) override;
  void add_user_script(std::string source, UserScriptScope scope = UserScriptScope::scripted_pages) override;
  void add_script_free_page(std::string url) override;
  void add_navigation_handler(NavigationHandler handler) override;
  void set_page_message_handler(PageMessageHandler handler) override;
  void set_event_script(EventScript script) override;
  void set_close_interceptor(CloseInterceptor interceptor) override;
  void set_window_script(WindowScript script) override;
  void set_page_gone_handler(PageGoneHandler handler) override;
  void set_script_dialog_handler(ScriptDialogHandler handler) override;
  void set_drop_handler(DropHandler handler) override;
  void set_media_handler(MediaHandler handler) override;
  void set_event_sink(std::shared_ptr<EventSink> sink) override;

  // Starts the adapter (fails without a display) and initialises the plugins in order. Call on
  // the main thread. Afterwards the builder is empty.
  Result<std::unique_ptr<App>> build(Context context);

  struct Parts;

 private:
  std::unique_ptr<Parts> parts_;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop on the calling (main) thread: creates the configured windows in
  // configuration order, runs the setup hook, hands the ready event to on_run_event, then
  // delivers events until an exit request goes ahead. A fatal failure (a window that cannot be
  // created, a failing setup hook) is written to standard error and ends the loop with 101.
  // Call once; the application is torn down when it returns.
  RunOutcome run(RunEventHook on_run_event);

  AppPtr handle() const;
  const Context& context() const;

  class Core;

 private:
  friend class AppBuilder;
  explicit App(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

}  // namespace platform
