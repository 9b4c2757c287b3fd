#pragma once
// The voice, audio and visualizer commands: their rows, in the table's order (see shell/dispatch/rows.hpp).

#include "shell/dispatch/rows.hpp"

namespace voice {

shell::RowList command_rows();

}  // namespace voice
