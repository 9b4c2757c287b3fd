#pragma once
// The model, model-mode and local model runtime commands: their rows, in the table's order (see
// dispatch/rows.hpp), and what installs their handlers; the program's table
// (shell/commands/table.cpp) takes both.

#include "dispatch/rows.hpp"

namespace models {

dispatch::RowList command_rows();

// Gives the local model server's commands their handlers (ollama.hpp); every other model
// command is its row alone.
void install_commands(dispatch::CommandTable& table);

}  // namespace models
