/*
 * Finds a call's row by command name, reads its arguments by that row, runs the row's handler and
 * gives the outcome to the call's resolver. Sync rows finish before invoke returns; other rows are
 * posted to the runner. Posted tasks share ownership of the const table, so their row pointer
 * stays valid even if the dispatcher goes first.
 */
#include "shell/dispatch/dispatcher.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

namespace shell {

Dispatcher::Dispatcher(CommandTable table, TaskRunner& runner)
    : table_(std::make_shared<const CommandTable>(std::move(table))), runner_(runner) {
  // The index points at rows inside the shared table, so the table must not change after this.
  for (const auto& spec : *table_) {
    if (!index_.emplace(spec.name, &spec).second) {
      throw std::logic_error(fmt::format("command {} appears twice in the table", spec.name));
    }
  }
}

const CommandSpec* Dispatcher::find(std::string_view name) const {
  auto it = index_.find(name);  // whole-name, byte-exact comparison
  return it == index_.end() ? nullptr : it->second;
}

// Returns nullopt when the handler set leave_unanswered; a null inv reads as an empty object body,
// with no window or app.
std::optional<CommandOutcome> run_command(const CommandSpec& spec, const platform::Invocation* inv) {
  static const nlohmann::json empty_body = nlohmann::json::object();
  static const std::optional<std::vector<std::uint8_t>> no_raw;
  auto args = read_args(spec.name, spec.params, inv ? inv->body : empty_body, inv ? inv->raw_body : no_raw);
  // Arguments are checked before the handler, so a bad argument is reported even for a row without
  // one.
  if (!args.ok()) return CommandOutcome{args.error()};
  if (!spec.handler) return CommandOutcome{platform::make_error(fmt::format("{} is not available in this build", spec.name))};
  CallContext ctx{spec, std::move(args).value(), inv ? inv->window : std::string(), inv ? inv->app : nullptr};
  try {
    auto result = spec.handler(ctx);
    if (ctx.leave_unanswered) return std::nullopt;
    // Ready-made JSON text counts only beside a successful result; with an error it is dropped and
    // the error is answered.
    if (result.ok() && ctx.result_json_text) return CommandOutcome{std::move(result), std::move(ctx.result_json_text)};
    return CommandOutcome{std::move(result)};
  } catch (const std::exception& e) {
    return CommandOutcome{platform::make_error(fmt::format("{} failed: {}", spec.name, e.what()))};
  } catch (...) {
    return CommandOutcome{platform::make_error(fmt::format("{} failed", spec.name))};
  }
}

namespace {

void answer(const platform::Resolver& resolver, std::optional<CommandOutcome> outcome) {
  if (!outcome) return;
  if (outcome->json_text) {
    resolver.resolve_json_text(std::move(*outcome->json_text));
  } else {
    resolver.answer(std::move(outcome->result));
  }
}

}  // namespace

// True means the call was taken, not that it succeeded: argument errors and exceptions go to the
// resolver.
bool Dispatcher::invoke(platform::Invocation&& inv) {
  const CommandSpec* spec = find(inv.command);
  if (!spec) return false;  // the invocation is released unanswered

  if (spec->mode == Mode::sync) {
    answer(inv.resolver, run_command(*spec, &inv));
    return true;
  }

  if (spec->parameterless()) {
    // Only the answer path goes into the task; the rest of the call is released here.
    runner_.post([table = table_, spec, resolver = inv.resolver] { answer(resolver, run_command(*spec, nullptr)); });
    return true;
  }

  // The task owns the whole call, since its body and resolver are needed after invoke has
  // returned.
  auto call = std::make_shared<platform::Invocation>(std::move(inv));
  runner_.post([table = table_, spec, call] { answer(call->resolver, run_command(*spec, call.get())); });
  return true;
}

platform::CommandHandler make_command_handler(std::shared_ptr<Dispatcher> dispatcher) {
  return [dispatcher = std::move(dispatcher)](platform::Invocation&& inv) { return dispatcher->invoke(std::move(inv)); };
}

}  // namespace shell
