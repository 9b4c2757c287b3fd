#include "bridge/runner.hpp"

#include <utility>

#include <fmt/format.h>

#include "bridge/oneshot.hpp"
#include "bridge/sidecar.hpp"
#include "platform/log.hpp"

namespace bridge {
namespace {

using platform::make_error;
using platform::Result;

SidecarRequest request_of(const BackendCall& call) {
  return SidecarRequest{call.subcommand, call.arguments, call.secrets, call.timeout_secs, call.app};
}

// What became of one attempt on the persistent backend.
enum class Attempt { answered, backend_error, bridge_failure };

Attempt judge(const SidecarReply& reply) {
  if (reply.outcome.ok()) return Attempt::answered;
  if (reply.outcome.error_text().starts_with(kAppErrorPrefix)) return Attempt::backend_error;
  return Attempt::bridge_failure;
}

Result<json> backend_error(const SidecarReply& reply) {
  return make_error(reply.outcome.error_text().substr(kAppErrorPrefix.size()));
}

// A call that must not run twice and whose line may have reached the backend stops here.
bool must_not_resend(const BackendCall& call, const SidecarReply& reply) {
  return !call.resendable && !line_never_reached_backend(reply.outcome.error_text());
}

void log_not_resent(const BackendCall& call, const SidecarReply& reply) {
  platform::log::linef("[SIDECAR] Command '{}' failed: {} \xE2\x80\x94 not sent again, it may have been carried out",
                       call.subcommand, reply.outcome.error_text());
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

Result<json> run_backend_command(BackendCall call) {
  const SidecarReply first = send_sidecar_request(request_of(call));
  switch (judge(first)) {
    case Attempt::answered: return first.outcome;
    case Attempt::backend_error: return backend_error(first);
    case Attempt::bridge_failure: break;
  }
  if (must_not_resend(call, first)) {
    log_not_resent(call, first);
    return first.outcome;
  }
  platform::log::linef("[SIDECAR] Command '{}' failed: {} \xE2\x80\x94 retrying...", call.subcommand,
                       first.outcome.error_text());

  if (auto restarted = restart_after(first, call.app); !restarted) {
    platform::log::linef("[SIDECAR] Restart failed: {} \xE2\x80\x94 falling back to subprocess", restarted.error_text());
  } else {
    const SidecarReply second = send_sidecar_request(request_of(call));
    switch (judge(second)) {
      case Attempt::answered: return second.outcome;
      case Attempt::backend_error: return backend_error(second);
      case Attempt::bridge_failure: break;
    }
    if (must_not_resend(call, second)) {
      log_not_resent(call, second);
      return second.outcome;
    }
    platform::log::linef("[SIDECAR] Retry failed: {} \xE2\x80\x94 falling back to subprocess",
                         second.outcome.error_text());
  }
  return run_backend_subprocess(call.subcommand, call.arguments, call.secrets, call.app, call.timeout_secs);
}

}  // namespace bridge
