#pragma once
// The system's audio players: which one plays a file, and the running players. Each playback has
// its own player process (in a process group of its own, started through the one spawner) and a
// thread that waits for it and reports its end with the playback's id; stop ends every running
// player's whole group.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/result.hpp"
#include "platform/runtime/process.hpp"
#include "voice/audio_file.hpp"

namespace voice {

struct PlayerChoice {
  std::string program;             // "ffplay", "pw-play", "paplay" or "aplay"
  std::vector<std::string> args;   // the path text last, as an argument of its own
  bool operator==(const PlayerChoice&) const = default;
};

// The first player found on the PATH text, in the order ffplay, pw-play (PipeWire), paplay
// (PulseAudio), aplay (ALSA, WAV files only: it would sound anything else as raw samples). When
// none is found, the last one for the format, whose start then fails through the end event.
PlayerChoice choose_player(const std::string& path_text, AudioFormat format, std::string_view path_variable);

// The payload of "audio-playback-ended": {"success", "error", "playback_id"}.
nlohmann::json playback_ended_payload(std::uint64_t playback_id, const std::optional<std::string>& error);

class AudioPlayers {
 public:
  using Report = std::function<void(const nlohmann::json& payload)>;

  explicit AudioPlayers(std::shared_ptr<platform::proc::ProcessLauncher> launcher,
                        std::chrono::milliseconds poll = std::chrono::milliseconds(20));

  // Starts the player and a detached thread that waits for it, removes it from the running ones
  // and reports its end once (also when it could not be started: "Failed to start audio player
  // '{}': {}"; a non-zero end: "Audio player exited with error: exit code: N" or "signal: N").
  // The player runs before this returns, so a stop right after reaches it. Fails only when no
  // thread can be made (the player is then ended and nothing is reported).
  platform::Result<std::uint64_t> play(const PlayerChoice& choice, Report report);

  // Ends every running player's process group; their threads report the ends. Nothing running:
  // nothing happens.
  void stop_all();

  std::size_t running() const;

 private:
  void watch(std::uint64_t id, std::shared_ptr<platform::proc::Child> child, const Report& report);

  std::shared_ptr<platform::proc::ProcessLauncher> launcher_;
  std::chrono::milliseconds poll_;
  mutable std::mutex m_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::shared_ptr<platform::proc::Child>> running_;
};

// The players of the whole process, over the real spawner.
AudioPlayers& process_players();

}  // namespace voice
