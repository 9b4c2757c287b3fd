#pragma once
// The wallet, minting and transfer commands: their rows, in the table's order (see
// dispatch/rows.hpp), and what installs their handlers; the program's table
// (shell/commands/table.cpp) takes both.

#include "dispatch/rows.hpp"

namespace wallet {

dispatch::RowList command_rows();

// Gives scan_wallet and resolve_public_key their own runs (own_runs.hpp), and prepare_transfer_wc
// and transfer_velm the recipient check (transfer.hpp). The approval record's commands get theirs
// from the composition, which names its file (approvals.hpp).
void install_commands(dispatch::CommandTable& table);

}  // namespace wallet
