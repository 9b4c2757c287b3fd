#pragma once
// The wallet, minting and transfer commands: their rows, in the table's order (see
// shell/dispatch/rows.hpp), and what installs their handlers; the program's table
// (shell/commands/table.cpp) takes both.

#include "shell/dispatch/rows.hpp"

namespace wallet {

shell::RowList command_rows();

// Gives scan_wallet and resolve_public_key their own runs (own_runs.hpp), and prepare_transfer_wc
// and transfer_velm the recipient check (transfer.hpp).
void install_commands(shell::CommandTable& table);

}  // namespace wallet
