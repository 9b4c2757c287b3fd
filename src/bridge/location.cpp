#include "bridge/location.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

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
  h.entry_owner = [](const fs::path& p) -> std::optional<EntryOwner> {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return EntryOwner{static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint32_t>(st.st_mode)};
  };
  h.user_id = [] { return static_cast<std::uint32_t>(::geteuid()); };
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
  if (!host.entry_owner) host.entry_owner = real.entry_owner;
  if (!host.user_id) host.user_id = real.user_id;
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

namespace {

// Why an entry that someone other than the user or root may change could not hold code that is run.
std::optional<std::string> change_refusal(const EntryOwner& owner, std::uint32_t user, const fs::path& at) {
  if (owner.uid != user && owner.uid != 0) return fmt::format("{} is owned by another user", display_path(at));
  if ((owner.mode & (S_IWGRP | S_IWOTH)) != 0) return fmt::format("{} is writable by others", display_path(at));
  return std::nullopt;
}

bool is_root(const fs::path& at) { return !at.has_parent_path() || at.parent_path() == at; }

}  // namespace

std::optional<std::string> run_refusal(const Host& host, const fs::path& entry, EntryKind kind, fs::path* resolved) {
  const auto owner_of = host.entry_owner ? host.entry_owner : real_host().entry_owner;
  const std::uint32_t user = host.user_id ? host.user_id() : real_host().user_id();
  std::error_code ec;
  fs::path found = fs::absolute(entry, ec).lexically_normal();
  if (ec) return fmt::format("{} cannot be resolved: {}", display_path(entry), ec.message());
  if (found.filename().empty() && !is_root(found)) found = found.parent_path();  // a trailing "/"
  // Where it was found: the entry and each folder above it, as named. Whoever may change one of
  // them may put a link there, or replace one, and so choose what is run. A link's own owner and
  // bits say nothing (no one changes a link in place): it is judged by the folder that holds it.
  for (fs::path at = found;; at = at.parent_path()) {
    const auto owner = owner_of(at);
    if (!owner) return fmt::format("{} cannot be checked", display_path(at));
    if (!S_ISLNK(owner->mode)) {
      if (auto refusal = change_refusal(*owner, user, at)) return refusal;
    }
    if (is_root(at)) break;
  }
  // Where it leads: the file itself, then each folder above it.
  const fs::path real = fs::canonical(found, ec);
  if (ec) return fmt::format("{} cannot be resolved: {}", display_path(entry), ec.message());
  if (resolved) *resolved = real;
  for (fs::path at = real;; at = at.parent_path()) {
    const auto owner = owner_of(at);
    if (!owner) return fmt::format("{} cannot be checked", display_path(at));
    if (at == real && kind == EntryKind::file && !S_ISREG(owner->mode)) {
      return fmt::format("{} is not a regular file", display_path(at));
    }
    if (at == real && kind == EntryKind::folder && !S_ISDIR(owner->mode)) {
      return fmt::format("{} is not a folder", display_path(at));
    }
    if (auto refusal = change_refusal(*owner, user, at)) return refusal;
    if (is_root(at)) return std::nullopt;
  }
}

std::optional<std::string> script_refusal(const Host& host, const fs::path& script, fs::path* resolved) {
  return run_refusal(host, script, EntryKind::file, resolved);
}

std::optional<std::string> module_refusal(const Host& host, const fs::path& folder, std::string_view module) {
  if (auto refusal = run_refusal(host, folder, EntryKind::folder)) return refusal;
  // Each part of the module that is there; a part that is not cannot be added by anyone else once
  // the folder holding it has passed.
  const auto part_refusal = [&](const fs::path& part, EntryKind kind) -> std::optional<std::string> {
    if (!entry_exists(part)) return std::nullopt;
    return run_refusal(host, part, kind);
  };
  fs::path at = folder;
  for (;;) {
    const auto dot = module.find('.');
    if (dot == std::string_view::npos) return part_refusal(at / (std::string(module) + ".py"), EntryKind::file);
    at /= std::string(module.substr(0, dot));
    if (!entry_exists(at)) return std::nullopt;
    if (auto refusal = run_refusal(host, at, EntryKind::folder)) return refusal;
    if (auto refusal = part_refusal(at / "__init__.py", EntryKind::file)) return refusal;
    module.remove_prefix(dot + 1);
  }
}

ScriptSearch find_bridge_script(const Host& host) {
  ScriptSearch search;
  const auto cwd = host.current_dir ? host.current_dir() : std::nullopt;
  if (!cwd) {  // the current folder cannot be read: run where we are
    search.folder = fs::path(".");
    return search;
  }
  // Whether the folder holds a script that may be run; each look is noted.
  const auto holds_script = [&](const fs::path& folder) {
    const fs::path candidate = folder / "gui_bridge.py";
    if (!entry_exists(candidate)) {
      search.looked_at.push_back(display_path(candidate));
      return false;
    }
    fs::path resolved;
    if (const auto refusal = script_refusal(host, candidate, &resolved)) {
      search.looked_at.push_back(fmt::format("{} (skipped: {})", display_path(candidate), *refusal));
      return false;
    }
    search.script = resolved;
    return true;
  };
  // The backend runs beside the script it runs: a script reached through a link runs in the folder
  // the link leads to, never in the one the link was found in.
  const auto found_in = [&](const fs::path& folder) {
    search.folder = search.script ? search.script->parent_path() : folder;
    return search;
  };
  for (fs::path folder = *cwd;; folder = folder.parent_path()) {
    const std::string name = folder.filename().string();
    if (holds_script(folder) || name == "Velms") return found_in(folder);
    if (name == "velms-gui") {
      (void)holds_script(folder.parent_path());
      return found_in(folder.parent_path());
    }
    if (!folder.has_parent_path() || folder.parent_path() == folder) {
      search.folder = *cwd;
      return search;
    }
  }
}

fs::path backend_dir(const Host& host) {
  if (find_backend_exe(host)) {
    if (auto dir = program_dir(host)) return *dir;
  }
  return find_bridge_script(host).folder;
}

std::optional<std::vector<std::string>> missing_backend_places(const Host& host) {
  if (find_backend_exe(host)) return std::nullopt;
  ScriptSearch search = find_bridge_script(host);
  if (search.script) return std::nullopt;
  std::vector<std::string> places;
  if (const auto dir = program_dir(host)) {
    places.push_back(display_path(*dir / sidecar_name() / sidecar_name()));
    places.push_back(display_path(*dir / sidecar_name()));
  }
  if (search.looked_at.empty()) search.looked_at.push_back(display_path(search.folder / "gui_bridge.py"));
  places.insert(places.end(), std::make_move_iterator(search.looked_at.begin()),
                std::make_move_iterator(search.looked_at.end()));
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

std::string missing_script_text(const ScriptSearch& search) {
  const fs::path script = search.folder / "gui_bridge.py";
  std::string place = display_path(script);
  for (const auto& looked : search.looked_at) {
    if (looked.rfind(place + " (skipped: ", 0) == 0) place = looked;
  }
  std::vector<std::string> looked = search.looked_at;
  if (looked.empty()) looked.push_back(display_path(script));
  return fmt::format("Python bridge not found at: {}. Looked for: {}", place, fmt::join(looked, "; "));
}

platform::Result<platform::proc::ProcessCommand> backend_run_command(const Host& host, std::vector<std::string> args,
                                                                     BackendRunSetup setup) {
  auto [command, packaged] = backend_command(host);
  if (packaged) {
    command.working_dir = backend_dir(host);
    if (setup.model_home) {
      if (auto hf = huggingface_home(host)) command.env.emplace_back("HF_HOME", hf->string());
    }
  } else {
    // Only a script the search judged is handed to the interpreter, by the path it leads to, and
    // it runs in its own folder; a place that was only looked at (where someone else may put a
    // file once the search has passed) never is, for any run.
    const ScriptSearch search = find_bridge_script(host);
    if (!search.script) return platform::make_error(missing_script_text(search));
    command.working_dir = search.script->parent_path();
    command.args.push_back(search.script->string());
  }
  command.args.insert(command.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return command;
}

}  // namespace bridge
