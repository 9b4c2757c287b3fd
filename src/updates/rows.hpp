#pragma once
// The backend update commands: their rows, in the table's order (see shell/dispatch/rows.hpp), and
// what installs their handlers; the program's table (shell/commands/table.cpp) takes both.

#include "shell/dispatch/rows.hpp"

namespace updates {

shell::RowList command_rows();

// Gives the update rows their handlers (commands.hpp).
void install_commands(shell::CommandTable& table);

}  // namespace updates
