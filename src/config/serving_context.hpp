#pragma once
// The page-serving parts of the application context: the three records that
// platform::Context names but does not define (its header knows only their names).

#include "config/access.hpp"
#include "config/embedded.hpp"
#include "config/security.hpp"

namespace platform {

// The content security policy and the asset-protocol scope.
struct SecurityConfig {
  config::SecurityPolicy policy;
};

// The embedded web-interface files with their script and style hashes.
struct EmbeddedAssets {
  explicit EmbeddedAssets(config::EmbeddedTables tables) : files(tables) {}
  config::EmbeddedAssets files;
};

// The per-window access tables and the plugins' global scopes.
struct AccessControl {
  config::AccessTable table;
};

}  // namespace platform
