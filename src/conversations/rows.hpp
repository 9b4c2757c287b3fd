#pragma once
// The chat and peer-network commands: their rows, in the table's order (see
// dispatch/rows.hpp), and what installs their handlers; the program's table
// (shell/commands/table.cpp) takes both.

#include "dispatch/rows.hpp"

namespace conversations {

dispatch::RowList command_rows();

// Gives the chat commands their handlers and the peer commands their list checks
// (chat_commands.hpp, peer_commands.hpp).
void install_commands(dispatch::CommandTable& table);

}  // namespace conversations
