#pragma once
// The model, model-mode and local model runtime commands: their rows, in the table's order (see
// shell/dispatch/rows.hpp), and what installs their handlers; the program's table
// (shell/commands/table.cpp) takes both.

#include "shell/dispatch/rows.hpp"

namespace models {

shell::RowList command_rows();

// Gives the local model server's commands their handlers (ollama.hpp); every other model
// command is its row alone.
void install_commands(shell::CommandTable& table);

}  // namespace models
