#pragma once
// The shell's own commands and the bridge's: their rows, in the table's order (see
// shell/dispatch/rows.hpp).

#include "shell/dispatch/rows.hpp"

namespace shell {

RowList own_rows();

}  // namespace shell
