#pragma once
// The session command with logic beyond its row: anchor_session, which announces a successful
// anchoring to every window.

#include <nlohmann/json.hpp>

#include "dispatch/dispatcher.hpp"

namespace memory {

// Whether an anchoring reply reports success: an object whose "success" is the boolean true.
bool anchored(const nlohmann::json& reply);

}  // namespace memory
