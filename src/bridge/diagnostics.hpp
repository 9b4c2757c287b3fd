#pragma once
// The report of the command get_backend_diagnostics: where the shell looked for the backend and
// what it found. It neither starts nor contacts the backend.

#include <nlohmann/json.hpp>

#include "bridge/location.hpp"

namespace bridge {

// The object, members in ascending byte order of their keys: arch, backend_found, backend_path,
// current_dir (absent when the working folder cannot be read), exe_dir, exe_path, file_size and
// is_file (only when an executable was found and its metadata read), is_dev_mode, os,
// paths_checked, project_path, sidecar_name.
nlohmann::json backend_diagnostics(const Host& host = current_host());

// The platform the shell was built for.
const char* build_os();
const char* build_arch();

}  // namespace bridge
