#pragma once
// The local speech server as the shell looks after it when the backend runs from its Python
// sources: its module is started once at start-up (here) and stopped when the main window goes
// (the window-event hook), each only from a folder that no one else may change. Both go through
// the host's process launcher, output discarded, and nothing waits for them; the shell keeps no
// handle of them.

#include <filesystem>
#include <string_view>

#include "bridge/location.hpp"
#include "platform/core/result.hpp"

namespace voice {

// The server's module, run with "-m" from the backend's folder.
inline constexpr std::string_view kSpeechServerModule = "audio.tts_server";

// The folder the server's module may be run from: the folder of the backend's script that
// bridge::find_bridge_script found (links resolved), when it and the module's parts there pass
// bridge::module_refusal (no one else may change what the interpreter imports); else
// "not run from <folder>, since <reason>" (no script found: bridge::missing_script_text).
platform::Result<std::filesystem::path> speech_server_folder(const bridge::Host& host);

// Thread body at start-up: the interpreter of find_python runs "-m audio.tts_server start" in
// speech_server_folder, with bridge::interpreter_environment. No interpreter: nothing, silently; a
// folder that may not be run from, an interpreter's cache folder that may not be used, or a start
// that fails: one line on standard error ("Failed to start TTS server: {}").
void launch_tts_server(const bridge::Host& host);

// The stop of the speech server inside a WSL distribution. That form of the server exists only
// where WSL does; on Linux this does nothing.
void stop_wsl_tts_server(const bridge::Host& host);

}  // namespace voice
