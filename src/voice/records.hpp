#pragma once
// The three typed replies of the voice commands: a speech synthesis, the stored path of the
// Google speech credentials and the outcome of storing it.
//
// Below them, the replies the shell passes on as the backend sent them (and the native player's own
// answer): what the interface reads of the voice library, a preview or saved sample, a
// transcription, the local speech server, the Qwen3 model downloads and the local speech models
// (Row::answers). They describe the interface's type; the reply itself reaches the page as it
// came, so every member the backend may leave out is optional.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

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

// ---- replies passed through ----

// One voice of the user's library.
struct VoiceLibraryEntry {
  std::string name;
  std::string voice_type;
  std::optional<std::string> language;
  std::optional<std::string> design_prompt;
  std::optional<std::string> clone_audio_path;
  std::optional<std::string> clone_audio_text;

  static constexpr std::string_view record_name = "VoiceLibraryEntry";
  static constexpr auto fields() {
    using namespace model::field;
    using R = VoiceLibraryEntry;
    return std::tuple{required("name", &R::name),
                      required("voice_type", &R::voice_type),
                      optional("language", &R::language),
                      optional("design_prompt", &R::design_prompt),
                      optional("clone_audio_path", &R::clone_audio_path),
                      optional("clone_audio_text", &R::clone_audio_text)};
  }
};

// get_voice_library: the library by voice id, in the backend's order.
struct VoiceLibraryResponse {
  bool success = false;
  std::optional<std::map<std::string, VoiceLibraryEntry>> voice_library;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "VoiceLibraryResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = VoiceLibraryResponse;
    return std::tuple{required("success", &R::success), optional("voice_library", &R::voice_library),
                      optional("error", &R::error)};
  }
};

// preview_voice and save_recorded_audio: the one audio file written (a preview, a saved sample).
struct AudioFileResponse {
  bool success = false;
  std::optional<std::string> audio_path;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "AudioFileResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = AudioFileResponse;
    return std::tuple{required("success", &R::success), optional("audio_path", &R::audio_path),
                      optional("error", &R::error)};
  }
};

// transcribe_audio: the words of a sample, and what the recognizer reports beside them.
struct TranscriptionResponse {
  bool success = false;
  std::optional<std::string> text;
  std::optional<std::string> error;
  std::optional<json> debug;

  static constexpr std::string_view record_name = "TranscriptionResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = TranscriptionResponse;
    return std::tuple{required("success", &R::success), optional("text", &R::text), optional("error", &R::error),
                      optional("debug", &R::debug)};
  }
};

// play_audio_native, answered by the shell: the estimated length in seconds, the player program
// and the id the playback's end event carries.
struct NativePlaybackResponse {
  float duration = 0;
  std::string player;
  std::uint64_t playback_id = 0;

  static constexpr std::string_view record_name = "NativePlaybackResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = NativePlaybackResponse;
    return std::tuple{required("duration", &R::duration), required("player", &R::player),
                      required("playback_id", &R::playback_id)};
  }
};

// check_wsl2_tts_status: how far the local speech server is set up, and whether it runs.
struct LocalTtsStatus {
  std::optional<bool> wsl2_installed;
  std::optional<bool> ubuntu_installed;
  std::optional<bool> venv_exists;
  std::optional<bool> pytorch_installed;
  std::optional<bool> qwen_tts_installed;
  std::optional<bool> model_downloaded;
  std::optional<bool> gpu_detected;
  std::optional<std::string> gpu_name;
  std::optional<std::string> cuda_version;
  std::optional<bool> setup_complete;
  std::optional<bool> server_running;
  std::optional<bool> server_ready;

  static constexpr std::string_view record_name = "LocalTtsStatus";
  static constexpr auto fields() {
    using namespace model::field;
    using R = LocalTtsStatus;
    return std::tuple{optional("wsl2_installed", &R::wsl2_installed),
                      optional("ubuntu_installed", &R::ubuntu_installed),
                      optional("venv_exists", &R::venv_exists),
                      optional("pytorch_installed", &R::pytorch_installed),
                      optional("qwen_tts_installed", &R::qwen_tts_installed),
                      optional("model_downloaded", &R::model_downloaded),
                      optional("gpu_detected", &R::gpu_detected),
                      optional("gpu_name", &R::gpu_name),
                      optional("cuda_version", &R::cuda_version),
                      optional("setup_complete", &R::setup_complete),
                      optional("server_running", &R::server_running),
                      optional("server_ready", &R::server_ready)};
  }
};

// get_wsl2_tts_setup_progress: the setup's stage and how far it has come.
struct TtsSetupProgress {
  std::optional<bool> success;
  std::optional<std::string> stage;
  std::optional<std::string> stage_name;
  std::optional<float> percentage;
  std::optional<std::string> message;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "TtsSetupProgress";
  static constexpr auto fields() {
    using namespace model::field;
    using R = TtsSetupProgress;
    return std::tuple{optional("success", &R::success), optional("stage", &R::stage),
                      optional("stage_name", &R::stage_name), optional("percentage", &R::percentage),
                      optional("message", &R::message), optional("error", &R::error)};
  }
};

// check_qwen3_status: the chosen model size and the models on disk.
struct Qwen3StatusResponse {
  bool success = false;
  std::optional<std::string> model_variant;
  std::optional<std::vector<std::string>> models_downloaded;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "Qwen3StatusResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = Qwen3StatusResponse;
    return std::tuple{required("success", &R::success), optional("model_variant", &R::model_variant),
                      optional("models_downloaded", &R::models_downloaded), optional("error", &R::error)};
  }
};

// download_qwen3_model: the download started, which get_qwen3_download_progress follows.
struct Qwen3DownloadStarted {
  bool success = false;
  std::optional<std::string> download_id;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "Qwen3DownloadStarted";
  static constexpr auto fields() {
    using namespace model::field;
    using R = Qwen3DownloadStarted;
    return std::tuple{required("success", &R::success), optional("download_id", &R::download_id),
                      optional("error", &R::error)};
  }
};

// get_qwen3_download_progress: the download's state ("completed", "failed", "cancelled" or one
// still running) and its figures.
struct Qwen3DownloadProgress {
  bool success = false;
  std::optional<std::string> status;
  std::optional<float> percentage;
  std::optional<std::string> current_file;
  std::optional<float> speed_mbps;
  std::optional<float> eta_seconds;
  std::optional<std::uint64_t> files_completed;
  std::optional<std::uint64_t> files_total;
  std::optional<std::uint64_t> downloaded_bytes;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "Qwen3DownloadProgress";
  static constexpr auto fields() {
    using namespace model::field;
    using R = Qwen3DownloadProgress;
    return std::tuple{required("success", &R::success),
                      optional("status", &R::status),
                      optional("percentage", &R::percentage),
                      optional("current_file", &R::current_file),
                      optional("speed_mbps", &R::speed_mbps),
                      optional("eta_seconds", &R::eta_seconds),
                      optional("files_completed", &R::files_completed),
                      optional("files_total", &R::files_total),
                      optional("downloaded_bytes", &R::downloaded_bytes),
                      optional("total_bytes", &R::total_bytes),
                      optional("error", &R::error)};
  }
};

// check_local_tts_models: whether the speech, embedding and recognition models are on disk.
struct LocalTtsModelsStatus {
  std::optional<bool> kokoro_installed;
  std::optional<bool> sentence_transformers_installed;
  std::optional<bool> whisper_installed;
  std::optional<bool> success;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "LocalTtsModelsStatus";
  static constexpr auto fields() {
    using namespace model::field;
    using R = LocalTtsModelsStatus;
    return std::tuple{optional("kokoro_installed", &R::kokoro_installed),
                      optional("sentence_transformers_installed", &R::sentence_transformers_installed),
                      optional("whisper_installed", &R::whisper_installed), optional("success", &R::success),
                      optional("error", &R::error)};
  }
};

// update_local_tts_models: the models fetched again, or what went wrong.
struct LocalTtsModelsUpdate {
  bool success = false;
  std::optional<std::vector<std::string>> updated;
  std::optional<std::vector<std::string>> errors;

  static constexpr std::string_view record_name = "LocalTtsModelsUpdate";
  static constexpr auto fields() {
    using namespace model::field;
    using R = LocalTtsModelsUpdate;
    return std::tuple{required("success", &R::success), optional("updated", &R::updated),
                      optional("errors", &R::errors)};
  }
};

// "audio-playback-ended": a native playback started by play_audio_native has ended.
struct PlaybackEnded {
  std::optional<bool> success;
  std::optional<model::json> error;
  std::optional<std::uint64_t> playback_id;

  static constexpr std::string_view record_name = "PlaybackEnded";
  static constexpr auto fields() {
    using namespace model::field;
    using R = PlaybackEnded;
    return std::tuple{optional("success", &R::success), optional("error", &R::error),
                      optional("playback_id", &R::playback_id)};
  }
};

}  // namespace voice
