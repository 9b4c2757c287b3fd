#pragma once
// The chat and peer-network commands: their rows, in the table's order (see shell/dispatch/rows.hpp).

#include "shell/dispatch/rows.hpp"

namespace conversations {

shell::RowList command_rows();

}  // namespace conversations
