#include "bridge/own_run.hpp"

#include <atomic>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace bridge {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the stream to its end. Past `bound` bytes, a stream that must be whole (standard output)
// stops there with its pipe closed and `passed` set; another one keeps only its first `bound`
// bytes and drains the rest, so the child never blocks on it.
void drain(std::unique_ptr<platform::proc::ByteReader> from, std::promise<std::string> done, std::size_t bound,
           std::shared_ptr<std::atomic<bool>> passed) {
  std::string text;
  if (from) {
    char buffer[8192];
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

// Kills the child's process group and waits a little for it; a child that still does not end is
// left to the launcher's background reaper.
void kill_and_reap(platform::proc::Child& child) {
  (void)child.kill();
  (void)platform::proc::wait_with_limit(child, std::chrono::seconds(5));
}

std::string seconds_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  return ms % 1000 == 0 ? fmt::format("{}s", ms / 1000) : fmt::format("{}ms", ms);
}

}  // namespace

OwnRun run_own_child(platform::proc::ProcessLauncher& launcher, const platform::proc::ProcessCommand& command,
                     std::chrono::milliseconds limit, std::size_t max_output, std::optional<std::string> input) {
  using platform::proc::Stdio;
  OwnRun run;
  const auto deadline = Clock::now() + limit;
  const Stdio in = input ? Stdio::Pipe : Stdio::Null;
  auto spawned = launcher.spawn(command, platform::proc::StdioSetup{in, Stdio::Pipe, Stdio::Pipe});
  if (!spawned) {
    run.end = OwnRun::End::not_started;
    run.failure = spawned.error_text();
    return run;
  }
  std::unique_ptr<platform::proc::Child> child = std::move(*spawned);
  const auto timed_out = [&] {
    run.end = OwnRun::End::timed_out;
    run.failure = fmt::format("timed out after {}", seconds_text(limit));
    return run;
  };

  auto out_passed = std::make_shared<std::atomic<bool>>(false);
  std::promise<std::string> out_done, err_done;
  auto out = out_done.get_future();
  auto err = err_done.get_future();
  std::promise<platform::Status> fed_done;
  auto fed = fed_done.get_future();
  try {
    std::thread(drain, child->take_stdout(), std::move(out_done), max_output, out_passed).detach();
    std::thread(drain, child->take_stderr(), std::move(err_done), max_output, nullptr).detach();
    if (input) std::thread(feed, child->take_stdin(), std::move(*input), std::move(fed_done)).detach();
  } catch (const std::system_error& e) {
    kill_and_reap(*child);
    run.end = OwnRun::End::not_started;
    run.failure = e.what();
    return run;
  }
  if (input) {
    if (fed.wait_until(deadline) != std::future_status::ready) {
      kill_and_reap(*child);
      return timed_out();
    }
    if (platform::Status written = fed.get(); !written.ok()) {
      kill_and_reap(*child);
      run.end = OwnRun::End::write_failed;
      run.failure = written.error_text();
      return run;
    }
  }

  if (out.wait_until(deadline) == std::future_status::ready && out_passed->load()) {
    // A child writing without end is not waited for.
    kill_and_reap(*child);
    run.end = OwnRun::End::too_much_output;
    run.failure = fmt::format("wrote more than {} MiB of output", max_output / (1024 * 1024));
    return run;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  auto status = platform::proc::wait_with_limit(*child, std::max(left, std::chrono::milliseconds(0)));
  if (!status) {
    kill_and_reap(*child);
    return timed_out();
  }
  // Descendants may still hold the pipes open: the readers get the rest of the limit.
  const auto readers_deadline = std::max(deadline, Clock::now() + std::chrono::milliseconds(200));
  if (out.wait_until(readers_deadline) != std::future_status::ready ||
      err.wait_until(readers_deadline) != std::future_status::ready) {
    return timed_out();
  }
  run.status = *status;
  run.out = out.get();
  run.err = err.get();
  return run;
}

}  // namespace bridge
