#include "bridge/oneshot.hpp"

#include <algorithm>
#include <sched.h>
#include <unistd.h>

#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "bridge/error_wording.hpp"
#include "bridge/protocol.hpp"
#include "bridge/run_slots.hpp"
#include "bridge/running_calls.hpp"
#include "bridge/sidecar.hpp"
#include "platform/core/json_read.hpp"
#include "platform/core/log.hpp"

namespace bridge {
namespace {
// Sent by the standard-output reader in place of a text past the output bound.
struct OutputTooLong {
  std::size_t limit;
};

using Clock = std::chrono::steady_clock;
using platform::make_error;
using platform::Result;

// Kills the child's process group and reaps it; a child that does not end within the stop limit
// is left to the launcher's background reaper.
void kill_and_reap(std::unique_ptr<platform::proc::Child> child) {
  if (!child) return;
  (void)child->kill();
  (void)platform::proc::wait_with_limit(*child, sidecar_timings().stop_wait_limit);
}

std::string take(std::future<std::string>& f, std::optional<std::size_t>* too_long = nullptr) {
  try {
    return f.get();
  } catch (const std::future_error&) {
    return {};  // the thread ended without sending: the empty text
  } catch (const OutputTooLong& e) {
    if (too_long) *too_long = e.limit;
    return {};
  }
}

// The one-shot runs going on, at most oneshot_run_limit(), handed out in the order they were asked for.
FifoSlots& run_slots() {
  static FifoSlots* s = new FifoSlots(oneshot_run_limit());  // never destroyed: detached runs may outlive main
  return *s;
}
class RunSlot {
 public:
  RunSlot() = default;
  RunSlot(const RunSlot&) = delete;
  RunSlot& operator=(const RunSlot&) = delete;
  bool acquire(Clock::time_point deadline, const std::function<Clock::time_point()>& now) {
    // The cores the program may use can change while it runs (taskset, a cgroup): each run asks anew.
    run_slots().set_limit(oneshot_run_limit());
    return held_ = run_slots().acquire(deadline, now);
  }
  ~RunSlot() {
    if (held_) run_slots().release();
  }

 private:
  bool held_ = false;
};

}  // namespace

std::size_t oneshot_runs_waiting() { return run_slots().waiting(); }

std::size_t oneshot_run_limit() {
  // The cores the program may run on: a program pinned to 3 of 30 runs 6 at once, not 60.
  std::size_t cores = 0;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = static_cast<std::size_t>(CPU_COUNT(&allowed));
  if (cores == 0) cores = std::thread::hardware_concurrency();
  return std::max<std::size_t>(4, 2 * cores);
}

std::chrono::milliseconds OneshotLimit::length() const {
  const auto unit = sidecar_timings().oneshot_second;
  return unit * static_cast<std::chrono::milliseconds::rep>(std::min<std::uint64_t>(secs, 1ULL << 40));
}

void read_oneshot_stdout(std::unique_ptr<platform::proc::ByteReader> out, std::promise<std::string> sender) {
  std::string text;
  if (out) {
    const std::size_t limit = sidecar_timings().max_line_bytes;
    char buffer[8192];
    for (;;) {
      auto n = out->read(buffer, sizeof buffer);
      if (!n || *n == 0) break;  // a read error keeps what was read so far
      if (text.size() + *n > limit) {
        // More than the bound: the pipe is closed (the backend's next write fails) and the run fails.
        out.reset();
        try {
          sender.set_exception(std::make_exception_ptr(OutputTooLong{limit}));
        } catch (const std::future_error&) {
        }
        return;
      }
      text.append(buffer, *n);
    }
    out.reset();
  }
  if (!is_valid_utf8(text)) text.clear();
  try {
    sender.set_value(std::move(text));
  } catch (const std::future_error&) {
  }
}

void read_oneshot_tool_events(std::unique_ptr<platform::proc::ByteReader> err, std::shared_ptr<platform::AppHandle> app,
                              std::promise<std::string> sender) {
  std::string kept;
  bool first = true;
  if (err) {
    const std::size_t limit = sidecar_timings().max_line_bytes;
    platform::proc::LineReader lines(*err, 8192, limit);
    for (;;) {
      auto next = lines.next();
      if (next.kind == platform::proc::LineReader::Kind::TooLong) continue;  // dropped, reading goes on
      if (next.kind != platform::proc::LineReader::Kind::Line) break;
      if (!is_valid_utf8(next.text)) continue;
      const std::string_view l = next.text;
      if (l.starts_with(kToolEventMarker)) {
        const std::string_view rest = l.substr(kToolEventMarker.size());
        std::optional<json> parsed = platform::read_json(rest);
        if (!parsed) continue;  // not JSON (or nested too deep): dropped
        json payload = std::move(*parsed);
        if (app) {
          try {
            (void)app->emit("tool-call-event", payload);
          } catch (const std::exception&) {
            // A refused emission is ignored.
          }
        }
        continue;
      }
      if (kept.size() + l.size() + 1 > limit) continue;  // the kept text stays within the bound
      if (!first) kept += '\n';
      kept += l;
      first = false;
    }
    err.reset();
  }
  try {
    sender.set_value(std::move(kept));
  } catch (const std::future_error&) {
  }
}

Result<OneshotOutput> run_backend_streaming(const platform::proc::ProcessCommand& command,
                                            const std::map<std::string, std::string>& secrets,
                                            std::shared_ptr<platform::AppHandle> app, OneshotLimit limit,
                                            platform::proc::ProcessLauncher* launcher) {
  std::shared_ptr<platform::proc::ProcessLauncher> own;
  if (!launcher) {
    own = current_host().launcher;
    launcher = own.get();
  }
  const auto timed_out = [&] { return make_error(fmt::format("Backend process timed out after {}s", limit.secs)); };
  // At most oneshot_run_limit() runs at once: a storm of fallbacks while the persistent backend is
  // down waits its turn, for at most the time limit; a turn that comes later starts nothing.
  const std::function<Clock::time_point()> slot_clock = sidecar_timings().oneshot_slot_clock;
  RunSlot slot;
  if (!slot.acquire((slot_clock ? slot_clock() : Clock::now()) + limit.length(), slot_clock)) {
    return make_error(fmt::format("no free slot for a one-shot run within {} s", limit.secs));
  }
  // The run has the whole limit of its own, from the moment it got its slot.
  const auto deadline = Clock::now() + limit.length();
  auto spawned = launcher->spawn(command, platform::proc::StdioSetup{});
  if (!spawned) return make_error(fmt::format("Failed to spawn backend process: {}", spawned.error_text()));
  std::unique_ptr<platform::proc::Child> child = std::move(*spawned);

  // The secrets line, then end of input. A child that cannot be given it is not left running.
  {
    auto in = child->take_stdin();
    if (!in) {
      kill_and_reap(std::move(child));
      return make_error("Failed to write secrets to stdin: standard input is not a pipe");
    }
    if (auto s = in->write_all(json_text_object(secrets)); !s) {
      in.reset();
      kill_and_reap(std::move(child));
      return make_error(fmt::format("Failed to write secrets to stdin: {}", s.error_text()));
    }
    if (auto s = in->write_all("\n"); !s) {
      in.reset();
      kill_and_reap(std::move(child));
      return make_error(fmt::format("Failed to write newline to stdin: {}", s.error_text()));
    }
  }

  std::promise<std::string> out_sender, err_sender;
  std::future<std::string> out_text = out_sender.get_future();
  std::future<std::string> err_text = err_sender.get_future();
  try {
    std::thread(read_oneshot_stdout, child->take_stdout(), std::move(out_sender)).detach();
    std::thread(read_oneshot_tool_events, child->take_stderr(), app, std::move(err_sender)).detach();
  } catch (const std::system_error& e) {
    kill_and_reap(std::move(child));
    return make_error(fmt::format("Failed to start a reader thread for the backend process: {}", e.what()));
  }

  // Standard output closes when the child ends (normally); then the exit status, within the limit.
  (void)out_text.wait_until(deadline);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  auto status = platform::proc::wait_with_limit(*child, std::max(left, std::chrono::milliseconds(0)));
  if (!status) {
    const bool late = Clock::now() >= deadline;
    const std::string why = status.error_text();
    kill_and_reap(std::move(child));
    if (late) return timed_out();
    return make_error(fmt::format("Failed to wait for backend process: {}", why));
  }
  child.reset();

  // Both readers end once the pipes close. Descendants of the backend may still hold them open: the
  // readers get the rest of the limit, and a moment more when the child ended right at its end.
  const auto readers_deadline = std::max(deadline, Clock::now() + std::chrono::milliseconds(200));
  if (out_text.wait_until(readers_deadline) != std::future_status::ready ||
      err_text.wait_until(readers_deadline) != std::future_status::ready) {
    return timed_out();
  }
  std::optional<std::size_t> too_long;
  OneshotOutput output{take(out_text, &too_long), take(err_text)};
  if (too_long) {
    return make_error(fmt::format("The backend wrote more than {} MiB of output; its answer was not read",
                                  *too_long / (1024 * 1024)));
  }
  if (status->success()) return output;
  return make_error(friendly_error(output.err, "Backend"));
}

ArgumentLimits system_argument_limits() {
  const long page = ::sysconf(_SC_PAGESIZE);
  const long arg_max = ::sysconf(_SC_ARG_MAX);
  ArgumentLimits limits;
  // Linux takes one argument of at most 32 pages (MAX_ARG_STRLEN), terminating zero included.
  limits.single = static_cast<std::size_t>(page > 0 ? page : 4096) * 32;
  limits.total = arg_max > 0 ? static_cast<std::size_t>(arg_max) : 131072;
  return limits;
}

platform::Status check_argument_limits(const platform::proc::ProcessCommand& command, ArgumentLimits limits) {
  const auto too_large = [&](std::string_view what, std::size_t bytes, std::size_t allowed) {
    return make_error(fmt::format("Backend request too large for a one-shot run: {} {} bytes, the system allows {}",
                                  what, bytes, allowed));
  };
  // Every string with its terminating zero and the pointer to it.
  const auto cost = [](std::size_t length) { return length + 1 + sizeof(char*); };
  std::size_t total = cost(command.program.size());
  for (const auto& a : command.args) {
    if (a.size() + 1 > limits.single) return too_large("one of its values takes", a.size() + 1, limits.single);
    total += cost(a.size());
  }
  for (char** e = environ; e && *e; ++e) total += cost(std::char_traits<char>::length(*e));
  for (const auto& [name, value] : command.env) total += cost(name.size() + 1 + value.size());
  if (total > limits.total) return too_large("its arguments and environment take", total, limits.total);
  return {};
}

Result<json> parse_oneshot_output(std::string_view out) {
  platform::JsonReadError error;
  if (auto parsed = platform::read_json(out, &error)) return std::move(*parsed);
  return make_error(fmt::format("Failed to parse subprocess response: {}. Output: {}", error.text,
                                unparsable_echo(out)));
}

Result<json> run_backend_subprocess(std::string_view subcommand, const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& secrets,
                                    std::shared_ptr<platform::AppHandle> app,
                                    std::optional<std::uint64_t> timeout_secs) {
  // Counted while it runs: an install lets it end before it moves the backend's folder, and none
  // starts while the install holds the starts or once the program's end has begun.
  const BackendRun counted{std::string(subcommand)};
  if (!counted.entered()) {
    platform::log::linef("[SIDECAR FALLBACK] '{}' not started: {}", subcommand, refusal_for_log(counted.refusal()));
    return make_error(counted.refusal());
  }
  platform::log::linef("[SIDECAR FALLBACK] Executing '{}' via subprocess", subcommand);
  const Host host = current_host();
  std::vector<std::string> line{std::string(subcommand)};
  line.insert(line.end(), args.begin(), args.end());
  auto command = backend_run_command(host, std::move(line));
  if (!command) return command.error();
  if (auto fits = check_argument_limits(*command, system_argument_limits()); !fits) {
    platform::log::linef("[SIDECAR FALLBACK] '{}' not started: {}", subcommand, fits.error_text());
    return fits.error();
  }
  auto run = run_backend_streaming(*command, secrets, std::move(app),
                                   OneshotLimit{timeout_secs.value_or(kDefaultRequestTimeoutSecs)}, host.launcher.get());
  if (!run) return run.error();
  return parse_oneshot_output(run->out);
}

}  // namespace bridge
