/*
 * Picks a command-line player and runs each playback as a child process with a detached thread.
 * play() spawns and registers the child, then the thread enters watch(), which polls until the
 * process ends, removes the entry and reports. The mutex guards the running map and the id
 * counter, and reports are sent outside it, so a callback may call back into the class. Nothing
 * joins the threads, so an AudioPlayers object must outlive them.
 */
#include "voice/players.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/core/log.hpp"

namespace voice {

namespace proc = platform::proc;

PlayerChoice choose_player(const std::string& path_text, AudioFormat format, std::string_view path_variable) {
  // A path that begins with "-" would be read as an option.
  const std::string path = !path_text.empty() && path_text[0] == '-' ? "./" + path_text : path_text;
  std::vector<PlayerChoice> candidates = {
      {"ffplay", {"-nodisp", "-autoexit", "-loglevel", "quiet", path}},
      {"pw-play", {path}},
      {"paplay", {path}},
  };
  // Added last, so it is also the fallback for WAV; with nothing installed, an MP3 falls back to
  // paplay.
  if (format == AudioFormat::wav) candidates.push_back({"aplay", {"-q", path}});
  for (const auto& c : candidates) {
    if (proc::exists_on_path(c.program, path_variable)) return c;
  }
  return candidates.back();
}

nlohmann::json playback_ended_payload(std::uint64_t playback_id, const std::optional<std::string>& error) {
  nlohmann::json payload = nlohmann::json::object();
  payload["success"] = !error.has_value();
  payload["error"] = error ? nlohmann::json(*error) : nlohmann::json(nullptr);
  payload["playback_id"] = playback_id;
  return payload;
}

AudioPlayers::AudioPlayers(std::shared_ptr<proc::ProcessLauncher> launcher, std::chrono::milliseconds poll)
    : launcher_(std::move(launcher)), poll_(poll) {}

platform::Result<std::uint64_t> AudioPlayers::play(const PlayerChoice& choice, Report report) {
  std::shared_ptr<proc::Child> child;
  std::optional<std::string> start_error;
  std::uint64_t id = 0;
  {
    // Held across both spawn and insertion, so stop_all cannot run in between and miss a player
    // that has just started.
    std::lock_guard lock(m_);
    id = next_id_++;
    proc::ProcessCommand command;
    command.program = choice.program;
    command.args = choice.args;
    auto spawned = launcher_->spawn(command, proc::StdioSetup{proc::Stdio::Null, proc::Stdio::Null, proc::Stdio::Null});
    if (spawned) {
      child = std::shared_ptr<proc::Child>(std::move(spawned).value());
      running_.emplace(id, child);
    } else {
      // Not returned to the caller: the thread reports it, so a failed start takes the same route
      // as any other end.
      start_error = fmt::format("Failed to start audio player '{}': {}", choice.program, spawned.error_text());
    }
  }
  try {
    // The thread owns its own reference to the child, which therefore survives stop_all clearing
    // the map.
    std::thread([this, id, child, start_error, report = std::move(report)] {
      if (start_error) {
        platform::log::linef("[play_audio_native] {}", *start_error);
        report(playback_ended_payload(id, start_error));
        return;
      }
      watch(id, child, report);
    }).detach();
  } catch (const std::system_error& e) {
    // Without a thread nothing would ever remove the entry, so it is undone here. The child is
    // null when the spawn had failed too.
    if (child) {
      std::lock_guard lock(m_);
      running_.erase(id);
      (void)child->kill();
    }
    return platform::make_error(fmt::format("Failed to start audio player thread: {}", e.what()));
  }
  return id;
}

void AudioPlayers::watch(std::uint64_t id, std::shared_ptr<proc::Child> child, const Report& report) {
  // Polled rather than a blocking wait, so that a stop can reach the child meanwhile.
  std::optional<std::string> error;
  for (;;) {
    // Two levels: a failed result means that waiting itself failed, while an empty value means the
    // player is still running.
    auto status = child->try_wait();
    if (!status) {
      error = fmt::format("Audio player error: {}", status.error_text());
      break;
    }
    if (*status) {
      if (!(*status)->success()) error = fmt::format("Audio player exited with error: {}", (*status)->text());
      break;
    }
    std::this_thread::sleep_for(poll_);
  }
  if (error) platform::log::linef("[play_audio_native] {}", *error);
  {
    // After stop_all the entry is already gone, and erasing a missing id does nothing.
    std::lock_guard lock(m_);
    running_.erase(id);  // only this playback's own entry
  }
  report(playback_ended_payload(id, error));
}

// Clears the map at once, so running() gives 0 even while the threads are still noticing the ends,
// up to about one poll interval later.
void AudioPlayers::stop_all() {
  std::lock_guard lock(m_);
  for (auto& [id, child] : running_) (void)child->kill();
  running_.clear();
}

std::size_t AudioPlayers::running() const {
  std::lock_guard lock(m_);
  return running_.size();
}

AudioPlayers& process_players() {
  static AudioPlayers* players = new AudioPlayers(proc::posix_launcher());  // lives as long as its threads
  return *players;
}

}  // namespace voice
