#include "bridge/runner.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "bridge/oneshot.hpp"
#include "bridge/running_calls.hpp"
#include "bridge/sidecar.hpp"
#include "platform/core/log.hpp"

namespace bridge {
namespace {

using platform::make_error;
using platform::Result;

SidecarRequest request_of(const BackendCall& call) {
  return SidecarRequest{call.subcommand, call.arguments, call.secrets, call.timeout_secs, call.app};
}

// The call's outcome when this attempt on the persistent backend settles it: an answer, a
// backend error (its prefix stripped, never retried), or a bridge failure of a call that must not
// run twice and whose line may have reached the backend. None when the attempt may be repeated.
std::optional<Result<json>> settled(const BackendCall& call, const SidecarReply& reply) {
  Settled s = settle_attempt(reply.outcome, call.resendable);
  if (call.answered && (s.verdict == AttemptVerdict::answered || s.verdict == AttemptVerdict::backend_error)) {
    call.answered(s.verdict == AttemptVerdict::answered);
  }
  if (s.verdict == AttemptVerdict::not_sent_again) {
    platform::log::linef("[SIDECAR] Command '{}' failed: {} \xE2\x80\x94 {}", call.subcommand,
                         reply.outcome.error_text(), kMayHaveBeenCarriedOut);
  }
  return std::move(s.outcome);
}

// Stops the instance that failed the request (never a newer one) and starts a new one. A request
// refused because the installed instance is still starting leaves that start alone and waits for
// it instead of killing it; an instance that carries a long request is left running.
// While the backend's owner keeps it stopped (an install swapping its folder) a call waits for the
// owner's own start, bounded, and never starts one itself: none when the owner has let it go (the
// call may go on), else the hold's text, `held` set.
std::optional<platform::Status> wait_for_holder(bool& held) {
  if (!wait_for_sidecar_starts(sidecar_timings().held_start_wait)) {
    if (auto text = sidecar_starts_held()) {
      held = true;
      return make_error(std::move(*text));
    }
  }
  if (wait_for_sidecar_ready()) return platform::Status{};
  return std::nullopt;
}

// `held` says whether it failed because the backend's owner keeps it stopped.
platform::Status restart_after(const SidecarReply& failed, const std::shared_ptr<platform::AppHandle>& app, bool& held) {
  held = false;
  if (sidecar_starts_held()) {
    if (auto waited = wait_for_holder(held)) return *waited;
  }
  // Refused only because the instance had not written its ready line: its start is left alone,
  // whether it still runs or has become ready meanwhile (an install's own start, say).
  const bool became_ready = failed.generation != 0 && installed_sidecar_generation() == failed.generation && sidecar_ready();
  const bool refused_while_starting =
      failed.outcome.error_text() == "Sidecar not ready" && (sidecar_starting(failed.generation) || became_ready);
  if (!refused_while_starting) {
    // A job of many minutes is still running on this instance: a restart would end it, so the
    // request is sent once more to the same instance (and, failing again, run once by itself).
    if (sidecar_carries_long_request(failed.generation)) {
      platform::log::line("[SIDECAR] Not restarted: a long request is still running on it");
      return {};
    }
    (void)stop_sidecar_generation(failed.generation);
  }
  auto started = start_sidecar(app);
  // The owner took its hold meanwhile.
  if (!started && sidecar_starts_held()) return wait_for_holder(held).value_or(platform::Status{});
  if (!started) return started;
  // Another command's start may be the installed one, still waiting for its ready line.
  (void)wait_for_sidecar_ready();
  return {};
}

}  // namespace

bool line_never_reached_backend(std::string_view failure) {
  return failure == "Sidecar not ready" || failure == "Sidecar not running" || failure == "Sidecar lock poisoned" ||
         failure == "Pending lock poisoned" || failure == "Failed to send to sidecar stdin";
}

Settled settle_attempt(const Result<json>& outcome, bool resendable) {
  if (outcome.ok()) return Settled{AttemptVerdict::answered, outcome};
  const std::string& error = outcome.error_text();
  if (error.starts_with(kAppErrorPrefix)) {
    return Settled{AttemptVerdict::backend_error, make_error(error.substr(kAppErrorPrefix.size()))};
  }
  if (!resendable && !line_never_reached_backend(error)) return Settled{AttemptVerdict::not_sent_again, outcome};
  return Settled{};
}

namespace {

// One call on its way through the runner's steps; each step continues from the outcome of the one
// before. Only a restart and a one-shot run occupy a thread (a task-pool worker); a wait for a
// reply holds none.
struct RunState : std::enable_shared_from_this<RunState> {
  BackendCall call;
  BackendDone done;
  platform::TaskRunner* blocking = nullptr;
  std::uint64_t running_token = 0;  // its entry among the running calls, 0 when it has none

  ~RunState() { leave_running(); }

  // A call that must not be carried out twice, or not be cut off by the program's end, is listed as
  // running until its outcome is there. False when it must not start: the end has begun, and
  // might cut it off.
  bool enter_running() {
    if (call.resendable && !call.finish_before_exit) return true;
    const std::string& name = call.name.empty() ? call.subcommand : call.name;
    running_token = running_calls().enter(name);
    if (running_token != 0) return true;
    refusal = running_calls().refusal().value_or(std::string(kProgramClosingText));
    platform::log::linef("[SIDECAR] Command '{}' refused: {}", call.subcommand, refusal_for_log(refusal));
    return false;
  }
  std::string refusal;  // the text of a call enter_running refused
  void leave_running() {
    if (running_token != 0) running_calls().leave(std::exchange(running_token, 0));
  }

  void post_blocking(std::function<void()> step) {
    if (blocking) {
      blocking->post(std::move(step));
    } else {
      platform::process_task_pool().post(std::move(step));
    }
  }

  void first_attempt(bool may_block) {
    auto self = shared_from_this();
    SidecarRequest request = request_of(call);
    SidecarCallback next = [self](SidecarReply r) { self->after_first(std::move(r)); };
    if (may_block) {
      send_sidecar_request_async(std::move(request), std::move(next));
    } else if (!try_send_sidecar_request_async(request, next)) {
      // A stop holds the bridge: wait for it on a worker instead.
      post_blocking([self] { self->first_attempt(true); });
    }
  }

  void after_first(SidecarReply first) {
    if (auto outcome = settled(call, first)) return finish(std::move(*outcome));
    platform::log::linef("[SIDECAR] Command '{}' failed: {} \xE2\x80\x94 retrying...", call.subcommand,
                         first.outcome.error_text());
    auto self = shared_from_this();
    post_blocking([self, first = std::move(first)] {
      bool held = false;
      if (auto restarted = restart_after(first, self->call.app, held); !restarted) {
        if (held) {
          platform::log::linef("[SIDECAR] Command '{}' not run: {}", self->call.subcommand,
                               refusal_for_log(restarted.error_text()));
          return self->finish(make_error(restarted.error_text()));
        }
        if (self->call.oneshot_fallback) {
          platform::log::linef("[SIDECAR] Restart failed: {} \xE2\x80\x94 falling back to subprocess",
                               restarted.error_text());
        }
        return self->last_resort(restarted.error_text());
      }
      send_sidecar_request_async(request_of(self->call), [self](SidecarReply second) { self->after_second(std::move(second)); });
    });
  }

  void after_second(SidecarReply second) {
    if (auto outcome = settled(call, second)) return finish(std::move(*outcome));
    std::string failure = second.outcome.error_text();
    if (call.oneshot_fallback) {
      platform::log::linef("[SIDECAR] Retry failed: {} \xE2\x80\x94 falling back to subprocess", failure);
      auto self = shared_from_this();
      return post_blocking([self, failure = std::move(failure)] { self->last_resort(failure); });
    }
    last_resort(std::move(failure));
  }

  // After the persistent backend could not answer: the one-shot run, or the bridge's failure for
  // a call whose values must stay off a command line.
  void last_resort(std::string last_failure) {
    // While the backend's starts are held its files may be moving: no run of it at all.
    if (auto held = sidecar_starts_held()) {
      platform::log::linef("[SIDECAR] Command '{}' not run: {}", call.subcommand, refusal_for_log(*held));
      return finish(make_error(std::move(*held)));
    }
    if (!call.oneshot_fallback) {
      platform::log::linef("[SIDECAR] Command '{}' failed: {} \xE2\x80\x94 not run as a subprocess, its values stay "
                           "off the command line",
                           call.subcommand, last_failure);
      return finish(make_error(std::move(last_failure)));
    }
    finish(run_backend_subprocess(call.subcommand, call.arguments, call.secrets, call.app, call.timeout_secs));
  }

  void finish(Result<json> outcome) {
    // Out of the list first: the outcome may end the process, which waits for the list.
    leave_running();
    if (auto d = std::move(done)) d(std::move(outcome));
  }
};

}  // namespace

void run_backend_command_async(BackendCall call, BackendDone done, platform::TaskRunner* blocking) {
  auto state = std::make_shared<RunState>();
  state->call = std::move(call);
  state->done = std::move(done);
  state->blocking = blocking;
  if (!state->enter_running()) return state->finish(make_error(state->refusal));
  state->first_attempt(false);
}

Result<json> run_backend_command(BackendCall call) {
  // The steps that block run on this thread, which waits anyway; the outcome ends the wait.
  struct Inline final : platform::TaskRunner {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> steps;
    std::optional<Result<json>> outcome;
    void post(std::function<void()> step) override {
      {
        std::lock_guard lock(m);
        steps.push_back(std::move(step));
      }
      cv.notify_one();
    }
    void settle(Result<json> r) {
      {
        std::lock_guard lock(m);
        outcome = std::move(r);
      }
      cv.notify_one();
    }
  };
  auto here = std::make_shared<Inline>();
  auto state = std::make_shared<RunState>();
  state->call = std::move(call);
  state->blocking = here.get();
  state->done = [here](Result<json> outcome) { here->settle(std::move(outcome)); };
  if (!state->enter_running()) return make_error(state->refusal);
  state->first_attempt(true);
  for (;;) {
    std::function<void()> step;
    {
      std::unique_lock lock(here->m);
      here->cv.wait(lock, [&] { return here->outcome || !here->steps.empty(); });
      if (here->outcome) return std::move(*here->outcome);
      step = std::move(here->steps.front());
      here->steps.pop_front();
    }
    step();
  }
}

}  // namespace bridge
