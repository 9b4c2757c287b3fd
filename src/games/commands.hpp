#pragma once
// The game commands with logic beyond their rows: the three that name a side of the board check
// that side before anything is sent.

#include <string_view>

#include "dispatch/dispatcher.hpp"
#include "platform/core/result.hpp"

namespace games {

// "white" or "black", byte for byte (nothing trimmed or folded); otherwise the error
// "{name} must be 'white' or 'black'".
platform::Status check_colour(std::string_view colour, std::string_view name);

}  // namespace games
