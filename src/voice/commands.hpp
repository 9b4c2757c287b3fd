#pragma once
// The voice commands with logic beyond their rows: native playback (play_audio_native,
// stop_audio_native), get_audio_base64, and generate_speech, whose reply (like each streamed
// sentence's "tts-audio-ready") names a speech folder. Playback and get_audio_base64 read only
// audio files in those folders (speech_files.hpp), of at most kMaxAudioFileBytes; a relative path
// is taken against the backend's folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "dispatch/dispatcher.hpp"
#include "voice/players.hpp"
#include "voice/speech_files.hpp"

namespace voice {

struct VoiceSeams {
  // The backend's working folder. Empty: the bridge's backend_dir().
  std::function<std::filesystem::path()> backend_dir;
  // The PATH text the players are looked up in. Empty: the environment's PATH.
  std::function<std::string()> path_variable;
  // The running players. Null: process_players().
  AudioPlayers* players = nullptr;
  // The largest audio file read, in whole MiB (tests give a smaller one).
  std::uint64_t max_audio_file_bytes = kMaxAudioFileBytes;
};

void install_voice_commands(dispatch::CommandTable& table, VoiceSeams seams = {});

}  // namespace voice
