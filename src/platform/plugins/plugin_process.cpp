#include "platform/plugins/plugin_process.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "platform/runtime/process.hpp"

namespace platform {

namespace fs = std::filesystem;

std::string program_to_start(const ProgramFiles& files, const fs::path& running) {
  if (files.program_file.empty() || files.backend_executable.empty()) return "/proc/self/exe";
  std::error_code ec;
  if (running.has_parent_path()) {
    const fs::path folder = running.parent_path();
    const fs::path program = folder / files.program_file;
    const bool packaged = fs::exists(fs::symlink_status(folder / files.backend_executable, ec));
    if (packaged && fs::is_regular_file(program, ec) && ::access(program.c_str(), X_OK) == 0) return program.string();
  }
  return "/proc/self/exe";
}

Status relaunch_self(const ProgramFiles& files) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> argv;
  for (std::size_t b = 0; b < raw.size();) {
    const auto e = raw.find('\0', b);
    argv.push_back(raw.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) break;
    b = e + 1;
  }
  if (argv.empty()) argv.emplace_back();  // only the arguments after the program's name are passed on
  // Through the shared spawner: the new instance inherits no descriptor beyond its standard
  // streams (this instance's pipes and sockets stay here), runs in a process group of its own and
  // is not ended with this one.
  std::error_code ec;
  const fs::path running = fs::read_symlink("/proc/self/exe", ec);
  proc::ProcessCommand command{program_to_start(files, ec ? fs::path() : running), std::vector<std::string>(argv.begin() + 1, argv.end())};
  command.ends_with_program = false;  // the new instance outlives this one
  auto child = proc::posix_launcher()->spawn(command, proc::StdioSetup{proc::Stdio::Inherit, proc::Stdio::Inherit,
                                                                       proc::Stdio::Inherit});
  if (!child) return make_error(fmt::format("The program could not be started again: {}", child.error_text()));
  return {};
}

Status relaunch_possible(const ProgramFiles& files) {
  std::error_code ec;
  const fs::path running = fs::read_symlink("/proc/self/exe", ec);
  // "/proc/self/exe" is the running file itself, even once its name is gone.
  const fs::path program = program_to_start(files, ec ? fs::path() : running);
  if (!fs::is_regular_file(program, ec) || ::access(program.c_str(), X_OK) != 0) {
    return make_error(
        fmt::format("The program could not be started again: {} is not a program file that can be run", program.string()));
  }
  return {};
}

void ProcessPlugin::register_commands(CommandPipeline& pipeline) const {
  pipeline.add_plugin_command("plugin:process|exit", [self = *this](PluginRequest&& c) {
    int code = 0;
    if (c.args.contains("code") && c.args["code"].is_number_integer()) code = c.args["code"].get<int>();
    c.resolver.resolve(nullptr);
    self.control_.exit(code);
  });
  if (!control_.restart) return;
  pipeline.add_plugin_command("plugin:process|restart", [self = *this](PluginRequest&& c) {
    self.control_.restart(c.app, [resolver = c.resolver](Status answer) {
      if (!answer) return resolver.reject(answer.error_text());
      resolver.resolve(nullptr);
    });
  });
}

}  // namespace platform
