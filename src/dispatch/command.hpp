#pragma once
// One row of the command table, as data: name, mode and parameters; the guards the dispatcher
// runs before anything else; the backend request (road, subcommand, values and flags, secrets,
// time limit, whether it may be sent twice) and what the reply becomes. A command that only
// forwards to the backend is its row alone; a handler exists only for logic beyond it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/params.hpp"
#include "platform/core/ipc.hpp"
#include "platform/core/result.hpp"
#include "platform/runtime/task_pool.hpp"

namespace model {
struct TsRecords;
}  // namespace model

namespace dispatch {

enum class Mode {
  sync,  // runs inside the dispatcher on the main thread and answers before it returns
  task,  // runs on the worker pool and answers when it ends
};

// How the command's body reaches the backend.
enum class Backend {
  none,      // the shell answers by itself
  runner,    // through the backend runner (persistent backend, restart and retry, one-shot fallback)
  one_shot,  // always runs the backend once as its own process
  // Straight to the persistent backend when it is ready, without the runner's restart and retry
  // (ask_persistent_backend); on any failure there, the command's own run of the backend.
  persistent_then_own_run,
};

// One check the dispatcher runs after reading the arguments and before the handler or the row's
// backend request; the first failure is the command's error and nothing is sent.
struct Guard {
  enum class Kind {
    rate_limit,  // the rate limiter under `key`
    // validate_input on the argument `key`, named `name` in the messages; an optional text
    // argument is checked only when it holds a text that is not empty.
    identifier,
    packaging,   // "APPIMAGE_NO_BACKEND" when run from an AppImage that carries no backend
    // The text argument `key` (required or optional) names a user's file the backend is to read
    // or write: "Path not allowed: {path}" unless the shell wrote that file in this run for the
    // purpose `name` (written_file) or the user picked the path through a file dialog in this run
    // (picked_path). An absent value and the empty text name no file and pass. After the
    // identifier checks.
    written_file,
    picked_path,
    // The text argument `key` must be exactly one of `allowed` (same bytes, no trimming), else
    // "Invalid {name}: {value}. Must be one of: {allowed, joined by ", "}". Last of all.
    one_of,
    // The text argument `key` names a thing (an address, a transaction or content id, a pending
    // id, a key) and travels as a value of its own, where a leading "-" could pass for a flag:
    // "{name} cannot begin with \"-\"" and "{name} contains invalid control characters". An
    // absent value and the empty text pass. After the identifier checks.
    names_thing,
    // The text argument `key` is read into its normal form by `normal_form`, and that form is
    // what the command sends; a text it cannot read fails with "{name} is not a valid {what}".
    // An optional argument's absent value and empty text pass. After the identifier checks.
    normal_form,
    // The integer argument `key` must not be 0: "{name} must be greater than 0".
    nonzero,
  };
  using NormalForm = std::optional<std::string> (*)(std::string_view);
  Kind kind;
  std::string_view key;
  std::string_view name;  // the name in the messages; written_file: the purpose
  std::vector<std::string_view> allowed;  // one_of only
  NormalForm normal_form = nullptr;       // normal_form only
  std::string_view what = {};             // normal_form only: what the text must be
  bool operator==(const Guard&) const = default;
};

// An identifier argument checked with validate_input.
struct IdCheck {
  std::string_view key;   // the argument key, e.g. "userId"
  std::string_view name;  // the name in the messages, e.g. "user_id"
  bool operator==(const IdCheck&) const = default;
};

// One element of the request's positional values and flags. Argument values are sent as text:
// texts as they are, booleans as "true" or "false", integers in decimal, lists of texts as one
// JSON array text.
struct RequestValue {
  enum class Form {
    arg,            // the value of a required argument
    literal,        // the fixed text `text`
    flag,           // `text`, then the value of a required argument (a boolean as "true"/"false")
    flag_if_true,   // `text` alone when the boolean argument holds true
    flag_if_given,  // `text` and the value, only when the optional argument has a value
    flag_if_filled,  // `text` and the value, only when the optional argument holds a non-empty text
    if_given,       // the optional argument's value when it has one (the empty text included)
    or_empty,       // the optional argument's value, or the empty text: a fixed position
    or_default,     // the optional argument's value, or the fixed text `text`: a fixed position
  };
  Form form;
  std::string_view key;   // the argument (none for a literal)
  std::string_view text;  // the flag, or the literal
  // Conditions on the element: sent only when this optional argument has no value ...
  std::string_view only_when_absent;
  // ... and only when this boolean argument holds true.
  std::string_view only_when_true;

  RequestValue unless_given(std::string_view other) const {
    RequestValue v = *this;
    v.only_when_absent = other;
    return v;
  }
  RequestValue when_true(std::string_view other) const {
    RequestValue v = *this;
    v.only_when_true = other;
    return v;
  }
  bool operator==(const RequestValue&) const = default;
};

// One entry of the request's secrets map, taken from an argument.
struct SecretSpec {
  std::string_view name;  // the secrets-map key, e.g. "owner_wif"
  std::string_view key;   // the argument it comes from, e.g. "ownerWif"
  // An optional argument without a value: false leaves the entry out, true sends the empty text.
  bool always_present = false;
  bool operator==(const SecretSpec&) const = default;
};

// JSON text a command wrote itself (a reply record in its declared member order); the page
// receives it exactly as written.
struct WrittenJson {
  std::string text;
  bool operator==(const WrittenJson&) const = default;
};

// What a command answers: a JSON value or written JSON text, or an error text that becomes the
// rejection unchanged.
class CommandResult {
 public:
  CommandResult(nlohmann::json value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  CommandResult(WrittenJson text) : v_(std::move(text)) {}       // NOLINT
  CommandResult(platform::Error error) : v_(std::move(error)) {}  // NOLINT
  CommandResult(platform::Result<nlohmann::json> result);  // NOLINT
  CommandResult(platform::Result<WrittenJson> result);     // NOLINT

  bool ok() const { return !std::holds_alternative<platform::Error>(v_); }
  explicit operator bool() const { return ok(); }
  const std::string& error_text() const { return std::get<platform::Error>(v_).message; }
  // Set when the command wrote its result as JSON text.
  const WrittenJson* written() const { return std::get_if<WrittenJson>(&v_); }
  // The JSON value (null when the result is written text or an error).
  const nlohmann::json& value() const;

  // Answers the call with this result.
  void answer(const platform::Resolver& resolver) &&;

 private:
  std::variant<nlohmann::json, WrittenJson, platform::Error> v_;
};

// What the reply of the row's backend request becomes.
struct ReplySpec {
  // Reads the runner's JSON value into the row's record (or list of records) and writes it in
  // declared member order; the error is the reader's own text. Empty: the value is handed on as
  // it came.
  std::function<platform::Result<std::string>(nlohmann::json)> read_record;
  // For a reply handed on as the backend sent it: whether a value is of the type the interface
  // is told it is (model::fits of the declared record), the reason when it is not. The reply
  // itself is never checked against it; it serves what the program makes up itself in that
  // type's place (the demo's scripted replies). Null: an untyped answer.
  std::optional<std::string> (*declared_type)(const nlohmann::json&) = nullptr;
  // Put before the reader's error when the reply does not read; empty: "Failed to parse
  // {subcommand} response: ".
  std::string failure_prefix;
  // The reply's TypeScript type for the interface's generated module (e.g. "Velm[]"), adding the
  // interfaces of the records it names; null for an untyped reply.
  std::string (*typescript)(model::TsRecords&) = nullptr;
  // For a reply handed on as the backend sent it: the type the interface's reader reads it as
  // (e.g. "record:Velm", "list:record:Velm", "optional:record:ConversationTurn"); null for an
  // untyped reply and for a reply the shell reads itself.
  std::string (*read_as)() = nullptr;
};

// An event that reaches the interface while a row's call runs (a stream line of its backend
// request, or what its handler emits), or that the shell emits on its own: its name and the record
// of its payload, for the interface's table of events, through which every payload is read.
struct EventSpec {
  std::string_view name;
  // The payload's TypeScript type, adding the interfaces of the records it names.
  std::string (*typescript)(model::TsRecords&) = nullptr;
  // The type the interface's reader reads the payload as ("record:TtsTextToken", "null", ...).
  std::string (*read_as)() = nullptr;
  // Sent by the shell alone, never for the backend: a backend stream line of this name is dropped.
  bool shell_only = false;
};

struct CommandSpec;

// A call's answer path for a handler that answers later, from any thread (see CallContext::defer).
// Copies share one answer: the first wins.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::function<void(CommandResult)> send);
  void operator()(CommandResult result) const;
  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// What a handler receives: its row, the arguments it was installed to read, the calling window
// and the application handle. Parameterless tasks get no window and no handle.
struct CallContext {
  const CommandSpec& spec;
  Args args;
  std::string window;
  std::shared_ptr<platform::AppHandle> app;
  // Every argument the row read, for the row's own values and secrets; null: `args`.
  const Args* row_args = nullptr;
  // Set by a handler that ends the process: its call gets no answer.
  bool leave_unanswered = false;
  // The call's answer path for a handler that answers later (set by the dispatcher), and where
  // the blocking steps of a backend call run (null: the process task pool).
  Reply later;
  platform::TaskRunner* workers = nullptr;
  bool deferred = false;

  const Args& request_args() const { return row_args ? *row_args : args; }
  // For a handler that answers after it has returned (for instance from a backend reply, see
  // run_backend_async): the returned Reply answers the call, once, from any thread; whatever the
  // handler returns is then ignored.
  Reply defer() {
    deferred = true;
    return later;
  }
};

// A handler returns its result or an error text.
using Handler = std::function<CommandResult(CallContext&)>;
// A handler that only builds the request's values; the row gives the rest of the request and
// reads the reply.
using ValuesHandler = std::function<platform::Result<std::vector<std::string>>(CallContext&)>;

struct CommandSpec {
  std::string_view name;
  Mode mode = Mode::task;
  std::vector<ParamSpec> params;  // in declared order

  // Run in this order before the handler or the request.
  std::vector<Guard> guards;

  // The backend request.
  Backend backend = Backend::none;
  std::string subcommand;        // empty when backend is none
  std::optional<int> timeout_s;  // none: the runner's 60 s default (one-shot runs: no limit)
  std::vector<SecretSpec> secrets;
  // False for a request that must never be carried out twice: after a time-out or a lost
  // connection it fails instead of being sent again.
  bool resendable = true;
  // Where a user looks whether a call that is never sent twice was carried out, when its answer
  // could not be read.
  static constexpr std::string_view default_look_at = "what it changes";
  std::string_view look_at = default_look_at;
  // True for a request that may be sent again but must not be cut off by the program's end (a
  // backup writing its file): like one that is never sent twice, the program's end waits for it.
  bool finish_before_exit = false;
  // False for a request that carries a password or an owner's private facts among its positional
  // values: it never falls back to a one-shot run, where they would appear on a command line.
  bool oneshot_fallback = true;
  // The positional values and flags; none: the row has a handler, or a values handler builds them.
  std::optional<std::vector<RequestValue>> request;
  ReplySpec reply;
  // The events its call sends to the interface while it runs, each with its payload's record.
  std::vector<EventSpec> events;

  // Set by install_handler / install_values with the parameters the handler reads; its context
  // then holds only those. A handler set directly (none) sees every argument of the row.
  Handler handler;
  ValuesHandler values_handler;
  std::optional<std::vector<ParamSpec>> handler_reads;
  // Set by install_async_handler: the handler starts on the main thread, right in the dispatcher,
  // and must not block there (it answers through CallContext::defer).
  bool starts_on_main = false;

  // Whether the program's end waits for the row's request (never sent twice, or to be finished
  // before the exit): once the end has begun the dispatcher refuses such a call before anything
  // is sent.
  bool finished_before_end() const { return !resendable || finish_before_exit; }
  // True when the task takes nothing from the call but its answer path.
  bool parameterless() const { return params.empty(); }
  // The rate limiter key, empty when the row has none.
  std::string_view rate_key() const;
  // The identifier checks, in their order.
  std::vector<IdCheck> id_checks() const;
  // Whether the dispatcher itself sends the row's request (a forwarding command).
  bool forwards() const { return !handler && backend == Backend::runner && (request || values_handler); }
  // Whether a task of this row starts on the main thread instead of a pool worker: a forwarding
  // row (its request goes to the backend without waiting) or an async handler.
  bool starts_inline() const { return mode == Mode::task && (starts_on_main || forwards()); }
  // Whether a call of the row is served: by its handler, or by the request the dispatcher sends.
  bool served() const { return static_cast<bool>(handler) || forwards(); }
};

// Throws std::logic_error naming a row that no call of would be served (no handler, and no request
// the dispatcher sends).
void check_served(const CommandSpec& spec);

}  // namespace dispatch
