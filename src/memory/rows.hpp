#pragma once
// The memory chain, session and owner-knowledge commands: their rows, in the table's order (see
// shell/dispatch/rows.hpp), and what installs their handlers; the program's table
// (shell/commands/table.cpp) takes both.

#include "shell/dispatch/rows.hpp"

namespace memory {

shell::RowList command_rows();

// Gives anchor_session its handler (session_commands.hpp).
void install_commands(shell::CommandTable& table);

}  // namespace memory
