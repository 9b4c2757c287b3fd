#pragma once
// The velm commands with logic beyond their rows: save_cropped_avatar, which the shell answers
// itself. Every other velm and skill command is its row alone.

#include "dispatch/dispatcher.hpp"

namespace agents {

}  // namespace agents
