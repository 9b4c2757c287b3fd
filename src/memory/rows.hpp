#pragma once
// The memory chain, session and owner-knowledge commands: their rows, in the table's order (see
// dispatch/rows.hpp), and what installs their handlers; the program's table
// (shell/commands/table.cpp) takes both.

#include "dispatch/rows.hpp"

namespace memory {

dispatch::RowList command_rows();

// Gives anchor_session its handler (session_commands.hpp).
void install_commands(dispatch::CommandTable& table);

}  // namespace memory
