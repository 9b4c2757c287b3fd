#include "platform/plugins/plugin_process.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace platform {

Status relaunch_self() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> argv;
  for (std::size_t b = 0; b < raw.size();) {
    const auto e = raw.find('\0', b);
    argv.push_back(raw.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) break;
    b = e + 1;
  }
  if (argv.empty()) argv.push_back("velms");
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // the new instance outlives this one
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/proc/self/exe", nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return make_error(fmt::format("The program could not be started again: {}", std::strerror(rc)));
  return {};
}

void ProcessPlugin::register_commands(CommandPipeline& pipeline) const {
  pipeline.add_plugin_command("plugin:process|exit", [self = *this](PluginRequest&& c) {
    int code = 0;
    if (c.args.contains("code") && c.args["code"].is_number_integer()) code = c.args["code"].get<int>();
    c.resolver.resolve(nullptr);
    self.control_.exit(code);
  });
  pipeline.add_plugin_command("plugin:process|restart", [self = *this](PluginRequest&& c) {
    if (auto st = self.control_.relaunch(); !st) return c.resolver.reject(st.error_text());
    c.resolver.resolve(nullptr);
    self.control_.exit(0);
  });
}

}  // namespace platform
