#include "voice/samples.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "bridge/error_wording.hpp"
#include "bridge/location.hpp"
#include "bridge/sidecar.hpp"
#include "platform/core/json_read.hpp"
#include "platform/core/log.hpp"
#include "platform/core/utf8.hpp"

namespace voice {
namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

// Reads the stream to its end. Past `bound` bytes, a stream that must be whole (standard output)
// stops with its pipe closed and `passed` set; another one keeps its first `bound` bytes and
// drains the rest, so the child never blocks on it.
void drain(std::unique_ptr<platform::proc::ByteReader> from, std::promise<std::string> done, std::size_t bound,
           std::shared_ptr<std::atomic<bool>> passed) {
  std::string text;
  if (from) {
    char buffer[16384];
    for (;;) {
      auto n = from->read(buffer, sizeof buffer);
      if (!n || *n == 0) break;
      if (text.size() + *n > bound) {
        if (passed) {
          passed->store(true);
          from.reset();
          text.clear();
          break;
        }
        text.append(buffer, bound - text.size());
        continue;
      }
      text.append(buffer, *n);
    }
  }
  try {
    done.set_value(std::move(text));
  } catch (const std::future_error&) {
  }
}

// Writes the whole input, then closes the pipe so that the child reads the end of its input.
void feed(std::unique_ptr<platform::proc::ByteWriter> to, std::string input, std::promise<platform::Status> done) {
  platform::Status st;
  if (!to) {
    st = platform::make_error("standard input is not a pipe");
  } else {
    st = to->write_all(input);
    to.reset();
  }
  try {
    done.set_value(std::move(st));
  } catch (const std::future_error&) {
  }
}

void kill_and_reap(platform::proc::Child& child) {
  (void)child.kill();
  (void)platform::proc::wait_with_limit(child, std::chrono::seconds(5));
}

// The output as quoted in a parse failure: all of it, or its first kilobyte for a long one.
std::string quoted_output(const std::string& out) {
  constexpr std::size_t kShown = 1024;
  if (out.size() <= kShown) return out;
  return platform::to_valid_utf8(std::string_view(out).substr(0, kShown)) + "...";
}

void learn(const json& value, shell::UserPaths& paths) {
  if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
    paths.record_written(kVoiceSample, value.get<std::string>());
  }
}

}  // namespace

FedRun run_fed_child(platform::proc::ProcessLauncher& launcher, const platform::proc::ProcessCommand& command,
                     std::string input, std::chrono::milliseconds limit, std::size_t max_output) {
  using platform::proc::Stdio;
  FedRun run;
  const auto deadline = Clock::now() + limit;
  auto spawned = launcher.spawn(command, platform::proc::StdioSetup{Stdio::Pipe, Stdio::Pipe, Stdio::Pipe});
  if (!spawned) {
    run.end = FedRun::End::not_started;
    run.failure = spawned.error_text();
    return run;
  }
  std::unique_ptr<platform::proc::Child> child = std::move(*spawned);

  auto out_passed = std::make_shared<std::atomic<bool>>(false);
  std::promise<std::string> out_done, err_done;
  std::promise<platform::Status> fed_done;
  auto out = out_done.get_future();
  auto err = err_done.get_future();
  auto fed = fed_done.get_future();
  try {
    std::thread(drain, child->take_stdout(), std::move(out_done), max_output, out_passed).detach();
    std::thread(drain, child->take_stderr(), std::move(err_done), max_output, nullptr).detach();
    std::thread(feed, child->take_stdin(), std::move(input), std::move(fed_done)).detach();
  } catch (const std::system_error& e) {
    kill_and_reap(*child);
    run.end = FedRun::End::not_started;
    run.failure = e.what();
    return run;
  }
  const auto timed_out = [&] {
    kill_and_reap(*child);
    run.end = FedRun::End::timed_out;
    return run;
  };

  // The input first: a child that stops reading it is killed at the limit.
  if (fed.wait_until(deadline) != std::future_status::ready) return timed_out();
  if (platform::Status written = fed.get(); !written.ok()) {
    kill_and_reap(*child);
    run.end = FedRun::End::write_failed;
    run.failure = written.error_text();
    return run;
  }
  if (out.wait_until(deadline) != std::future_status::ready) return timed_out();
  if (out_passed->load()) {
    kill_and_reap(*child);
    run.end = FedRun::End::too_much_output;
    run.failure = fmt::format("wrote more than {} MiB of output", max_output / (1024 * 1024));
    return run;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  auto status = platform::proc::wait_with_limit(*child, std::max(left, std::chrono::milliseconds(0)));
  if (!status) return timed_out();
  // A descendant may still hold standard error open: its reader gets the rest of the limit.
  const auto readers_deadline = std::max(deadline, Clock::now() + std::chrono::milliseconds(200));
  if (err.wait_until(readers_deadline) != std::future_status::ready) return timed_out();
  run.status = *status;
  run.out = out.get();
  run.err = err.get();
  return run;
}

platform::Result<json> save_recorded_audio(const std::string& user_id, const std::vector<std::uint8_t>& bytes,
                                           std::uint64_t limit_secs, shell::UserPaths& paths) {
  const bridge::Host host = bridge::current_host();
  auto command = bridge::oneshot_command(host);
  if (!command) return command.error();
  command->args.emplace_back("save-recorded-audio");
  command->args.push_back(user_id);

  const auto limit = bridge::sidecar_timings().oneshot_second * static_cast<std::int64_t>(limit_secs);
  FedRun run = run_fed_child(*host.launcher, *command, std::string(bytes.begin(), bytes.end()), limit,
                             bridge::sidecar_timings().max_line_bytes);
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
  const std::string out = platform::to_valid_utf8(run.out);
  platform::JsonReadError error;
  auto parsed = platform::read_json(out, &error);
  if (!parsed) {
    return platform::make_error(
        fmt::format("Failed to parse JSON response: {}. Output: {}", error.text, quoted_output(out)));
  }
  learn_saved_sample(*parsed, paths);
  return std::move(*parsed);
}

void learn_saved_sample(const json& answer, shell::UserPaths& paths) {
  if (answer.is_object()) {
    if (auto it = answer.find("audio_path"); it != answer.end()) learn(*it, paths);
  }
}

void learn_library_samples(const json& answer, shell::UserPaths& paths) {
  if (!answer.is_object()) return;
  auto library = answer.find("voice_library");
  if (library == answer.end() || !library->is_object()) return;
  for (const auto& [id, entry] : library->items()) {
    (void)id;
    if (!entry.is_object()) continue;
    if (auto it = entry.find("clone_audio_path"); it != entry.end()) learn(*it, paths);
  }
}

}  // namespace voice
