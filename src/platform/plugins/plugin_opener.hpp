#pragma once
// The opener plugin: "plugin:opener|open_url" opens web, mail and telephone addresses of its
// URL scope in the system's default handler; "plugin:opener|reveal_item_in_dir" opens the
// folder that holds a file, for a file inside the file plugin's scope only. The page bridge intercepts Ctrl- and Shift-clicks on such links and
// sends them here.

#include "platform/serving/security_policy.hpp"
#include "platform/serving/pipeline.hpp"
#include "platform/serving/scope.hpp"
#include "platform/plugins/plugin_support.hpp"

namespace platform {

class OpenerPlugin {
 public:
  // The file scope is the file plugin's (it outlives this); without one nothing is revealed.
  explicit OpenerPlugin(ScopePatterns url_scope, OpenExternal open = open_with_system,
                        const PathScope* file_scope = nullptr)
      : scope_(std::move(url_scope)), open_(std::move(open)), file_scope_(file_scope) {}

  bool url_allowed(std::string_view url) const;
  Status open_url(const std::string& url) const;            // "Not allowed to open url {}"
  // "forbidden path: {}" outside the file scope (before anything else is looked at), "Cannot
  // reveal {}: no such file" for a path that is not absolute or does not exist.
  Status reveal_item_in_dir(const std::string& path) const;

  void register_commands(CommandPipeline& pipeline) const;

 private:
  ScopePatterns scope_;
  OpenExternal open_;
  const PathScope* file_scope_;
};

}  // namespace platform
