/*
 * Puts two page commands behind scope checks and hands what gets through to the stored open
 * function. A URL is tested against the deny and allow patterns, a path against the file scope and
 * then the disk. The handlers work on copies of the plugin, so they don't need the original
 * object, but the file scope they point to must outlive them.
 */
#include "platform/plugins/plugin_opener.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "platform/plugins/plugin_fs.hpp"
#include "platform/serving/glob.hpp"

namespace platform {

bool OpenerPlugin::url_allowed(std::string_view url) const {
  // Deny is tried first, so a URL that matches both lists is refused. With an empty allow list
  // every URL is refused.
  for (const auto& p : scope_.deny) {
    if (glob_match(p, url, GlobMode::text)) return false;
  }
  for (const auto& p : scope_.allow) {
    if (glob_match(p, url, GlobMode::text)) return true;
  }
  return false;
}

Status OpenerPlugin::open_url(const std::string& url) const {
  if (!url_allowed(url)) return make_error(fmt::format("Not allowed to open url {}", url));
  return open_(url);
}

Status OpenerPlugin::reveal_item_in_dir(const std::string& path) const {
  namespace fs = std::filesystem;
  if (!file_scope_ || !file_scope_->is_allowed(path)) return make_error(forbidden_path_text(path));
  std::error_code ec;
  const fs::path p(path);
  if (!p.is_absolute() || !fs::exists(p, ec)) return make_error(fmt::format("Cannot reveal {}: no such file", path));
  // The folder is opened, not the item: "/data/a/b.txt" opens "/data/a".
  return open_(p.parent_path().string());
}

void OpenerPlugin::register_commands(CommandPipeline& pipeline) const {
  pipeline.add_plugin_command("plugin:opener|open_url", [self = *this](PluginRequest&& c) {
    const auto url = text_arg(c.args, "url");
    if (!url) return c.resolver.reject(invalid_arg_text("url", "open_url"));
    if (c.args.contains("with") && !c.args["with"].is_null()) {
      return c.resolver.reject("Opening with a chosen program is not supported");
    }
    c.resolver.answer(self.open_url(*url));
  });
  pipeline.add_plugin_command("plugin:opener|reveal_item_in_dir", [self = *this](PluginRequest&& c) {
    auto path = text_arg(c.args, "path");
    // Without a text "path", the first entry of a "paths" array is used and the others are
    // ignored.
    if (!path && c.args.contains("paths") && c.args["paths"].is_array() && !c.args["paths"].empty() &&
        c.args["paths"][0].is_string()) {
      path = c.args["paths"][0].get<std::string>();
    }
    if (!path) return c.resolver.reject(invalid_arg_text("path", "reveal_item_in_dir"));
    c.resolver.answer(self.reveal_item_in_dir(*path));
  });
}

}  // namespace platform
