#pragma once
// Handlers of the velm lifecycle commands built so far: list_velms and create_velm.

#include "shell/dispatch/command_table.hpp"

namespace agents {

// Installs the handlers into their rows of the command table.
void install_velm_commands(shell::CommandTable& table);

}  // namespace agents
