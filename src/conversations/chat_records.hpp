#pragma once
// The reply records of the single-velm chat: a chat turn, an image description and an image save.
// The backend fills every field; the shell reads them by the record rules and writes them back
// to the page unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "model/record.hpp"

namespace conversations {

// The reply of send_message and send_message_streaming.
struct ChatResponse {
  bool success = false;
  std::optional<std::string> velm_id;
  std::optional<std::string> velm_name;
  std::optional<std::string> message;
  std::optional<std::string> response;
  std::optional<std::int64_t> timestamp;  // seconds since 1970-01-01 00:00:00 UTC
  std::optional<std::int64_t> block_number;
  std::optional<std::string> current_model;
  std::optional<std::string> current_provider;
  std::optional<std::string> error;
  std::optional<bool> streaming;  // the text and speech already reached the page as events
  std::optional<std::int64_t> total_chunks;

  bool operator==(const ChatResponse&) const = default;

  static constexpr std::string_view record_name = "ChatResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ChatResponse;
    return std::tuple{required("success", &R::success),
                      optional("velm_id", &R::velm_id),
                      optional("velm_name", &R::velm_name),
                      optional("message", &R::message),
                      optional("response", &R::response),
                      optional("timestamp", &R::timestamp),
                      optional("block_number", &R::block_number),
                      optional("current_model", &R::current_model),
                      optional("current_provider", &R::current_provider),
                      optional("error", &R::error),
                      optional("streaming", &R::streaming),
                      optional("total_chunks", &R::total_chunks)};
  }
};

// The reply of analyze_image.
struct AnalyzeImageResponse {
  bool success = false;
  std::optional<std::string> velm_id;
  std::optional<std::string> description;
  std::optional<std::string> error;

  bool operator==(const AnalyzeImageResponse&) const = default;

  static constexpr std::string_view record_name = "AnalyzeImageResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = AnalyzeImageResponse;
    return std::tuple{required("success", &R::success), optional("velm_id", &R::velm_id),
                      optional("description", &R::description), optional("error", &R::error)};
  }
};

// The reply of save_image.
struct SaveImageResponse {
  bool success = false;
  std::optional<std::string> velm_id;
  std::optional<std::string> file_path;
  std::optional<std::string> filename;
  std::optional<std::string> error;

  bool operator==(const SaveImageResponse&) const = default;

  static constexpr std::string_view record_name = "SaveImageResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = SaveImageResponse;
    return std::tuple{required("success", &R::success), optional("velm_id", &R::velm_id),
                      optional("file_path", &R::file_path), optional("filename", &R::filename),
                      optional("error", &R::error)};
  }
};

// The events of a streamed chat turn, stream lines of its send_message_streaming request that
// reach the page as they came.

// "tts-text-token": the next piece of the reply text.
struct TtsTextToken {
  std::string token;

  static constexpr std::string_view record_name = "TtsTextToken";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("token", &TtsTextToken::token)};
  }
};

// "tts-audio-ready": one sentence of the reply synthesized into an audio file (none on an error);
// chunks count from 1, and the last one says it is final.
struct TtsAudioReady {
  std::optional<std::string> audio_path;
  std::int64_t chunk_index = 0;
  std::optional<bool> is_final;
  std::optional<std::string> error;
  std::optional<std::string> sentence_text;

  static constexpr std::string_view record_name = "TtsAudioReady";
  static constexpr auto fields() {
    using namespace model::field;
    using R = TtsAudioReady;
    return std::tuple{optional("audio_path", &R::audio_path), required("chunk_index", &R::chunk_index),
                      optional("is_final", &R::is_final), optional("error", &R::error),
                      optional("sentence_text", &R::sentence_text)};
  }
};

// "tts-stream-end": the reply text is complete.
struct TtsStreamEnd {
  std::string full_text;

  static constexpr std::string_view record_name = "TtsStreamEnd";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("full_text", &TtsStreamEnd::full_text)};
  }
};

}  // namespace conversations
