#include "config/access.hpp"

#include <fmt/format.h>

#include "config/glob.hpp"

namespace config {
namespace {

bool admits(const AccessEntry& e, std::string_view window, std::string_view webview, bool local) {
  if (e.local_content_only && !local) return false;
  for (const auto& p : e.window_patterns) {
    if (glob_match(p, window, GlobMode::text)) return true;
  }
  for (const auto& p : e.webview_patterns) {
    if (glob_match(p, webview, GlobMode::text)) return true;
  }
  return false;
}

bool any_admits(const std::map<std::string, std::vector<AccessEntry>>& map, std::string_view key,
                std::string_view window, std::string_view webview, bool local) {
  const auto it = map.find(std::string(key));
  if (it == map.end()) return false;
  for (const auto& e : it->second) {
    if (admits(e, window, webview, local)) return true;
  }
  return false;
}

// Framework commands that every window with grants holds (the getters and harmless helpers of
// the core namespaces, and events).
const std::map<std::string_view, std::vector<std::string_view>>& core_commands() {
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

void grant(AccessTable& t, const std::map<std::string_view, std::vector<std::string_view>>& commands,
           const std::string& window) {
  for (const auto& [plugin, names] : commands) {
    for (auto name : names) {
      t.allowed[fmt::format("plugin:{}|{}", plugin, name)].push_back(AccessEntry{true, {window}, {}});
    }
  }
}

}  // namespace

std::string not_allowed_text(std::string_view key) { return fmt::format("Command {} not allowed by ACL", key); }

platform::Status AccessTable::check(std::string_view key, std::string_view window, std::string_view webview,
                                    bool local_content) const {
  if (any_admits(denied, key, window, webview, local_content)) return platform::make_error(not_allowed_text(key));
  if (any_admits(allowed, key, window, webview, local_content)) return {};
  return platform::make_error(not_allowed_text(key));
}

std::vector<std::string> AccessTable::granted_keys(std::string_view window) const {
  std::vector<std::string> out;
  for (const auto& [key, entries] : allowed) {
    if (any_admits(allowed, key, window, {}, true) && !any_admits(denied, key, window, {}, true)) out.push_back(key);
  }
  return out;
}

const AccessTable& access_table() {
  static const AccessTable table = [] {
    AccessTable t;
    grant(t, core_commands(), "main");
    grant(t, main_commands(), "main");
    grant(t, core_commands(), "visualizer");
    // The file-system plugin reaches the program's own data folders and, for the rest of the run,
    // what the user picks in the dialogs; the key stores stay out even if a pick covers them.
    t.global_scopes["fs"] = ScopePatterns{
        {"$APPDATA", "$APPDATA/**", "$APPLOCALDATA", "$APPLOCALDATA/**"},
        {"$HOME/.ssh", "$HOME/.ssh/**", "$HOME/.gnupg", "$HOME/.gnupg/**"},
    };
    t.global_scopes["opener"] = ScopePatterns{{"mailto:*", "tel:*", "http://*", "https://*"}, {}};
    return t;
  }();
  return table;
}

}  // namespace config
