#pragma once
// This program's security policy: the content security policy that every served page carries
// and the scope of the local-asset protocol.

#include "platform/serving/security_policy.hpp"

namespace config {

const platform::SecurityPolicy& security_policy();

// The names the interface's pages know the program by: window.__VELMS__ (ui/src/shell/bridge.ts),
// the "velms" message channel, and the nonce marks the pages write (ui/splashscreen.html).
platform::PageNames page_names();

}  // namespace config
