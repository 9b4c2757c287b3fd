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
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/result.hpp"
#include "platform/runtime/process.hpp"
#include "shell/dispatch/guards.hpp"

namespace voice {

// The purpose under which the shell's record of user files keeps the backend's sample paths.
inline constexpr std::string_view kVoiceSample = "voice sample";

// The label of a failed save in the worded error and its log line.
inline constexpr std::string_view kSaveRecordedAudio = "Save recorded audio";

// A child fed with input: how it ended and what it wrote.
struct FedRun {
  enum class End { exited, not_started, write_failed, timed_out, too_much_output };
  End end = End::exited;
  platform::proc::ExitStatus status;  // exited
  std::string out;                    // standard output, whole (exited)
  std::string err;                    // standard error, at most the output bound (exited)
  std::string failure;                // why it did not start, the write's error, the bound's text
};

// Starts the command with three pipes, writes `input` and closes standard input on a thread of its
// own while two more threads drain standard output (up to max_output: past it the child is killed)
// and standard error (its first max_output bytes kept, the rest drained), and waits for the end
// within `limit` (then kills and reaps the child's group). No thread of a run waits forever.
FedRun run_fed_child(platform::proc::ProcessLauncher& launcher, const platform::proc::ProcessCommand& command,
                     std::string input, std::chrono::milliseconds limit, std::size_t max_output);

// save_recorded_audio: the backend run once with "save-recorded-audio" and the user id, the
// sample on its standard input, within `limit_secs` seconds of the one-shot clock. The answer is
// the JSON value the backend printed, unread but for its "audio_path", which becomes a known
// sample.
platform::Result<nlohmann::json> save_recorded_audio(const std::string& user_id, const std::vector<std::uint8_t>& bytes,
                                                     std::uint64_t limit_secs,
                                                     shell::UserPaths& paths = shell::process_user_paths());

// Records as known samples the "audio_path" of a save's answer, or the "clone_audio_path" of every
// voice of a library listing ({"voice_library": {id: entry}}). Absolute paths only (the backend
// names its files in its data folder); a relative one stays unknown.
void learn_saved_sample(const nlohmann::json& answer, shell::UserPaths& paths = shell::process_user_paths());
void learn_library_samples(const nlohmann::json& answer, shell::UserPaths& paths = shell::process_user_paths());

}  // namespace voice
