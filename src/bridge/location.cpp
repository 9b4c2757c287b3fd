#include "bridge/location.hpp"

#include <cstdlib>
#include <iterator>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

namespace bridge {
namespace fs = std::filesystem;

namespace {

std::mutex& host_mutex() {
  static std::mutex m;
  return m;
}
Host& installed_host() {
  static Host* h = new Host(real_host());  // never destroyed: detached threads may still use it
  return *h;
}

// "Exists" means the file system reports an entry of that name, whatever its kind.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  return !ec && fs::exists(st);
}

std::optional<fs::path> program_dir(const Host& host) {
  const auto exe = host.program_path ? host.program_path() : std::nullopt;
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

}  // namespace

Host real_host() {
  Host h;
  h.program_path = []() -> std::optional<fs::path> {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
  };
  h.current_dir = []() -> std::optional<fs::path> {
    std::error_code ec;
    auto p = fs::current_path(ec);
    if (ec) return std::nullopt;
    return p;
  };
  h.on_path = [](const std::string& name) {
    const char* path = std::getenv("PATH");
    return platform::proc::exists_on_path(name, path ? path : "");
  };
  h.launcher = platform::proc::posix_launcher();
  return h;
}

Host current_host() {
  std::lock_guard lock(host_mutex());
  return installed_host();
}

Host set_host(Host host) {
  Host real = real_host();
  if (!host.program_path) host.program_path = real.program_path;
  if (!host.current_dir) host.current_dir = real.current_dir;
  if (!host.on_path) host.on_path = real.on_path;
  if (!host.launcher) host.launcher = real.launcher;
  std::lock_guard lock(host_mutex());
  Host previous = std::move(installed_host());
  installed_host() = std::move(host);
  return previous;
}

std::string sidecar_name() { return "velms-backend"; }

std::string display_path(const fs::path& path) { return path.generic_string(); }

BackendLocation locate_backend(const Host& host) {
  BackendLocation loc;
  loc.sidecar_name = sidecar_name();
  const auto exe = host.program_path ? host.program_path() : std::nullopt;
  if (!exe) return loc;
  loc.exe_path = display_path(*exe);
  if (!exe->has_parent_path()) return loc;
  const fs::path dir = exe->parent_path();
  loc.exe_dir = display_path(dir);

  const fs::path in_folder = dir / sidecar_name() / sidecar_name();
  const bool folder_form = entry_exists(in_folder);
  loc.paths_checked.push_back(fmt::format("{} (exists: {})", display_path(in_folder), folder_form));
  if (folder_form) {
    loc.found_path = in_folder;
    loc.backend_path = display_path(in_folder);
    return loc;
  }

  const fs::path beside = dir / sidecar_name();
  const bool beside_exists = entry_exists(beside);
  loc.paths_checked.push_back(fmt::format("{} (exists: {})", display_path(beside), beside_exists));
  if (!beside_exists) return loc;
  std::error_code ec;
  const auto size = fs::file_size(beside, ec);
  if (!ec && size > 1024) {
    loc.found_path = beside;
    loc.backend_path = display_path(beside);
  } else {
    loc.paths_checked.push_back(
        fmt::format("{} (skipped: file too small, likely placeholder)", display_path(beside)));
  }
  return loc;
}

std::optional<fs::path> find_backend_exe(const Host& host) { return locate_backend(host).found_path; }

fs::path backend_dir(const Host& host) {
  if (find_backend_exe(host)) {
    if (auto dir = program_dir(host)) return *dir;
  }
  const auto cwd = host.current_dir ? host.current_dir() : std::nullopt;
  if (!cwd) return fs::path(".");  // the current folder cannot be read: run where we are
  fs::path folder = *cwd;
  for (;;) {
    if (entry_exists(folder / "gui_bridge.py")) return folder;
    const std::string name = folder.filename().string();
    if (name == "Velms") return folder;
    if (name == "velms-gui") return folder.parent_path();
    if (!folder.has_parent_path() || folder.parent_path() == folder) return *cwd;
    folder = folder.parent_path();
  }
}

std::optional<std::vector<std::string>> missing_backend_places(const Host& host) {
  if (find_backend_exe(host)) return std::nullopt;
  const fs::path script = backend_dir(host) / "gui_bridge.py";
  if (entry_exists(script)) return std::nullopt;
  std::vector<std::string> places;
  if (const auto dir = program_dir(host)) {
    places.push_back(display_path(*dir / sidecar_name() / sidecar_name()));
    places.push_back(display_path(*dir / sidecar_name()));
  }
  places.push_back(display_path(script));
  return places;
}

platform::Result<std::string> find_python(const Host& host) {
  for (const char* name : {"python", "py", "python3"}) {
    platform::proc::ProcessCommand cmd{name, {"--version"}};
    auto child = host.launcher->spawn(cmd, platform::proc::StdioSetup{platform::proc::Stdio::Null, platform::proc::Stdio::Null, platform::proc::Stdio::Null});
    if (!child) continue;
    // Started is what counts, whatever its status; a version query that hangs is not waited for.
    if (!platform::proc::wait_with_limit(**child, std::chrono::seconds(5))) (void)(*child)->kill();
    return std::string(name);
  }
  return platform::make_error("Python not found");
}

BackendCommand backend_command(const Host& host) {
  BackendCommand bc;
  if (auto exe = find_backend_exe(host)) {
    bc.command.program = exe->string();
    bc.packaged = true;
    return bc;
  }
  auto py = find_python(host);
  bc.command.program = py ? *py : std::string("python");
  bc.packaged = false;
  return bc;
}

std::optional<fs::path> huggingface_home(const Host& host) {
  auto dir = program_dir(host);
  if (!dir) return std::nullopt;
  fs::path hf = *dir / "models" / "huggingface";
  if (!entry_exists(hf)) return std::nullopt;
  return hf;
}

platform::Result<platform::proc::ProcessCommand> backend_run_command(const Host& host, std::vector<std::string> args,
                                                                     BackendRunSetup setup) {
  auto [command, packaged] = backend_command(host);
  const fs::path dir = backend_dir(host);
  command.working_dir = dir;
  if (packaged) {
    if (setup.model_home) {
      if (auto hf = huggingface_home(host)) command.env.emplace_back("HF_HOME", hf->string());
    }
  } else {
    const fs::path script = dir / "gui_bridge.py";
    if (setup.script_checked && !entry_exists(script)) {
      return platform::make_error(fmt::format("Python bridge not found at: {}", display_path(script)));
    }
    command.args.push_back(script.string());
  }
  command.args.insert(command.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return command;
}

}  // namespace bridge
