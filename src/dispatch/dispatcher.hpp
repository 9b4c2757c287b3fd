#pragma once
// The one place where a page's command name becomes work. It matches the name exactly against
// its table and starts the command: synchronous commands run at once on the calling (main)
// thread, every other command as a task on the worker pool. It checks nothing but the name.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge/running_calls.hpp"
#include "dispatch/command.hpp"
#include "dispatch/guards.hpp"
#include "platform/core/ipc.hpp"
#include "platform/runtime/task_pool.hpp"

namespace dispatch {

// Command tasks run on the shared runtime's task pool.
using platform::TaskPool;
using platform::TaskRunner;
using platform::process_task_pool;

using CommandTable = std::vector<CommandSpec>;

class Dispatcher {
 public:
  // Throws std::logic_error when two rows share a name. The runner, the rate limiter and the list
  // of running calls must outlive every task started through it; the program's dispatcher uses the
  // process-wide limiter and list. Once the list's end has begun, a call of a row the end waits
  // for is refused with bridge::kProgramClosingText before its guards or handler run; while the
  // list is held (an install or a restart is about to stop the backend), with the hold's text.
  Dispatcher(CommandTable table, TaskRunner& runner, RateLimiter& limiter = process_rate_limiter(),
             const bridge::RunningCalls& running = bridge::running_calls());

  // Returns false, without answering, when the name is unknown (the framework then rejects
  // the call with "Command {} not found"); otherwise the call is answered exactly once, except by
  // a command that ends the process.
  bool invoke(platform::Invocation&& invocation);

  // The row with exactly this name, or nullptr.
  const CommandSpec* find(std::string_view name) const;

  const CommandTable& table() const { return *table_; }

 private:
  std::shared_ptr<const CommandTable> table_;  // shared with running tasks
  std::unordered_map<std::string_view, const CommandSpec*> index_;
  TaskRunner& runner_;
  RateLimiter& limiter_;
  const bridge::RunningCalls& running_;
};

// Reads the command's arguments from the call, runs its guards, then its handler, or, for a row
// that forwards to the backend, sends the row's request and reads its reply as the row declares.
// Exceptions of a handler become its error text. No value: the handler asked
// to leave the call unanswered, or answers later.
//
// `later` is the call's answer path: a handler may answer later through it (CallContext::defer),
// and a forwarding row sends its request without waiting for the reply, which answers through it;
// the result is then no value. The row's rate limit is kept by `limiter`. A row the program's end
// waits for is refused first, with bridge::kProgramClosingText, once the end of `running` has begun
// (while `running` is held: with the hold's text).
std::optional<CommandResult> run_command(const CommandSpec& spec, const platform::Invocation* invocation,
                                         Reply later, platform::TaskRunner* workers = nullptr,
                                         RateLimiter& limiter = process_rate_limiter(),
                                         const bridge::RunningCalls& running = bridge::running_calls());

// Adapts a dispatcher to the framework's command hook.
platform::CommandHandler make_command_handler(std::shared_ptr<Dispatcher> dispatcher);

}  // namespace dispatch
