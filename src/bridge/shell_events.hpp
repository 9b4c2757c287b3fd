#pragma once
// The events the shell sends of its own accord are the shell's: a backend stream line under one of
// their names, or under a prefix the framework reserves (platform::is_reserved_event_name), is
// dropped before any observer or page sees it. The bridge knows its own names; the shell installs
// the rest of its own events at start-up (the bridge does not know the shell's table).

#include <string>
#include <string_view>
#include <vector>

namespace bridge {

// The shell's own event names beside the bridge's (kStopWaitingEvent) and the reserved prefixes;
// replaces those installed before.
void set_shell_event_names(std::vector<std::string> names);

// Whether a stream line named `event` may reach a page: false for a name of the shell's own or
// under a reserved prefix. The first refusal of each name logs
// "[SIDECAR] Dropped a stream line named '{}': the name is the shell's own" (the first 256 names;
// further ones are dropped without a line, so that a backend cannot fill the log).
bool backend_may_send_event(std::string_view event);

}  // namespace bridge
