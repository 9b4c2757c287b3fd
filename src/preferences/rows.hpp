#pragma once
// The preference and tutorial commands: their rows, in the table's order (see
// shell/dispatch/rows.hpp), and what installs their handlers; the program's table
// (shell/commands/table.cpp) takes both.

#include "shell/dispatch/rows.hpp"

namespace preferences {

shell::RowList command_rows();

// Installs nothing: every preference and tutorial command is its row alone.
void install_commands(shell::CommandTable& table);

}  // namespace preferences
