/*
 * Sends a command's call to the backend and turns the answer into the command's result. On the
 * usual path the values come from the row's handler or the request, the reply is deferred, the
 * bridge runs the call, and the outcome is read back by the rules of the command's row. A second
 * path asks the persistent backend and hands its raw reply to the caller's callback. Both report
 * to one shared observer, which is picked up when a call is prepared, so a later change does not
 * affect calls under way.
 */
#include "dispatch/backend_call.hpp"

#include <cctype>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "dispatch/command_table.hpp"

namespace dispatch {

namespace {

std::mutex& observer_mutex() {
  static std::mutex m;
  return m;
}
// Hands out the slot without locking, so a caller must hold observer_mutex() while using the
// reference.
std::shared_ptr<const BackendAnswerObserver>& observer_slot() {
  static std::shared_ptr<const BackendAnswerObserver> observer;
  return observer;
}
// Returns a shared copy, so the observer runs outside the lock and lives on if it is replaced
// during a call.
std::shared_ptr<const BackendAnswerObserver> answer_observer() {
  std::lock_guard lock(observer_mutex());
  return observer_slot();
}

}  // namespace

void set_backend_answer_observer(BackendAnswerObserver observer) {
  // An empty function is stored as a null pointer, so users need to test only the pointer.
  auto held = observer ? std::make_shared<const BackendAnswerObserver>(std::move(observer)) : nullptr;
  std::lock_guard lock(observer_mutex());
  observer_slot() = std::move(held);
}

bridge::BackendCall backend_call(const CallContext& ctx, std::vector<std::string> arguments) {
  bridge::BackendCall call;
  if (auto observer = answer_observer()) {
    call.answered = [observer, subcommand = std::string(ctx.spec.subcommand)](bool success) { (*observer)(subcommand, success); };
  }
  call.subcommand = ctx.spec.subcommand;
  call.arguments = std::move(arguments);
  for (auto& [name, value] : backend_secrets(ctx.spec, ctx.request_args())) {
    call.secrets.insert_or_assign(std::move(name), std::move(value));
  }
  // An absent, zero or negative timeout keeps the default of BackendCall; a negative one has no
  // meaning as an unsigned number.
  if (ctx.spec.timeout_s && *ctx.spec.timeout_s > 0) call.timeout_secs = static_cast<std::uint64_t>(*ctx.spec.timeout_s);
  call.app = ctx.app;
  call.resendable = ctx.spec.resendable;
  call.finish_before_exit = ctx.spec.finish_before_exit;
  call.name = std::string(ctx.spec.name);
  call.oneshot_fallback = ctx.spec.oneshot_fallback;
  return call;
}

void run_backend_async(const CallContext& ctx, std::vector<std::string> arguments, bridge::BackendDone done) {
  bridge::run_backend_command_async(backend_call(ctx, std::move(arguments)), std::move(done), ctx.workers);
}

namespace {

// Goes through backend_call so that secrets and timeout follow the same rules, but takes over only
// four members. The answered hook is dropped, which is why the caller wraps its callback for the
// observer.
bridge::SidecarRequest persistent_request(const CallContext& ctx, std::vector<std::string> arguments) {
  bridge::BackendCall call = backend_call(ctx, std::move(arguments));
  bridge::SidecarRequest request;
  request.command = std::move(call.subcommand);
  request.args = std::move(call.arguments);
  request.secrets = std::move(call.secrets);
  request.timeout_secs = call.timeout_secs;
  return request;
}

}  // namespace

void ask_persistent_backend_async(const CallContext& ctx, std::vector<std::string> arguments,
                                  bridge::SidecarCallback done) {
  bridge::SidecarRequest request = persistent_request(ctx, std::move(arguments));
  if (auto observer = answer_observer()) {
    done = [observer, subcommand = request.command, done = std::move(done)](bridge::SidecarReply reply) {
      // A failure without the application prefix is not reported to the observer as an answer, but
      // done still receives it.
      if (reply.outcome) {
        (*observer)(subcommand, true);
      } else if (reply.outcome.error_text().starts_with(bridge::kAppErrorPrefix)) {
        (*observer)(subcommand, false);
      }
      if (done) done(std::move(reply));
    };
  }
  // Both are passed without a move because the worker below needs them when this returns false.
  if (bridge::try_send_sidecar_request_async(request, done)) return;
  blocking_workers(ctx).post([request = std::move(request), done = std::move(done)]() mutable {
    bridge::send_sidecar_request_async(std::move(request), std::move(done));
  });
}

platform::TaskRunner& blocking_workers(const CallContext& ctx) {
  return ctx.workers ? *ctx.workers : platform::process_task_pool();
}

std::string unreadable_answer(const CommandSpec& spec, std::string failure) {
  // A resendable call can simply be tried again, so its failure needs no warning.
  if (spec.resendable) return failure;
  std::string said(bridge::kMayHaveBeenCarriedOut);
  said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
  return fmt::format("{}. Look at {} before trying again: {}", said, spec.look_at, failure);
}

namespace {

// A reply of a call never sent twice that is no record of its row but says {"success": false}:
// the backend refused the call and did nothing, so it is a plain failure with the backend's
// reason, not an answer that may hide a carried-out act. (A read keeps the reader's text.)
std::optional<std::string> refusal_text(const CommandSpec& spec, const nlohmann::json& reply) {
  if (spec.resendable || !reply.is_object()) return std::nullopt;
  const auto success = reply.find("success");
  // Only a boolean false counts as a refusal; null, "false" or a missing key does not.
  if (success == reply.end() || !success->is_boolean() || success->get<bool>()) return std::nullopt;
  const auto error = reply.find("error");
  if (error != reply.end() && error->is_string() && !error->get_ref<const std::string&>().empty()) {
    return error->get<std::string>();
  }
  return std::string("the backend refused it and gave no reason");
}

}  // namespace

CommandResult read_reply(const CommandSpec& spec, nlohmann::json reply) {
  if (!spec.reply.read_record) return CommandResult(std::move(reply));
  // Must come before read_record, which is given the reply by move.
  auto refusal = refusal_text(spec, reply);
  auto written = spec.reply.read_record(std::move(reply));
  // A refusal that fits the record, such as {"success":false,"error":"hub down"}, is still written
  // as a record; the reason is used only when reading fails.
  if (!written && refusal) return CommandResult(platform::make_error(std::move(*refusal)));
  if (!written) {
    return CommandResult(platform::make_error(unreadable_answer(spec, spec.reply.failure_prefix + written.error_text())));
  }
  return CommandResult(WrittenJson{std::move(written).value()});
}

CommandResult reply_outcome(const CommandSpec& spec, platform::Result<nlohmann::json> outcome) {
  if (outcome) return read_reply(spec, std::move(outcome).value());
  // The bridge's failure for a reply line that does not read as JSON at all.
  const std::string& failure = outcome.error_text();
  // Matches the bridge's wording, so the two texts must change together.
  if (failure.starts_with(fmt::format("Failed to parse {} response: ", spec.subcommand))) {
    return CommandResult(platform::make_error(unreadable_answer(spec, failure)));
  }
  return CommandResult(outcome.error());
}

void forward_to_backend_async(CallContext& ctx, std::function<CommandResult(CommandResult)> then) {
  std::vector<std::string> values;
  if (ctx.spec.values_handler) {
    auto built = ctx.spec.values_handler(ctx);
    // The backend is not called here, yet then still sees the error.
    if (!built) return ctx.defer()(then ? then(CommandResult(built.error())) : CommandResult(built.error()));
    values = std::move(built).value();
  } else {
    values = request_values(ctx.spec, ctx.request_args());
  }
  answer_from_backend(ctx, std::move(values),
                      [&spec = ctx.spec, then = std::move(then)](platform::Result<nlohmann::json> outcome) {
                        CommandResult result = reply_outcome(spec, std::move(outcome));
                        return then ? then(std::move(result)) : result;
                      });
}

void answer_from_backend(CallContext& ctx, std::vector<std::string> arguments, OutcomeReader read) {
  Reply reply = ctx.defer();
  // The row is held by reference and must outlive the call. An exception from read becomes an
  // error reply, so the deferred call does not stay unanswered.
  run_backend_async(ctx, std::move(arguments),
                    [reply, &spec = ctx.spec, read = std::move(read)](platform::Result<nlohmann::json> outcome) {
                      try {
                        reply(read(std::move(outcome)));
                      } catch (const std::exception& e) {
                        reply(CommandResult(platform::make_error(fmt::format("{} failed: {}", spec.name, e.what()))));
                      }
                    });
}

}  // namespace dispatch
