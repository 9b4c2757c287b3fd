/*
 * Decides whether a window may call a command, from tables of glob patterns kept by command key.
 * Both the check of one call and the listing of a window's keys go through the same matching, and
 * a key without a matching allowed entry is refused.
 */
#include "platform/serving/access.hpp"

#include <fmt/format.h>

#include "platform/serving/glob.hpp"

namespace platform {
namespace {

// One match among either list is enough; an entry with both lists empty admits nobody.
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

}  // namespace

std::string not_allowed_text(std::string_view key) { return fmt::format("Command {} not allowed by ACL", key); }

Status AccessTable::check(std::string_view key, std::string_view window, std::string_view webview,
                                    bool local_content) const {
  if (any_admits(denied, key, window, webview, local_content)) return make_error(not_allowed_text(key));
  if (any_admits(allowed, key, window, webview, local_content)) return {};
  return make_error(not_allowed_text(key));
}

std::vector<std::string> AccessTable::granted_keys(std::string_view window) const {
  std::vector<std::string> out;
  for (const auto& [key, entries] : allowed) {
    // Asks as local content with an empty web view label, so a denial matching only the label
    // "side" goes unnoticed here, while check refuses that call.
    if (any_admits(allowed, key, window, {}, true) && !any_admits(denied, key, window, {}, true)) out.push_back(key);
  }
  return out;
}

}  // namespace platform
