#pragma once
// The preference and tutorial commands: their rows, in the table's order (see
// dispatch/rows.hpp), and what installs their handlers; the program's table
// (shell/commands/table.cpp) takes both.

#include "dispatch/rows.hpp"

namespace preferences {

dispatch::RowList command_rows();

// Installs nothing: every preference and tutorial command is its row alone.
void install_commands(dispatch::CommandTable& table);

}  // namespace preferences
