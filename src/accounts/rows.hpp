#pragma once
// The account, sign-in and backup commands: their rows, in the table's order (see shell/dispatch/rows.hpp).

#include "shell/dispatch/rows.hpp"

namespace accounts {

shell::RowList command_rows();

}  // namespace accounts
