#pragma once
// The voice, audio and visualizer commands: their rows, in the table's order (see
// dispatch/rows.hpp), and what installs their handlers; the program's table
// (shell/commands/table.cpp) takes both.

#include "dispatch/rows.hpp"

namespace voice {

// The time limit of the jobs that run for minutes inside the backend (installations, setups,
// model downloads): an hour. The bridge never restarts the backend under such a request.
inline constexpr int kLongJobSecs = 3600;

dispatch::RowList command_rows();

// Gives the voice commands (commands.hpp) and the visualizer window's (visualizer.hpp) their
// handlers, on the real players, folders and pauses.
void install_commands(dispatch::CommandTable& table);

}  // namespace voice
