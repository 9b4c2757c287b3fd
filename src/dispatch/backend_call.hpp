#pragma once
// From a command's row to the backend: the row gives the subcommand, the values and flags, the
// secrets, the time limit and whether the request may be sent twice; the call its application
// handle. The dispatcher forwards rows without a handler itself (forward_to_backend_async); a
// handler with logic beyond its row sends its own values through the same row
// (answer_from_backend). Nothing here waits for the backend: the reply answers the call.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/runner.hpp"
#include "bridge/sidecar.hpp"
#include "dispatch/command.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/core/result.hpp"

namespace dispatch {

// Told of each answer the persistent backend gives a call this table sends it (backend_call, and
// ask_persistent_backend_async): the row's backend subcommand, and true for a result, false for an
// error of the backend's own (never of a failure that is no answer). Called on the thread that
// reads the answer (often the main thread) for the calls made while it is set: it must return
// quickly. Empty: none.
using BackendAnswerObserver = std::function<void(std::string_view subcommand, bool success)>;
void set_backend_answer_observer(BackendAnswerObserver observer);

// The runner's call for this command: the row's subcommand, time limit, secrets (from the call's
// arguments) and resend mark, the given values and flags, and the call's application handle.
bridge::BackendCall backend_call(const CallContext& ctx, std::vector<std::string> arguments);

// backend_call, sent through the runner without waiting: `done` gets the outcome on whichever
// thread finishes the call (the backend's reader for a reply, often the main thread) and must
// return quickly. The
// runner's blocking steps (restart, one-shot run) run on ctx.workers. A handler that answers from
// there uses answer_from_backend.
void run_backend_async(const CallContext& ctx, std::vector<std::string> arguments, bridge::BackendDone done);

// The same request sent straight to the persistent backend, without the runner's restart, retry
// and one-shot fallback, and without the application handle (the road of
// Backend::persistent_then_own_run). A backend error keeps its "[APP] " prefix. `done` gets the
// reply on the thread that finishes the request (the backend's reader for a reply, often the main
// thread) and must return quickly. Never waits for the
// bridge's state lock on the calling thread: while a stop holds it, a worker sends the request.
void ask_persistent_backend_async(const CallContext& ctx, std::vector<std::string> arguments,
                                  bridge::SidecarCallback done);

// Where a continuation puts work that may block (a child run, a wait for the bridge): the call's
// workers, or the process task pool.
platform::TaskRunner& blocking_workers(const CallContext& ctx);

// The reply read as the row declares: handed on as it came, or read into its record and written
// in declared member order; "{failure prefix}{reader's error}" when it does not read, led, for a
// call that is never sent twice, by the sentence of unreadable_answer.
CommandResult read_reply(const CommandSpec& spec, nlohmann::json reply);

// The runner's outcome as the row's result: the reply read by read_reply, or the failure, where
// one that says the reply did not read is led as read_reply leads it.
CommandResult reply_outcome(const CommandSpec& spec, platform::Result<nlohmann::json> outcome);

// A failure that says the answer could not be read, as the call's result says it: for a call that
// is never sent twice, first that it may have been carried out and where to look before trying
// again ("Not sent again, it may have been carried out. Look at {the row's place} before trying
// again: {failure}"), so that a page that shows the failure's lead in plain words says so.
std::string unreadable_answer(const CommandSpec& spec, std::string failure);

// A forwarding row's whole body: its values (from its declaration, or from its values handler),
// the runner, the reply as the row declares. The reply answers through ctx.defer(), after `then`
// (when given) has made the answer from the row's result on the thread that finished the call.
void forward_to_backend_async(CallContext& ctx, std::function<CommandResult(CommandResult)> then = nullptr);

// run_backend_async answering through ctx.defer(): what `read` makes of the outcome answers the
// call, on the thread that finished it ("{command} failed: {what}" when `read` throws).
using OutcomeReader = std::function<CommandResult(platform::Result<nlohmann::json>)>;
void answer_from_backend(CallContext& ctx, std::vector<std::string> arguments, OutcomeReader read);

}  // namespace dispatch
