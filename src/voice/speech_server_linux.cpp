// The WSL form of the speech server is set up and run only on Windows; here there is nothing to stop.

#include "voice/speech_server.hpp"

namespace voice {

void stop_wsl_tts_server(const bridge::Host&) {}

}  // namespace voice
