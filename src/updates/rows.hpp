#pragma once
// The backend update commands: their rows, in the table's order (see shell/dispatch/rows.hpp).

#include "shell/dispatch/rows.hpp"

namespace updates {

shell::RowList command_rows();

}  // namespace updates
