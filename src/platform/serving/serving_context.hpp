#pragma once
// The page-serving parts of the application context: the three records that
// platform::Context names but does not define (its header knows only their names).

#include "platform/serving/access.hpp"
#include "platform/serving/embedded.hpp"
#include "platform/serving/security_policy.hpp"

namespace platform {

// The content security policy and the asset-protocol scope.
struct SecurityConfig {
  SecurityPolicy policy;
};

// The embedded web-interface files with their script and style hashes.
struct EmbeddedConfig {
  explicit EmbeddedConfig(EmbeddedTables tables) : files(tables) {}
  EmbeddedAssets files;
};

// The per-window access tables and the plugins' global scopes.
struct AccessControl {
  AccessTable table;
};

}  // namespace platform
