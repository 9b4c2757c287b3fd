#pragma once
// The program's one table of commands: every feature's rows, composed in the table's order, with
// every handler this build has, checked once; and the command hook the executable installs on the
// application builder, dispatching onto the process task pool.

#include <memory>

#include "dispatch/dispatcher.hpp"
#include "platform/core/ipc.hpp"
#include "shell/commands/shell_commands.hpp"

namespace shell {

// Every row, in the table's order, without handlers.
dispatch::CommandTable command_rows();

// Every row with the handlers this build provides (the shell's own commands, the bridge's and the
// features'), checked (check_table).
dispatch::CommandTable build_command_table(ShellSeams seams);

// The dispatcher over build_command_table, running tasks on process_task_pool().
std::shared_ptr<dispatch::Dispatcher> make_dispatcher(ShellSeams seams);

// make_command_handler(make_dispatcher(seams)): what the executable installs.
platform::CommandHandler make_invoke_handler(ShellSeams seams);

}  // namespace shell
