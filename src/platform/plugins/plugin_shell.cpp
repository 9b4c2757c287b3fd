/*
 * Checks a page's target against the built-in pattern and hands it to the stored open function
 * when it matches; the command's handler works on a copy of the plugin.
 */
#include "platform/plugins/plugin_shell.hpp"

#include <regex>

#include <fmt/format.h>
namespace platform {

bool ShellPlugin::target_allowed(const std::string& target) {
  static const std::regex pattern(std::string(kShellOpenPattern), std::regex::ECMAScript);
  return std::regex_search(target, pattern, std::regex_constants::match_continuous);
}

Status ShellPlugin::open(const std::string& target) const {
  if (!target_allowed(target)) {
    return make_error(fmt::format("Scoped command argument at position 0 was found, but failed regex validation {}",
                                  kShellOpenPattern));
  }
  return open_(target);
}

void ShellPlugin::register_commands(CommandPipeline& pipeline) const {
  pipeline.add_plugin_command("plugin:shell|open", [self = *this](PluginRequest&& c) {
    const auto path = text_arg(c.args, "path");
    if (!path) return c.resolver.reject(invalid_arg_text("path", "open"));
    if (c.args.contains("with") && !c.args["with"].is_null()) {
      return c.resolver.reject("Opening with a chosen program is not supported");
    }
    c.resolver.answer(self.open(*path));
  });
}

}  // namespace platform
