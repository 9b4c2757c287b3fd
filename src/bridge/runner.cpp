#include "bridge/runner.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "bridge/oneshot.hpp"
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
  if (s.verdict == AttemptVerdict::not_sent_again) {
    platform::log::linef("[SIDECAR] Command '{}' failed: {} \xE2\x80\x94 not sent again, it may have been carried out",
                         call.subcommand, reply.outcome.error_text());
  }
  return std::move(s.outcome);
}

// Stops the instance that failed the request (never a newer one) and starts a new one. A request
// refused because the installed instance is still starting leaves that start alone and waits for
// it instead of killing it.
platform::Status restart_after(const SidecarReply& failed, const std::shared_ptr<platform::AppHandle>& app) {
  const bool refused_while_starting =
      failed.outcome.error_text() == "Sidecar not ready" && sidecar_starting(failed.generation);
  if (!refused_while_starting) (void)stop_sidecar_generation(failed.generation);
  auto started = start_sidecar(app);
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

Result<json> run_backend_command(BackendCall call) {
  const SidecarReply first = send_sidecar_request(request_of(call));
  if (auto outcome = settled(call, first)) return std::move(*outcome);
  platform::log::linef("[SIDECAR] Command '{}' failed: {} \xE2\x80\x94 retrying...", call.subcommand,
                       first.outcome.error_text());

  std::string last_failure;
  if (auto restarted = restart_after(first, call.app); !restarted) {
    last_failure = restarted.error_text();
    if (call.oneshot_fallback) {
      platform::log::linef("[SIDECAR] Restart failed: {} \xE2\x80\x94 falling back to subprocess", last_failure);
    }
  } else {
    const SidecarReply second = send_sidecar_request(request_of(call));
    if (auto outcome = settled(call, second)) return std::move(*outcome);
    last_failure = second.outcome.error_text();
    if (call.oneshot_fallback) {
      platform::log::linef("[SIDECAR] Retry failed: {} \xE2\x80\x94 falling back to subprocess", last_failure);
    }
  }
  if (!call.oneshot_fallback) {
    // Its values must not appear on a command line: the bridge's own failure is the answer.
    platform::log::linef("[SIDECAR] Command '{}' failed: {} \xE2\x80\x94 not run as a subprocess, its values stay "
                         "off the command line",
                         call.subcommand, last_failure);
    return make_error(std::move(last_failure));
  }
  return run_backend_subprocess(call.subcommand, call.arguments, call.secrets, call.app, call.timeout_secs);
}

}  // namespace bridge
