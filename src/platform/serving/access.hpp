#pragma once
// Access tables: which framework and plugin commands ("plugin:<plugin>|<command>") each window may
// call, and the global scopes the plugins check their arguments against, with their check. The
// program's own commands (names without the "plugin:" prefix) are not in a table: every window may
// call every one of them.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.hpp"
#include "platform/serving/security_policy.hpp"

namespace platform {

// One grant of one command key.
struct AccessEntry {
  bool local_content_only = true;             // admits only the program's own pages
  std::vector<std::string> window_patterns;   // globs over the calling window's label
  std::vector<std::string> webview_patterns;  // globs over the calling web view's label
};

struct AccessTable {
  std::map<std::string, std::vector<AccessEntry>> allowed;
  std::map<std::string, std::vector<AccessEntry>> denied;
  std::map<std::string, ScopePatterns> global_scopes;  // by plugin: "fs", "opener"

  // Lets the call run or refuses it with "Command {} not allowed by ACL" (the full key). A
  // matching denied entry wins over any allowed one.
  Status check(std::string_view key, std::string_view window, std::string_view webview,
                         bool local_content) const;
  // Every key this window may call, in byte order.
  std::vector<std::string> granted_keys(std::string_view window) const;
};

std::string not_allowed_text(std::string_view key);


}  // namespace platform
