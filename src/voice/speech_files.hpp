#pragma once
// The audio files native playback and get_audio_base64 may read: only speech the backend wrote,
// in the folders it writes speech to. The folders are learnt in this run from the backend's own
// answers: the folder of the file a speech synthesis reports (generate_speech's reply) and of every
// sentence a streamed reply announces ("tts-audio-ready"). The further chunk files of one
// synthesis lie beside its first one. Thread-safe.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace voice {

// The largest audio file the commands read (speech chunks are a few hundred kilobytes; a whole
// reply at 24 kHz is a few megabytes).
inline constexpr std::uint64_t kMaxAudioFileBytes = 64u * 1024u * 1024u;

// Whether the file name ends with the extension of an audio format (.wav, .mp3, .ogg, .oga, .opus,
// .flac, .m4a, .aac; any case).
bool is_audio_file_name(const std::filesystem::path& path);

class SpeechFolders {
 public:
  // Records the folder of a speech file the backend reported (an absolute path).
  void learn(const std::filesystem::path& audio_file);
  // Whether the path names an audio file directly inside a recorded folder, links and dot segments
  // resolved (a link that leads out of the folder does not count).
  bool holds(const std::filesystem::path& path) const;
  void forget_all();

 private:
  mutable std::mutex mutex_;
  std::set<std::string> folders_;
};

// The record of the whole process.
SpeechFolders& speech_folders();

// The speech file a backend answer names: `audio_path` of a generate-speech reply with success, or
// of a "tts-audio-ready" payload without an error; a relative one joined to the backend's folder.
// The answer is read whole first: one whose `success`, `audio_path` or `error` does not read as
// its kind teaches nothing.
void learn_speech_file(SpeechFolders& folders, const nlohmann::json& answer, const std::filesystem::path& backend_dir);

}  // namespace voice
