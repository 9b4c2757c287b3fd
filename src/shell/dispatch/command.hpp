#pragma once
// One row of the command table: what the dispatcher needs to run a command (name, mode,
// parameters, handler) and what the command's body needs to reach the backend (guards,
// subcommand, secrets, time limit), kept as data so a subsystem fills in only its handler.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/ipc.hpp"
#include "platform/core/result.hpp"
#include "shell/dispatch/params.hpp"

namespace shell {

enum class Mode {
  sync,  // runs inside the dispatcher on the main thread and answers before it returns
  task,  // runs on the worker pool and answers when it ends
};

// How the command's body reaches the backend.
enum class Backend {
  none,      // the shell answers by itself
  runner,    // through the backend runner (persistent backend, retry, one-shot fallback)
  one_shot,  // always runs the backend once as its own process
};

// An identifier argument checked with validate_input before the backend is asked.
struct IdCheck {
  std::string_view key;   // the argument key, e.g. "userId"
  std::string_view name;  // the name in the messages, e.g. "user_id"
  bool operator==(const IdCheck&) const = default;
};

// One entry of the backend request's secrets map, taken from an argument. An optional argument
// without a value adds no entry.
struct SecretSpec {
  std::string_view name;  // the secrets-map key, e.g. "owner_wif"
  std::string_view key;   // the argument it comes from, e.g. "ownerWif"
  bool operator==(const SecretSpec&) const = default;
};

struct CommandSpec;

// What a handler receives: its row, its arguments read in declared order, the calling window
// and the application handle. Parameterless tasks get no window and no handle.
struct CallContext {
  const CommandSpec& spec;
  Args args;
  std::string window;
  std::shared_ptr<platform::AppHandle> app;
  // Set by a handler that ends the process: its call gets no answer.
  bool leave_unanswered = false;
  // Set by a handler whose result is JSON text it wrote itself (a reply record in its declared
  // member order); the page receives this text in place of the returned value.
  std::optional<std::string> result_json_text;
};

// Hands the page a result written as JSON text; returns the value the handler returns.
inline platform::Result<nlohmann::json> json_text_result(CallContext& ctx, std::string text) {
  ctx.result_json_text = std::move(text);
  return nlohmann::json(nullptr);
}

// A handler returns its result as JSON or an error text, which becomes the rejection unchanged.
using Handler = std::function<platform::Result<nlohmann::json>(CallContext&)>;

struct CommandSpec {
  std::string_view name;
  Mode mode = Mode::task;
  std::vector<ParamSpec> params;  // in declared order

  // Guards, in the order they run: the rate limiter (empty key: none), then the identifier checks.
  std::string_view rate_key;
  std::vector<IdCheck> id_checks;

  // The backend request the body builds.
  Backend backend = Backend::none;
  std::string subcommand;        // empty when backend is none
  std::optional<int> timeout_s;  // none: the runner's 60 s default (one-shot runs: no limit)
  std::vector<SecretSpec> secrets;

  Handler handler;  // empty: the command's subsystem is not part of this build

  // True when the task takes nothing from the call but its answer path.
  bool parameterless() const { return params.empty(); }
};

}  // namespace shell
