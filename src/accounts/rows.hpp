#pragma once
// The account, sign-in and backup commands: their rows, in the table's order (see
// dispatch/rows.hpp), and what installs their handlers; the program's table
// (shell/commands/table.cpp) takes both.

#include "dispatch/rows.hpp"

namespace accounts {

dispatch::RowList command_rows();

// Gives check_first_run, authenticate, create_user_account and migrate_user_data their handlers
// (commands.cpp).
void install_commands(dispatch::CommandTable& table);

}  // namespace accounts
