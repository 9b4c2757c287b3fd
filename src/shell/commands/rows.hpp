#pragma once
// The shell's own commands and the bridge's: their rows, in the table's order (see
// dispatch/rows.hpp).

#include "dispatch/rows.hpp"

namespace shell {

dispatch::RowList own_rows();

}  // namespace shell
