#pragma once
// The preference and tutorial commands: their rows, in the table's order (see shell/dispatch/rows.hpp).

#include "shell/dispatch/rows.hpp"

namespace preferences {

shell::RowList command_rows();

}  // namespace preferences
