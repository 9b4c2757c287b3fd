/*
 * Runs the backend once to save a recorded voice sample, and keeps track of the sample paths the
 * backend has named. The run's outcome becomes either an error or the parsed JSON answer, whose
 * path is learned before it is returned. Library listings feed the same UserPaths record, under
 * the purpose kVoiceSample that the command rows check against.
 */
#include "voice/samples.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "bridge/error_wording.hpp"
#include "bridge/location.hpp"
#include "bridge/sidecar.hpp"
#include "model/record.hpp"
#include "platform/core/json_read.hpp"
#include "platform/core/log.hpp"
#include "platform/core/utf8.hpp"

namespace voice {
namespace {

using json = nlohmann::json;

}  // namespace

platform::Result<json> save_recorded_audio(const std::string& user_id, const std::vector<std::uint8_t>& bytes,
                                           std::uint64_t limit_secs, dispatch::UserPaths& paths) {
  const bridge::Host host = bridge::current_host();
  auto command = bridge::backend_run_command(host, {"save-recorded-audio", user_id});
  if (!command) return command.error();

  // The limit counts in the bridge's own one-shot second: if that is 1000 ms, 60 gives 60000 ms.
  // The messages below name limit_secs itself, whatever that second lasts.
  const auto limit = bridge::sidecar_timings().oneshot_second * static_cast<std::int64_t>(limit_secs);
  FedRun run = run_fed_child(*host.launcher, *command, std::string(bytes.begin(), bytes.end()), limit,
                             bridge::sidecar_timings().max_line_bytes);
  // Only a child that exited by itself goes on to the status check; the other ends return here
  // with their own wording.
  switch (run.end) {
    case FedRun::End::not_started:
      return platform::make_error(fmt::format("Failed to spawn backend: {}", run.failure));
    case FedRun::End::write_failed:
      return platform::make_error(fmt::format("Failed to write audio data: {}", run.failure));
    case FedRun::End::timed_out:
      platform::log::linef("[BACKEND ERROR] {}: timed out after {}s", kSaveRecordedAudio, limit_secs);
      return platform::make_error(fmt::format("{} timed out after {}s", kSaveRecordedAudio, limit_secs));
    case FedRun::End::too_much_output:
      return platform::make_error(fmt::format("Failed to execute backend: {}", run.failure));
    case FedRun::End::exited: break;
  }
  if (!run.status.success()) {
    return platform::make_error(bridge::friendly_error(platform::to_valid_utf8(run.err), kSaveRecordedAudio));
  }
  // Child output can be any bytes, so it is made valid UTF-8 before it is parsed or quoted in an
  // error.
  const std::string out = platform::to_valid_utf8(run.out);
  platform::JsonReadError error;
  auto parsed = platform::read_json(out, &error);
  if (!parsed) {
    return platform::make_error(
        fmt::format("Failed to parse JSON response: {}. Output: {}", error.text, platform::quoted_excerpt(out)));
  }
  // Must come before the return, which moves the value out of parsed.
  learn_saved_sample(*parsed, paths);
  return std::move(*parsed);
}

namespace {

// The sample a save's answer names.
struct SavedSample {
  std::optional<std::string> audio_path;

  static constexpr std::string_view record_name = "SavedSample";
  static constexpr auto fields() { return std::tuple{model::field::optional("audio_path", &SavedSample::audio_path)}; }
};

// The sample of one voice of a library listing.
struct LibrarySample {
  std::optional<std::string> clone_audio_path;

  static constexpr std::string_view record_name = "LibrarySample";
  static constexpr auto fields() {
    return std::tuple{model::field::optional("clone_audio_path", &LibrarySample::clone_audio_path)};
  }
};

// Reads just the sample paths, so a voice without the name or voice_type that VoiceLibraryEntry
// requires can still teach its sample.
struct LibrarySamples {
  std::optional<std::map<std::string, LibrarySample>> voice_library;

  static constexpr std::string_view record_name = "LibrarySamples";
  static constexpr auto fields() {
    return std::tuple{model::field::optional("voice_library", &LibrarySamples::voice_library)};
  }
};

void learn(const std::optional<std::string>& path, dispatch::UserPaths& paths) {
  if (path && !path->empty()) paths.record_written(kVoiceSample, *path);
}

}  // namespace

// A failed read is dropped silently: the save still returns its answer, but the sample stays
// unknown.
void learn_saved_sample(const json& answer, dispatch::UserPaths& paths) {
  if (!answer.is_object()) return;
  if (const auto saved = model::from_json<SavedSample>(answer)) learn(saved->audio_path, paths);
}

// For {"voice_library": {"a": {"clone_audio_path": "/d/a.wav"}, "b": {}}} only /d/a.wav is
// recorded, as learn skips a missing or empty path.
void learn_library_samples(const json& answer, dispatch::UserPaths& paths) {
  if (!answer.is_object()) return;
  const auto library = model::from_json<LibrarySamples>(answer);
  if (!library || !library->voice_library) return;
  for (const auto& [id, entry] : *library->voice_library) learn(entry.clone_audio_path, paths);
}

}  // namespace voice
