#pragma once
// The game commands: their rows, in the table's order (see shell/dispatch/rows.hpp).

#include "shell/dispatch/rows.hpp"

namespace games {

shell::RowList command_rows();

}  // namespace games
