#pragma once
// The backend update commands: their rows, in the table's order (see dispatch/rows.hpp), and
// the program's table (shell/commands/table.cpp) takes them, and installs their handlers.

#include "dispatch/rows.hpp"

namespace updates {

dispatch::RowList command_rows();

// install_commands (commands.hpp) gives the rows their handlers, with the feature's services.

}  // namespace updates
