#pragma once
// The backend update commands: their rows, in the table's order (see dispatch/rows.hpp), and
// what installs their handlers; the program's table (shell/commands/table.cpp) takes both.

#include "dispatch/rows.hpp"

namespace updates {

dispatch::RowList command_rows();

// Gives the update rows their handlers (commands.hpp).
void install_commands(dispatch::CommandTable& table);

}  // namespace updates
