#pragma once
// The relationship, trust and clearance commands: their rows, in the table's order (see shell/dispatch/rows.hpp).

#include "shell/dispatch/rows.hpp"

namespace relationships {

shell::RowList command_rows();

}  // namespace relationships
