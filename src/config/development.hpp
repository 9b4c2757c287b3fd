#pragma once
// The development program (velms-development): the same shell as the program, with the interface
// built in Vite's development mode (the scripted wallet stands in for WalletConnect, a plain-http
// hub on the loopback address is taken) and a security policy that also lets its pages reach
// servers on the loopback address over plain http and ws. `scripts/run --demo` starts it, and the
// WebDriver tests that need the scripted wallet or a loopback hub drive it. Only that executable
// links this; the program itself keeps its own interface and policy.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/context.hpp"
#include "platform/serving/embedded.hpp"
#include "platform/serving/security_policy.hpp"

namespace config {

// The program's policy with loopback http:// and ws:// added to connect-src and loopback http:// to
// img-src; nothing else differs.
const platform::SecurityPolicy& development_security_policy();

// The development interface's files.
const platform::EmbeddedTables& development_tables();

// Names the update manifests, separated by white space, that the development program's update
// checks ask instead of the build's (`scripts/run --demo`: the demo's loopback service); the same
// variable the test build's heavy-update transport reads.
inline constexpr const char* kDevelopmentUpdateVariable = "VELMS_TEST_UPDATE_ENDPOINTS";

// run_build_context with the development policy in place of the program's, and the update
// manifests of kDevelopmentUpdateVariable when it is set.
platform::Context run_development_context(const platform::EmbeddedTables* tables);

// Names the loopback address ("127.0.0.1:<port>") of the local model server
// the development program talks to instead of the usual one (`scripts/run --demo`: the demo's
// stand-in, which holds the model its velms evaluate with).
inline constexpr const char* kDevelopmentOllamaVariable = "VELMS_DEVELOPMENT_OLLAMA";

struct LoopbackAddress {
  std::string host;
  std::uint16_t port = 0;
};

// The address of `text` when it names a port on the loopback address; nothing otherwise.
std::optional<LoopbackAddress> development_loopback_address(std::string_view text);

// Names a JSON object of texts that the development program puts into its pages' storage where a
// key is not set yet (`scripts/run --demo`: the scripted wallet's project id, the addresses of the
// demo's hub and Electrum server), so the demo can be tried without typing them.
inline constexpr const char* kDevelopmentStorageVariable = "VELMS_DEVELOPMENT_PAGE_STORAGE";

// The page script that stores those texts; empty when `json_text` is no object whose every value
// is a text.
std::string development_storage_script(std::string_view json_text);

}  // namespace config
