#pragma once
// The compiled-in application context: identity, version, the two windows, build, packaging and
// plugin settings, package information and the default window icon. The shell reads no
// configuration file; this record is built once at start-up on a thread of its own.
//
// The security policy (Context::config.security), the embedded interface files
// (Context::assets) and the per-window access tables (Context::access) are filled by the
// page-serving layer's part of the configuration.

#include <memory>

#include "platform/context.hpp"

namespace config {

inline constexpr const char* kProductName = "Velms";
inline constexpr const char* kVersion = "0.9.5";
inline constexpr const char* kIdentifier = "app.velms.desktop";

// The embedded interface files with their content-security hash tables, as start-up hands them
// over (null until the page-serving layer provides them).
using EmbeddedTables = std::shared_ptr<const platform::EmbeddedAssets>;

// Straight-line construction of the whole context. Reads nothing outside the program.
platform::Context build_context(EmbeddedTables tables);

// The body of the configuration thread: build_context, result unchanged.
platform::Context run_build_context(EmbeddedTables tables);

// The two configured windows, "splashscreen" then "main".
std::vector<platform::WindowSettings> window_definitions();

}  // namespace config
