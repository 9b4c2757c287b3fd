#pragma once
// The game commands: their rows, in the table's order (see shell/dispatch/rows.hpp), and what
// installs their handlers; the program's table (shell/commands/table.cpp) takes both.

#include "shell/dispatch/rows.hpp"

namespace games {

shell::RowList command_rows();

// Gives resign_game, offer_draw and respond_to_draw their colour check (commands.hpp).
void install_commands(shell::CommandTable& table);

}  // namespace games
