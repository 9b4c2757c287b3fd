#pragma once
// The game commands: their rows, in the table's order (see dispatch/rows.hpp), and what
// installs their handlers; the program's table (shell/commands/table.cpp) takes both.

#include "dispatch/rows.hpp"

namespace games {

dispatch::RowList command_rows();

// Gives resign_game, offer_draw and respond_to_draw their colour check (commands.hpp).
void install_commands(dispatch::CommandTable& table);

}  // namespace games
