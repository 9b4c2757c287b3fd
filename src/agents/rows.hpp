#pragma once
// The velm and skill commands: their rows, in the table's order (see dispatch/rows.hpp), and
// what installs their handlers; the program's table (shell/commands/table.cpp) takes both.

#include <vector>

#include "dispatch/rows.hpp"

namespace agents {

dispatch::RowList command_rows();

// Gives save_cropped_avatar its handler (commands.cpp); every other velm and skill command is its
// row alone.
void install_commands(dispatch::CommandTable& table);

// The values and flags of a velm's creation (create_velm, and prepare_velm_mint in the wallet):
// the user id and the velm's settings, `after_owner` right after the owner's public key (the
// wallet's address for a mint), then the genesis, colour and avatar flags. The avatar: its file
// when one is given, else its generation, with a style only when given.
std::vector<dispatch::RequestValue> creation_values(std::vector<dispatch::RequestValue> after_owner = {});

}  // namespace agents
