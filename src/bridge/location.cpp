#include "bridge/location.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
  h.path_variable = []() -> std::optional<std::string> {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    return std::string(path);
  };
  h.launcher = platform::proc::posix_launcher();
  const platform::proc::Owners owners = platform::proc::real_owners();
  h.entry_owner = owners.owner_of;
  h.user_id = owners.user;
  h.probes = std::make_shared<InterpreterProbes>();
  h.bytecode_folder = [] {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && fs::path(cache).is_absolute()) return fs::path(cache) / "velms" / "python-bytecode";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".cache" / "velms" / "python-bytecode";
  };
  return h;
}

std::optional<std::optional<std::string>> InterpreterProbes::verdict(const std::optional<std::string>& path_variable,
                                                                     const fs::path& program) const {
  std::lock_guard lock(m_);
  const auto it = verdicts_.find({path_variable, program.string()});
  if (it == verdicts_.end()) return std::nullopt;
  return it->second;
}

void InterpreterProbes::keep(const std::optional<std::string>& path_variable, const fs::path& program,
                             std::optional<std::string> verdict) {
  std::lock_guard lock(m_);
  verdicts_[{path_variable, program.string()}] = std::move(verdict);
}

Host current_host() {
  std::lock_guard lock(host_mutex());
  return installed_host();
}

Host set_host(Host host) {
  Host real = real_host();
  if (!host.program_path) host.program_path = real.program_path;
  if (!host.current_dir) host.current_dir = real.current_dir;
  if (!host.path_variable) host.path_variable = real.path_variable;
  if (!host.launcher) host.launcher = real.launcher;
  if (!host.entry_owner) host.entry_owner = real.entry_owner;
  if (!host.user_id) host.user_id = real.user_id;
  if (!host.probes) host.probes = std::make_shared<InterpreterProbes>();
  if (!host.bytecode_folder) host.bytecode_folder = real.bytecode_folder;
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

platform::proc::Owners host_owners(const Host& host) {
  const platform::proc::Owners real = platform::proc::real_owners();
  return platform::proc::Owners{host.entry_owner ? host.entry_owner : real.owner_of, host.user_id ? host.user_id : real.user};
}

std::optional<std::string> run_refusal(const Host& host, const fs::path& entry, EntryKind kind, fs::path* resolved) {
  return platform::proc::run_refusal(host_owners(host), entry, kind, resolved);
}

std::optional<std::string> script_refusal(const Host& host, const fs::path& script, fs::path* resolved) {
  return run_refusal(host, script, EntryKind::file, resolved);
}

namespace {

// Why an entry the interpreter may load from `folder` (a folder already judged) while it looks for
// the part `part` of a module may not be loaded; nothing when it may. Those are the part's package
// folder, every file named "<part>.<anything>" (source, compiled or extension module), and the
// folder's "__pycache__"; one that is not there cannot be put there by anyone else.
std::optional<std::string> part_entries_refusal(const Host& host, const fs::path& folder, std::string_view part) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fmt::format("{} cannot be read: {}", display_path(folder), ec.message());
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    const bool named = name == part || (name.size() > part.size() && name.compare(0, part.size(), part) == 0 &&
                                        name[part.size()] == '.');
    if (!named && name != "__pycache__") continue;
    // A link is judged by where it leads; a folder (or a link to one) as a folder, all else as a file.
    std::error_code kind_ec;
    const bool is_folder = fs::is_directory(entry.path(), kind_ec);
    if (name == part && !is_folder) continue;  // no suffix: never imported
    if (auto refusal = run_refusal(host, entry.path(), is_folder ? EntryKind::folder : EntryKind::file)) return refusal;
  }
  return std::nullopt;
}

// The walk of import_tree_refusal below `top`: the entries listed so far.
struct ImportWalk {
  const Host& host;
  fs::path top;
  std::size_t listed = 0;
};

// Whether a file of that name may be imported from the folder holding it: "<name>.py",
// "<name>.pyc" or an extension module "<name>[.<tag>].so", the name without a dot (one with a dot
// is looked for as a part of a package, never as this file).
bool importable_file_name(std::string_view name) {
  const auto dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos) return false;
  const std::string_view rest = name.substr(dot);
  return rest == ".py" || rest == ".pyc" || (rest.size() > 3 && rest.substr(rest.size() - 3) == ".so");
}

std::optional<std::string> import_folder_refusal(ImportWalk& walk, const fs::path& folder, int depth) {
  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (++walk.listed > kMostImportEntries) {
      return fmt::format("{} holds more than {} entries the interpreter may import from: too many to check",
                         display_path(walk.top), kMostImportEntries);
    }
    entries.push_back(it->path());
  }
  if (ec) return fmt::format("{} cannot be read: {}", display_path(folder), ec.message());
  std::sort(entries.begin(), entries.end());  // the first in name order is the one named
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    if (name == "__pycache__") continue;  // never read: compiled files come from the program's own folder
    // A link is judged by where it leads; a folder (or a link to one) as a folder, all else as a file.
    std::error_code kind_ec;
    const bool is_folder = fs::is_directory(entry, kind_ec);
    // Any folder of a name without a dot may be imported as a package (or a part of a namespace one).
    if (is_folder ? name.find('.') != std::string::npos : !importable_file_name(name)) continue;
    fs::path resolved;
    if (auto refusal = run_refusal(walk.host, entry, is_folder ? EntryKind::folder : EntryKind::file, &resolved)) {
      return refusal;
    }
    if (!is_folder) continue;
    if (depth >= kDeepestImportFolder) {
      return fmt::format("{} lies more than {} folders below {}: too deep to check", display_path(entry),
                         kDeepestImportFolder, display_path(walk.top));
    }
    if (auto refusal = import_folder_refusal(walk, resolved, depth + 1)) return refusal;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> import_tree_refusal(const Host& host, const fs::path& folder) {
  ImportWalk walk{host, folder};
  return import_folder_refusal(walk, folder, 0);
}

std::optional<std::string> module_refusal(const Host& host, const fs::path& folder, std::string_view module) {
  if (auto refusal = run_refusal(host, folder, EntryKind::folder)) return refusal;
  // The import walks the module's name one part at a time, each looked for in the package folder
  // of the part before: a package folder (its "__init__" and, for the module run, "__main__"), or
  // a module file beside it. Everything it may load on that road is judged, each folder before
  // what it holds.
  fs::path at = folder;
  for (;;) {
    const auto dot = module.find('.');
    const bool last = dot == std::string_view::npos;
    const std::string part(last ? module : module.substr(0, dot));
    if (auto refusal = part_entries_refusal(host, at, part)) return refusal;
    const fs::path package = at / part;
    std::error_code ec;
    if (!fs::is_directory(package, ec)) break;  // a module file, judged, or nothing to import
    if (auto refusal = part_entries_refusal(host, package, "__init__")) return refusal;
    if (last) {
      if (auto refusal = part_entries_refusal(host, package, "__main__")) return refusal;
      break;
    }
    at = package;
    module.remove_prefix(dot + 1);
  }
  // The module may import anything the folder holds.
  return import_tree_refusal(host, folder);
}

platform::Result<std::vector<std::pair<std::string, std::string>>> interpreter_environment(const Host& host) {
  const fs::path folder = host.bytecode_folder ? host.bytecode_folder() : real_host().bytecode_folder();
  const auto refused = [&](const std::string& why) {
    return platform::make_error(fmt::format("the interpreter's cache folder {} may not be used: {}", display_path(folder), why));
  };
  // Each missing folder made for the user alone.
  fs::path made;
  for (const auto& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      return refused(fmt::format("{} cannot be made: {}", display_path(made), std::error_code(errno, std::generic_category()).message()));
    }
  }
  fs::path resolved;
  if (auto refusal = run_refusal(host, folder, EntryKind::folder, &resolved)) return refused(*refusal);
  return std::vector<std::pair<std::string, std::string>>{{"PYTHONPYCACHEPREFIX", resolved.string()}};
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

namespace {

// Reads what the probe writes to its standard output and error (at most 4 KiB of it) until both
// end or the deadline passes; false then.
bool read_probe_output(platform::proc::Child& child, std::chrono::steady_clock::time_point deadline, std::string& out) {
  constexpr std::size_t kMost = 4096;
  std::vector<std::unique_ptr<platform::proc::ByteReader>> open;
  if (auto r = child.take_stdout()) open.push_back(std::move(r));
  if (auto r = child.take_stderr()) open.push_back(std::move(r));
  char buffer[512];
  while (!open.empty()) {
    std::vector<pollfd> fds;
    for (const auto& r : open) fds.push_back(pollfd{r->descriptor(), POLLIN, 0});
    const bool waits = std::all_of(fds.begin(), fds.end(), [](const pollfd& f) { return f.fd >= 0; });
    if (waits) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      const int n = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
      if (n < 0 && errno != EINTR) return false;
      if (n <= 0) continue;
    }
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (waits && fds[i].revents == 0) continue;
      auto got = open[i]->read(buffer, sizeof buffer);
      if (!got || *got == 0) {
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      out.append(buffer, std::min(*got, kMost - std::min(kMost, out.size())));
    }
  }
  return true;
}

// Whether the interpreter at `program` answers "--version" with its version and status 0; why not
// otherwise. It runs in the root folder, which no one but root may change, not where the program
// was started.
std::optional<std::string> probe_refusal(const Host& host, const fs::path& program) {
  platform::proc::ProcessCommand cmd{program.string(), {"--version"}};
  cmd.working_dir = fs::path("/");
  auto child = host.launcher->spawn(cmd, platform::proc::StdioSetup{platform::proc::Stdio::Null, platform::proc::Stdio::Pipe,
                                                                    platform::proc::Stdio::Pipe});
  if (!child) return fmt::format("it cannot be started: {}", child.error_text());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string output;
  const bool read = read_probe_output(**child, deadline, output);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  auto status = platform::proc::wait_with_limit(**child, std::max(left, std::chrono::milliseconds(0)));
  if (!read || !status) {
    (void)(*child)->kill();
    (void)(*child)->wait();
    return std::string("it did not answer within 5 s");
  }
  if (!status->success()) return fmt::format("it ended with {}", status->text());
  // "Python 3.11.2" (Python 2 wrote it to standard error).
  const auto at = output.find_first_not_of(" \t\r\n");
  const bool version = at != std::string::npos && output.compare(at, 7, "Python ") == 0 && output.size() > at + 7 &&
                       output[at + 7] >= '0' && output[at + 7] <= '9';
  if (!version) return std::string("it printed no version");
  return std::nullopt;
}

}  // namespace

platform::Result<std::string> find_python(const Host& host) {
  const std::optional<std::string> path = host.path_variable ? host.path_variable() : real_host().path_variable();
  const platform::proc::Owners owners = host_owners(host);
  std::vector<std::string> skipped;
  std::vector<std::string> silent;
  for (const char* name : {"python", "py", "python3"}) {
    // No PATH at all: the system's folders, as a start by name takes them.
    const platform::proc::PathSearch search =
        platform::proc::search_path(name, path ? std::string_view(*path) : platform::proc::kDefaultPath, owners);
    for (const auto& entry : search.skipped) {
      if (std::find(skipped.begin(), skipped.end(), entry) == skipped.end()) skipped.push_back(entry);
    }
    if (!search.found) continue;
    std::optional<std::string> refusal;
    if (const auto kept = host.probes ? host.probes->verdict(path, *search.found) : std::nullopt) {
      refusal = *kept;
    } else {
      refusal = probe_refusal(host, *search.found);
      if (host.probes) host.probes->keep(path, *search.found, refusal);
    }
    if (!refusal) return search.found->string();
    silent.push_back(fmt::format("{} ({})", display_path(*search.found), *refusal));
  }
  std::string text = "Python not found";
  if (!skipped.empty()) text += fmt::format(". PATH entries skipped: {}", fmt::join(skipped, "; "));
  if (!silent.empty()) text += fmt::format(". Not taken: {}", fmt::join(silent, "; "));
  return platform::make_error(std::move(text));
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
  platform::proc::ProcessCommand command;
  const auto exe = find_backend_exe(host);
  if (exe) {
    command.program = exe->string();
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
    // The script may import anything its folder holds (the interpreter's first place to import from).
    if (auto refusal = import_tree_refusal(host, search.script->parent_path())) {
      return platform::make_error(
          fmt::format("Python bridge not run from {}, since {}", display_path(search.script->parent_path()), *refusal));
    }
    // The interpreter by the absolute path it was found at, never a name the start looks up again.
    auto python = find_python(host);
    if (!python) return python.error();
    auto environment = interpreter_environment(host);
    if (!environment) return environment.error();
    command.program = std::move(*python);
    command.working_dir = search.script->parent_path();
    command.env = std::move(*environment);
    command.args.push_back(search.script->string());
  }
  command.args.insert(command.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return command;
}

}  // namespace bridge
