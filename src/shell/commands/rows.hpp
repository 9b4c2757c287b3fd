#pragma once
// The shell's own commands and the bridge's: their rows, in the table's order (see
// dispatch/rows.hpp).

#include <string>
#include <vector>

#include "dispatch/rows.hpp"

namespace shell {

dispatch::RowList own_rows();

// The events the shell and the bridge send to the page on their own, not for one row's call: each
// with the record of its payload (std::nullptr_t: none). The generator writes them into the page's
// table of events beside those of the rows.
std::vector<dispatch::EventSpec> own_events();

// The names of the events of own_events() that the shell alone sends (shell_only): the bridge drops
// a backend stream line under one of them (bridge::set_shell_event_names).
std::vector<std::string> shell_only_event_names();

}  // namespace shell
