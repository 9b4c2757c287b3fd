#include "dispatch/dispatcher.hpp"

#include <atomic>
#include <exception>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "dispatch/backend_call.hpp"
#include "dispatch/guards.hpp"
#include "platform/core/log.hpp"

namespace dispatch {

Dispatcher::Dispatcher(CommandTable table, TaskRunner& runner, RateLimiter& limiter, const bridge::RunningCalls& running)
    : table_(std::make_shared<const CommandTable>(std::move(table))), runner_(runner), limiter_(limiter), running_(running) {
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

const nlohmann::json& CommandResult::value() const {
  static const nlohmann::json null_value;
  const auto* v = std::get_if<nlohmann::json>(&v_);
  return v ? *v : null_value;
}

CommandResult::CommandResult(platform::Result<nlohmann::json> result) : v_(platform::Error{}) {
  if (result.ok()) {
    v_ = std::move(result).value();
  } else {
    v_ = result.error();
  }
}

CommandResult::CommandResult(platform::Result<WrittenJson> result) : v_(platform::Error{}) {
  if (result.ok()) {
    v_ = std::move(result).value();
  } else {
    v_ = result.error();
  }
}

void CommandResult::answer(const platform::Resolver& resolver) && {
  if (auto* error = std::get_if<platform::Error>(&v_)) {
    resolver.reject(std::move(error->message));
  } else if (auto* text = std::get_if<WrittenJson>(&v_)) {
    resolver.resolve_json_text(std::move(text->text));
  } else {
    resolver.resolve(std::move(std::get<nlohmann::json>(v_)));
  }
}

struct Reply::State {
  std::function<void(CommandResult)> send;
  std::atomic<bool> answered{false};
};

Reply::Reply(std::function<void(CommandResult)> send) : state_(std::make_shared<State>()) {
  state_->send = std::move(send);
}

void Reply::operator()(CommandResult result) const {
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->send) state_->send(std::move(result));
}

namespace {

// The arguments a handler was installed to read.
Args handler_view(const CommandSpec& spec, const Args& all) {
  Args view;
  if (!spec.handler_reads) return all;
  for (const auto& p : *spec.handler_reads) view.add(p.key, all.value(p.key));
  return view;
}

}  // namespace

std::optional<CommandResult> run_command(const CommandSpec& spec, const platform::Invocation* inv, Reply later,
                                         platform::TaskRunner* workers, RateLimiter& limiter,
                                         const bridge::RunningCalls& running) {
  // The program is ending: a call the end would wait for (and might cut off) is not started.
  // So is one while an install or a restart is about to stop the backend.
  if (spec.finished_before_end()) {
    if (auto refused = running.refusal()) {
      platform::log::linef("[SHELL] Refused {}: {}", spec.name, bridge::refusal_for_log(*refused));
      return CommandResult(platform::make_error(std::move(*refused)));
    }
  }
  static const nlohmann::json empty_body = nlohmann::json::object();
  static const std::optional<std::vector<std::uint8_t>> no_raw;
  auto read = read_args(spec.name, spec.params, inv ? inv->body : empty_body, inv ? inv->raw_body : no_raw);
  if (!read.ok()) return CommandResult(read.error());
  Args args = std::move(read).value();
  try {
    if (auto guards = check_guards(spec, args, limiter); !guards.ok()) return CommandResult(guards.error());
    apply_normal_forms(spec, args);
    const bool full_handler = static_cast<bool>(spec.handler);
    CallContext ctx{spec, handler_view(spec, args), inv ? inv->window : std::string(),
                    inv ? inv->app : nullptr, &args};
    ctx.later = later;
    ctx.workers = workers;
    if (!full_handler) {
      forward_to_backend_async(ctx);
      return std::nullopt;
    }
    CommandResult result = spec.handler(ctx);
    if (ctx.leave_unanswered || ctx.deferred) return std::nullopt;
    return result;
  } catch (const std::exception& e) {
    return CommandResult(platform::make_error(fmt::format("{} failed: {}", spec.name, e.what())));
  } catch (...) {
    return CommandResult(platform::make_error(fmt::format("{} failed", spec.name)));
  }
}

namespace {

void answer(const platform::Resolver& resolver, std::optional<CommandResult> result) {
  if (result) std::move(*result).answer(resolver);
}

// The answer path a handler may defer to; it keeps the table (and so the row) alive.
Reply reply_to(std::shared_ptr<const CommandTable> table, platform::Resolver resolver) {
  return Reply([table = std::move(table), resolver = std::move(resolver)](CommandResult r) { std::move(r).answer(resolver); });
}

}  // namespace

bool Dispatcher::invoke(platform::Invocation&& inv) {
  const CommandSpec* spec = find(inv.command);
  if (!spec) return false;  // the invocation is released unanswered

  if (spec->mode == Mode::sync) {
    answer(inv.resolver, run_command(*spec, &inv, reply_to(table_, inv.resolver), nullptr, limiter_, running_));
    return true;
  }

  if (spec->starts_inline()) {
    // Nothing here waits: the request goes to the backend now and its reply answers the page. The
    // runner's blocking steps (a restart, a one-shot run) take a worker of the process pool.
    answer(inv.resolver, run_command(*spec, &inv, reply_to(table_, inv.resolver), nullptr, limiter_, running_));
    return true;
  }

  if (spec->parameterless()) {
    // Only the answer path goes into the task; the rest of the call is released here.
    runner_.post([table = table_, spec, resolver = inv.resolver, limiter = &limiter_, running = &running_] {
      answer(resolver, run_command(*spec, nullptr, reply_to(table, resolver), nullptr, *limiter, *running));
    });
    return true;
  }

  auto call = std::make_shared<platform::Invocation>(std::move(inv));
  runner_.post([table = table_, spec, call, limiter = &limiter_, running = &running_] {
    answer(call->resolver, run_command(*spec, call.get(), reply_to(table, call->resolver), nullptr, *limiter, *running));
  });
  return true;
}

platform::CommandHandler make_command_handler(std::shared_ptr<Dispatcher> dispatcher) {
  return [dispatcher = std::move(dispatcher)](platform::Invocation&& inv) { return dispatcher->invoke(std::move(inv)); };
}

}  // namespace dispatch
