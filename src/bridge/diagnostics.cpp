#include "bridge/diagnostics.hpp"

#include <sys/stat.h>

#include <cstdint>

namespace bridge {

const char* build_os() { return "linux"; }

const char* build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

nlohmann::json backend_diagnostics(const Host& host) {
  // nlohmann's object keeps its members sorted by key, which is the order the report is written in.
  nlohmann::json report = nlohmann::json::object();
  const BackendLocation loc = locate_backend(host);
  report["arch"] = build_arch();
  report["backend_found"] = loc.found_path.has_value();
  report["backend_path"] = loc.backend_path ? nlohmann::json(*loc.backend_path) : nlohmann::json(nullptr);
  report["exe_dir"] = loc.exe_dir;
  report["exe_path"] = loc.exe_path;
  report["is_dev_mode"] = loc.is_dev_mode;
  report["os"] = build_os();
  report["paths_checked"] = loc.paths_checked;
  report["sidecar_name"] = loc.sidecar_name;

  if (loc.found_path) {
    // The metadata of the entry the path leads to (a link is followed, as a start would follow it).
    struct stat st {};
    if (::stat(loc.found_path->c_str(), &st) == 0) {
      report["file_size"] = static_cast<std::uint64_t>(st.st_size);
      report["is_file"] = S_ISREG(st.st_mode);
    }
  }
  const auto cwd = host.current_dir ? host.current_dir() : std::nullopt;
  if (cwd) report["current_dir"] = display_path(*cwd);
  report["project_path"] = display_path(backend_dir(host));
  return report;
}

}  // namespace bridge
