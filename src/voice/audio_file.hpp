#pragma once
// What the native playback reads of an audio file: the resolved path, the file's bytes (regular
// files only: a FIFO or a device would block the reader or fill memory) and the duration
// estimated from its WAV or MP3 header.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "platform/core/result.hpp"

namespace voice {

// An absolute path unchanged; a relative one joined to the backend's folder. Not normalised.
std::filesystem::path resolve_audio_path(const std::string& file_path, const std::filesystem::path& backend_dir);

enum class ReadFailure { missing, unreadable, too_large };
struct ReadError {
  ReadFailure kind;
  std::string text;  // the system's text (or "not a regular file"); too_large: "{size} bytes"
};

// The whole content of a regular file of at most max_bytes. A path whose metadata cannot be read
// is `missing`; a file that is no regular file, or that cannot be opened or read, is `unreadable`;
// a larger one (or one that grows past the bound while it is read) is `too_large`, and is not read.
std::variant<std::string, ReadError> read_audio_file(const std::filesystem::path& path, std::uint64_t max_bytes);

enum class AudioFormat { wav, mp3, unknown };

struct DurationEstimate {
  double seconds = 0;
  AudioFormat format = AudioFormat::unknown;
};

// The duration from the header: the canonical 44-byte WAV header, the first MPEG Layer III frame
// header after an ID3 tag (the whole size at that bit rate; 128 kbit/s when the header does not
// say), else 30 s with format unknown.
DurationEstimate estimate_duration(std::string_view content);

// "data:{mime};base64,{content}": audio/wav when the path text ends with ".wav", else audio/mpeg.
std::string audio_data_url(std::string_view file_path, std::string_view content);

}  // namespace voice
