#pragma once
// The compiled-in application context: identity, version, the two windows, build, packaging and
// plugin settings, package information and the default window icon. The shell reads no
// configuration file; this record is built once at start-up on a thread of its own.
//
// It also holds the security policy (Context::config.security), the embedded interface files
// (Context::assets) and the per-window access tables (Context::access); their types are in
// config/serving_context.hpp.

#include <memory>

#include "config/access.hpp"
#include "config/embedded.hpp"
#include "config/security.hpp"
#include "platform/serving/serving_context.hpp"
#include "platform/core/context.hpp"

namespace config {

inline constexpr const char* kProductName = "Velms";
inline constexpr const char* kVersion = "0.9.5";
inline constexpr const char* kIdentifier = "app.velms.desktop";

// Straight-line construction of the whole context. Reads nothing outside the program.
// `tables`: the embedded interface files as start-up hands them over (config::embedded_tables());
// null leaves Context::assets empty.
platform::Context build_context(const platform::EmbeddedTables* tables);

// The body of the configuration thread: build_context, result unchanged.
platform::Context run_build_context(const platform::EmbeddedTables* tables);

// The two configured windows, "splashscreen" then "main".
std::vector<platform::WindowSettings> window_definitions();

// The environment variable that allows end-to-end automation (WebDriver) when it is "1".
inline constexpr const char* kAutomationVariable = "VELMS_WEBDRIVER";

}  // namespace config
