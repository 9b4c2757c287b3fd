#pragma once
// The shell plugin's open: "plugin:shell|open" opens a target that matches the built-in pattern
// in the system's default handler. The page bridge sends clicks on "_blank" web, mail and
// telephone links here.

#include <string_view>

#include "platform/serving/pipeline.hpp"
#include "platform/plugins/plugin_support.hpp"

namespace platform {

// The pattern every shell open target must match from its first character.
inline constexpr std::string_view kShellOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

class ShellPlugin {
 public:
  explicit ShellPlugin(OpenExternal open = open_with_system) : open_(std::move(open)) {}

  static bool target_allowed(const std::string& target);
  // "Scoped command argument at position 0 was found, but failed regex validation <pattern>"
  Status open(const std::string& target) const;

  void register_commands(CommandPipeline& pipeline) const;

 private:
  OpenExternal open_;
};

}  // namespace platform
