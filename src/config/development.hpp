#pragma once
// The development program (velms-development): the same shell as the program, with the interface
// built in Vite's development mode (the scripted wallet stands in for WalletConnect, a plain-http
// hub on the loopback address is taken) and a security policy that also lets its pages reach
// servers on the loopback address over plain http and ws. `scripts/run --demo` starts it, and the
// WebDriver tests that need the scripted wallet or a loopback hub drive it. Only that executable
// links this; the program itself keeps its own interface and policy.

#include "platform/core/context.hpp"
#include "platform/serving/embedded.hpp"
#include "platform/serving/security_policy.hpp"

namespace config {

// The program's policy with loopback http:// and ws:// added to connect-src; nothing else differs.
const platform::SecurityPolicy& development_security_policy();

// The development interface's files.
const platform::EmbeddedTables& development_tables();

// run_build_context with the development policy in place of the program's.
platform::Context run_development_context(const platform::EmbeddedTables* tables);

}  // namespace config
