#pragma once
// The program as if installed in a folder of its own, for the framework run in this process beside
// the fake backend. For targets that link velms_bridge and velms_fake_backend_path (it gives
// VELMS_FAKE_BACKEND).

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "bridge/location.hpp"

namespace velms_display {

// The fake backend in `home`'s backend folder, the program's data and cache within it. Returns
// the host this one replaces.
inline bridge::Host run_backend_from(const std::filesystem::path& home) {
  std::filesystem::create_directories(home / "velms-backend");
  std::filesystem::create_symlink(VELMS_FAKE_BACKEND, home / "velms-backend" / "velms-backend");
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  bridge::Host host;
  host.program_path = [p = home / "velms"]() -> std::optional<std::filesystem::path> { return p; };
  return bridge::set_host(host);
}

}  // namespace velms_display
