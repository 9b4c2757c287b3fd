#pragma once
// The local speech server as the shell looks after it when the backend runs from its Python
// sources: its module is started once at start-up (here) and stopped when the main window goes
// (the window-event hook). Both go through the host's process launcher, output discarded, and
// nothing waits for them; the shell keeps no handle of them.

#include "bridge/location.hpp"

namespace voice {

// Thread body at start-up: the interpreter of find_python runs "-m audio.tts_server start" in
// backend_dir. No interpreter: nothing, silently; a start that fails: one line on standard error.
void launch_tts_server(const bridge::Host& host);

// The stop of the speech server inside a WSL distribution. That form of the server exists only
// where WSL does; on Linux this does nothing.
void stop_wsl_tts_server(const bridge::Host& host);

}  // namespace voice
