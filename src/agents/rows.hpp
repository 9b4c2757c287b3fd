#pragma once
// The velm and skill commands: their rows, in the table's order (see shell/dispatch/rows.hpp).

#include "shell/dispatch/rows.hpp"

namespace agents {

shell::RowList command_rows();

}  // namespace agents
