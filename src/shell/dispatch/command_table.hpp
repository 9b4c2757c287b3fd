#pragma once
// The compiled-in table of the program's 210 commands. Rows whose subsystem is not part of the
// build have no handler: they read their arguments and answer "{} is not available in this build".
// A subsystem joins by giving its rows their handlers (install_handler), not by touching the
// dispatcher.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/dispatch/command.hpp"
#include "shell/dispatch/dispatcher.hpp"

namespace shell {

// Every row, in the table's order, without handlers.
CommandTable command_rows();

// Gives the named row its handler; throws std::logic_error for a name the table does not hold.
void install_handler(CommandTable& table, std::string_view name, Handler handler);

// The entries of the backend request's secrets map for this call, in the row's order; an
// optional argument without a value adds nothing.
std::vector<std::pair<std::string, std::string>> backend_secrets(const CommandSpec& spec, const Args& args);

}  // namespace shell
