#pragma once
// Voice samples: the sound files a cloned voice is made from. The backend stores them; the shell
// hands one to the backend (to transcribe it, preview it or add it to the library) only when the
// backend itself named it in this run: as the file it saved a recorded sample to, or as the sample
// of a voice in the library it listed. Any other path is refused ("Path not allowed: {path}").
//
// save_recorded_audio runs the backend once as a child of its own: the sample's bytes on its
// standard input (no secrets line), written on a thread of their own while both outputs are
// drained, the whole run bounded by a time limit that kills and reaps the child.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/own_run.hpp"
#include "dispatch/guards.hpp"
#include "platform/core/result.hpp"
#include "platform/runtime/process.hpp"

namespace voice {

// The purpose under which the shell's record of user files keeps the backend's sample paths.
inline constexpr std::string_view kVoiceSample = "voice sample";

// The label of a failed save in the worded error and its log line.
inline constexpr std::string_view kSaveRecordedAudio = "Save recorded audio";

// A child fed with input: the shell's own child run with the sample written to its standard input.
using FedRun = bridge::OwnRun;
inline FedRun run_fed_child(platform::proc::ProcessLauncher& launcher, const platform::proc::ProcessCommand& command,
                            std::string input, std::chrono::milliseconds limit, std::size_t max_output) {
  return bridge::run_own_child(launcher, command, limit, max_output, std::move(input));
}

// save_recorded_audio: the backend run once with "save-recorded-audio" and the user id, the
// sample on its standard input, within `limit_secs` seconds of the one-shot clock. The answer is
// the JSON value the backend printed, unread but for its "audio_path", which becomes a known
// sample.
platform::Result<nlohmann::json> save_recorded_audio(const std::string& user_id, const std::vector<std::uint8_t>& bytes,
                                                     std::uint64_t limit_secs,
                                                     dispatch::UserPaths& paths = dispatch::process_user_paths());

// Records as known samples the "audio_path" of a save's answer, or the "clone_audio_path" of every
// voice of a library listing ({"voice_library": {id: entry}}), each read whole first: an answer in
// which these members do not read as texts (or the listing as a map of objects) teaches nothing.
// Absolute paths only (the backend names its files in its data folder); a relative one stays
// unknown.
void learn_saved_sample(const nlohmann::json& answer, dispatch::UserPaths& paths = dispatch::process_user_paths());
void learn_library_samples(const nlohmann::json& answer, dispatch::UserPaths& paths = dispatch::process_user_paths());

}  // namespace voice
