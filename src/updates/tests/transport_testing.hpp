#pragma once
// The test build's manifest addresses (transport_testing.cpp): a test points the update check at
// its own loopback server. Nothing: the environment's or the build's addresses again. Returns the
// previous ones (empty when none were set).

#include <optional>
#include <string>
#include <vector>

namespace updates {

std::vector<std::string> set_update_endpoints(std::optional<std::vector<std::string>> endpoints);

}  // namespace updates
