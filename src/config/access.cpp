/*
 * Builds, on the first call to access_table, the table that says which window may call which
 * plugin command. Two maps list command names under their plugin; grant turns each pair into a key
 * and appends an entry for one window label. The core map is granted to main and visualizer, the
 * second map to main alone. The global scopes are added last, and callers share the finished
 * constant table.
 */
#include "config/access.hpp"

#include <fmt/format.h>

namespace config {
namespace {

// Framework commands that every window with grants holds (the getters and harmless helpers of
// the core namespaces, and events).
const std::map<std::string_view, std::vector<std::string_view>>& core_commands() {
  // The views point at string literals, which live as long as the program, so the map owns no
  // text. The lists hold 88 names; the access tests count them, so adding or removing one means
  // changing those numbers too.
  static const std::map<std::string_view, std::vector<std::string_view>> m{
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
               "framework_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
                  "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                  "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                  "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                  "primary_monitor", "scale_factor", "theme", "title"}},
  };
  return m;
}

// Plugin commands of the main window only.
const std::map<std::string_view, std::vector<std::string_view>>& main_commands() {
  // These 37 names belong to plugins that the core map does not list, so granting both maps to
  // main gives 88 + 37 = 125 distinct keys.
  static const std::map<std::string_view, std::vector<std::string_view>> m{
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"fs", {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
              "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename",
              "seek", "stat", "truncate", "unwatch", "watch", "write", "write_file", "write_text_file"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"shell", {"open"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      // A successful self-update restarts the program from the page.
      {"process", {"restart"}},
  };
  return m;
}

void grant(platform::AccessTable& t, const std::map<std::string_view, std::vector<std::string_view>>& commands,
           const std::string& window) {
  for (const auto& [plugin, names] : commands) {
    for (auto name : names) {
      // Plugin event and name listen give the key plugin:event|listen. Appending matters because
      // the core commands are granted twice: the key gets an entry for main and then one for
      // visualizer, and an assignment would drop the first.
      t.allowed[fmt::format("plugin:{}|{}", plugin, name)].push_back(platform::AccessEntry{true, {window}, {}});
    }
  }
}

}  // namespace

const platform::AccessTable& access_table() {
  // The lambda lets the table be filled step by step and still be const; the language runs it once
  // even if several threads make the first call together.
  static const platform::AccessTable table = [] {
    platform::AccessTable t;
    grant(t, core_commands(), "main");
    grant(t, main_commands(), "main");
    grant(t, core_commands(), "visualizer");
    // The file-system plugin reaches the program's own data folders and, for the rest of the run,
    // what the user picks in the dialogs; the key stores stay out even if a pick covers them.
    t.global_scopes["fs"] = platform::ScopePatterns{
        {"$APPDATA", "$APPDATA/**", "$APPLOCALDATA", "$APPLOCALDATA/**"},
        {"$HOME/.ssh", "$HOME/.ssh/**", "$HOME/.gnupg", "$HOME/.gnupg/**"},
    };
    t.global_scopes["opener"] = platform::ScopePatterns{{"mailto:*", "tel:*", "http://*", "https://*"}, {}};
    return t;
  }();
  return table;
}

}  // namespace config
