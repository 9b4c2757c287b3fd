#pragma once
// The three typed replies of the voice commands: a speech synthesis, the stored path of the
// Google speech credentials and the outcome of storing it. Every other voice command passes the
// backend's JSON through untyped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "model/record.hpp"
#include "platform/core/result.hpp"

namespace voice {

using model::json;

// The reply of generate-speech: the first (or only) audio file and the number of files.
struct SpeechResponse {
  bool success = false;
  std::optional<std::string> audio_path;
  std::optional<std::int32_t> total_chunks;
  std::optional<std::string> velm_id;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "SpeechResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = SpeechResponse;
    return std::tuple{required("success", &R::success), optional("audio_path", &R::audio_path),
                      optional("total_chunks", &R::total_chunks), optional("velm_id", &R::velm_id),
                      optional("error", &R::error)};
  }
};

// The reply of get-google-tts-path.
struct GoogleTTSPathResponse {
  std::optional<std::string> path;

  static constexpr std::string_view record_name = "GoogleTTSPathResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = GoogleTTSPathResponse;
    return std::tuple{optional("path", &R::path)};
  }
};

// The reply of set-google-tts-path.
struct SetPathResponse {
  bool success = false;
  std::optional<std::string> path;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "SetPathResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = SetPathResponse;
    return std::tuple{required("success", &R::success), optional("path", &R::path), optional("error", &R::error)};
  }
};

}  // namespace voice
