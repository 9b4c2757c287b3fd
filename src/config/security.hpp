#pragma once
// This program's security policy: the content security policy that every served page carries
// and the scope of the local-asset protocol.

#include "platform/serving/security_policy.hpp"

namespace config {

const platform::SecurityPolicy& security_policy();

}  // namespace config
