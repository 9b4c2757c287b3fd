#pragma once
// The memory chain, session and owner-knowledge commands: their rows, in the table's order (see shell/dispatch/rows.hpp).

#include "shell/dispatch/rows.hpp"

namespace memory {

shell::RowList command_rows();

}  // namespace memory
