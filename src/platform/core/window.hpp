#pragma once
// The framework's window settings and window events. Plain data: no GTK here.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace platform {

// One window as the configuration (or a command creating a window later) describes it. The
// defaults are the framework's own; a configuration sets only what it wants different.
struct WindowSettings {
  std::string label = "main";
  // A page inside the program ("index.html", "/splashscreen.html"), served under the
  // application origin, or an absolute http(s) address.
  std::string url = "index.html";
  std::string title;
  double width = 800;   // logical pixels
  double height = 600;  // logical pixels
  std::optional<double> x, y;
  std::optional<double> min_width, min_height, max_width, max_height;

  bool center = false;
  bool resizable = true;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool fullscreen = false;
  // With fullscreen: the monitor to cover, its place in the monitor list (none: the one the
  // window system picks).
  std::optional<std::size_t> fullscreen_monitor;

  bool create = true;  // created when the event loop becomes ready
  bool drag_drop_enabled = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;      // takes the focus when shown
  bool focusable = true;
  bool shadow = true;
  bool allow_link_preview = true;

  bool transparent = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  bool incognito = false;  // false: the web view keeps its storage between runs
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;
  bool disable_input_accessory_view = false;

  std::optional<bool> prevent_overflow;
  std::optional<bool> devtools;
  std::optional<bool> background_throttling;
  std::optional<std::string> user_agent;
  std::optional<std::string> window_classname;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  std::optional<std::string> theme;             // none: follows the system
  std::optional<std::string> background_color;  // "#rrggbb" or "#rrggbbaa"
  std::optional<std::string> data_directory;
  std::optional<std::string> data_store_identifier;
};

// One monitor as the window system reports it, in physical pixels: its size, its top-left corner
// on the virtual desktop (negative left of or above the first one) and its display scaling.
struct Monitor {
  std::uint32_t width = 0, height = 0;
  std::int32_t x = 0, y = 0;
  double scale = 1.0;
};

// What happened to a window. Delivered on the main thread.
struct WindowEvent {
  enum class Kind {
    CloseRequested,  // the user or the program asked the window to close
    Destroyed,       // the window is gone
    Focused,
    Blurred,
    Moved,           // x, y: new position
    Resized,         // width, height: new inner size
  };
  Kind kind = Kind::Destroyed;
  int x = 0, y = 0;
  int width = 0, height = 0;
};

}  // namespace platform
