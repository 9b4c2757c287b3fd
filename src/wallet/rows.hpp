#pragma once
// The wallet, minting and transfer commands: their rows, in the table's order (see shell/dispatch/rows.hpp).

#include "shell/dispatch/rows.hpp"

namespace wallet {

shell::RowList command_rows();

}  // namespace wallet
