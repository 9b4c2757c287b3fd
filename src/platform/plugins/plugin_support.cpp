#include "platform/plugins/plugin_support.hpp"

#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/core/log.hpp"
#include "platform/runtime/process.hpp"

namespace platform {

void spawn_detached(std::function<void()> job) { std::thread(std::move(job)).detach(); }

namespace {
// Starts the program without a shell through the shared spawner: no inherited descriptors, a
// process group of its own, reaped when it ends; output discarded, nothing waits for it.
bool start(std::string program, std::vector<std::string> args) {
  return proc::start_detached(*proc::posix_launcher(), proc::ProcessCommand{std::move(program), std::move(args)}).ok();
}
}  // namespace

Status open_with_system(const std::string& target) {
  if (target.empty() || target.front() == '-') return make_error(fmt::format("Cannot open {}", target));
  if (start("xdg-open", {target})) return {};
  if (start("gio", {"open", target})) return {};
  log::linef("[OPENER] neither xdg-open nor gio could be started for {}", target);
  return make_error(fmt::format("Cannot open {}: no program to open it with was found", target));
}

std::optional<std::string> text_arg(const json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> bool_arg(const json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  const auto it = args.find(key);
  if (it == args.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::string invalid_arg_text(std::string_view key, std::string_view command) {
  return fmt::format("invalid args `{}` for command `{}`", key, command);
}

}  // namespace platform
