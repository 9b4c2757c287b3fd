#include "platform/plugins/plugin_support.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/core/log.hpp"

extern char** environ;

namespace platform {

void spawn_detached(std::function<void()> job) { std::thread(std::move(job)).detach(); }

namespace {
// Starts argv without a shell; the child is reaped on a thread of its own.
bool start(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}
}  // namespace

Status open_with_system(const std::string& target) {
  if (target.empty() || target.front() == '-') return make_error(fmt::format("Cannot open {}", target));
  if (start({"xdg-open", target})) return {};
  if (start({"gio", "open", target})) return {};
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
