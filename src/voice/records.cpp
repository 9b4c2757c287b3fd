/*
 * Moves each backend reply into model::from_json, which reads it as the typed record of one voice
 * command; its Result is returned as it is.
 */
#include "voice/records.hpp"

#include <utility>

namespace voice {

platform::Result<SpeechResponse> speech_response_from_json(json value) {
  return model::from_json<SpeechResponse>(std::move(value));
}

platform::Result<GoogleTTSPathResponse> google_tts_path_from_json(json value) {
  return model::from_json<GoogleTTSPathResponse>(std::move(value));
}

platform::Result<SetPathResponse> set_path_response_from_json(json value) {
  return model::from_json<SetPathResponse>(std::move(value));
}

}  // namespace voice
