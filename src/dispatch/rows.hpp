#pragma once
// The writing of command rows: what each feature's rows file uses to declare its commands (see
// docs/commands.md). A row is written as
//
//   cmd("list_velms", {T("userId"), T("password")}).u().send({arg("userId")}).reply<std::vector<model::Velm>>()
//
// and finish() fills in what follows from the rules: the subcommand in kebab case, the identifier
// checks of every user and velm id, the password as the secret "password", the reply's failure
// prefix. The short names live in dispatch::rows, for the rows files to use unqualified.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dispatch/command.hpp"
#include "dispatch/command_table.hpp"

namespace dispatch {
namespace rows {

using dispatch::Backend;

inline ParamSpec T(std::string_view k) { return {k, Kind::text}; }
inline ParamSpec OT(std::string_view k) { return {k, Kind::opt_text}; }
inline ParamSpec B(std::string_view k) { return {k, Kind::boolean}; }
inline ParamSpec OB(std::string_view k) { return {k, Kind::opt_boolean}; }
inline ParamSpec I32(std::string_view k) { return {k, Kind::i32}; }
inline ParamSpec OI32(std::string_view k) { return {k, Kind::opt_i32}; }
inline ParamSpec OU32(std::string_view k) { return {k, Kind::opt_u32}; }
inline ParamSpec I64(std::string_view k) { return {k, Kind::i64}; }
inline ParamSpec OI64(std::string_view k) { return {k, Kind::opt_i64}; }
inline ParamSpec U64(std::string_view k) { return {k, Kind::u64}; }
inline ParamSpec LT(std::string_view k) { return {k, Kind::text_list}; }
inline ParamSpec OLT(std::string_view k) { return {k, Kind::opt_text_list}; }
inline ParamSpec BYTES(std::string_view k) { return {k, Kind::byte_list}; }
inline ParamSpec APP(std::string_view k = "appHandle") { return {k, Kind::app_handle}; }

// The name of an identifier argument in the messages: its key from camelCase to snake_case
// ("userId" becomes "user_id", "username" stays). The text lives as long as the program, as the
// table's guards keep a view of it.
std::string_view id_name(std::string_view key);

// The elements of a request's values (see RequestValue).
using F = RequestValue::Form;
inline RequestValue arg(std::string_view key) { return {F::arg, key, {}, {}, {}}; }
inline RequestValue lit(std::string_view text) { return {F::literal, {}, text, {}, {}}; }
inline RequestValue flag(std::string_view flag, std::string_view key) { return {F::flag, key, flag, {}, {}}; }
inline RequestValue flag_if_true(std::string_view flag, std::string_view key) { return {F::flag_if_true, key, flag, {}, {}}; }
inline RequestValue flag_if_given(std::string_view flag, std::string_view key) {
  return {F::flag_if_given, key, flag, {}, {}};
}
inline RequestValue flag_if_filled(std::string_view flag, std::string_view key) {
  return {F::flag_if_filled, key, flag, {}, {}};
}
inline RequestValue if_given(std::string_view key) { return {F::if_given, key, {}, {}, {}}; }
inline RequestValue or_empty(std::string_view key) { return {F::or_empty, key, {}, {}, {}}; }
inline RequestValue or_default(std::string_view key, std::string_view fallback) {
  return {F::or_default, key, fallback, {}, {}};
}

// One row as a feature writes it; finish() turns it into the table's row.
struct Row {
  CommandSpec spec;
  std::optional<std::vector<SecretSpec>> secrets;  // none: the master password rule

  Row&& check(std::string_view key) && {
    spec.guards.push_back({Guard::Kind::identifier, key, id_name(key)});
    return std::move(*this);
  }
  Row&& uv() && { return std::move(*this).check("userId").check("velmId"); }
  Row&& u() && { return std::move(*this).check("userId"); }
  Row&& rate(std::string_view key) && {
    spec.guards.push_back({Guard::Kind::rate_limit, key, {}});
    return std::move(*this);
  }
  // The text argument must be exactly one of these texts (see Guard::Kind::one_of); checked after
  // the identifier and path checks.
  Row&& one_of(std::string_view key, std::string_view what, std::vector<std::string_view> allowed) && {
    spec.guards.push_back({Guard::Kind::one_of, key, what, std::move(allowed)});
    return std::move(*this);
  }
  // The text argument names a thing and travels as a value of its own: no leading "-", no control
  // character (see Guard::Kind::names_thing).
  Row&& names(std::string_view key) && {
    spec.guards.push_back({Guard::Kind::names_thing, key, id_name(key), {}});
    return std::move(*this);
  }
  // The text argument is sent in the normal form `read` gives it, and refused when `read` cannot
  // read it (see Guard::Kind::normal_form).
  Row&& normal_form(std::string_view key, std::string_view what, Guard::NormalForm read) && {
    spec.guards.push_back({Guard::Kind::normal_form, key, id_name(key), {}, read, what});
    return std::move(*this);
  }
  // The integer argument must not be 0.
  Row&& nonzero(std::string_view key) && {
    spec.guards.push_back({Guard::Kind::nonzero, key, id_name(key), {}});
    return std::move(*this);
  }
  // The argument names a file the shell wrote in this run for this purpose (or no file at all).
  Row&& written_file(std::string_view key, std::string_view purpose) && {
    spec.guards.push_back({Guard::Kind::written_file, key, purpose, {}});
    return std::move(*this);
  }
  // The argument names a path the user picked through a file dialog in this run (or no file).
  Row&& picked_path(std::string_view key) && {
    spec.guards.push_back({Guard::Kind::picked_path, key, {}, {}});
    return std::move(*this);
  }
  // The check of the program's own install: run from an AppImage, the backend must be packaged.
  Row&& packaging() && {
    spec.guards.push_back({Guard::Kind::packaging, {}, {}});
    return std::move(*this);
  }
  Row&& sub(std::string name) && {
    spec.subcommand = std::move(name);
    return std::move(*this);
  }
  Row&& timeout(int seconds) && {
    spec.timeout_s = seconds;
    return std::move(*this);
  }
  Row&& road(Backend backend) && {
    spec.backend = backend;
    return std::move(*this);
  }
  Row&& no_secret() && {
    secrets.emplace();
    return std::move(*this);
  }
  // Left out when an optional argument has no value.
  Row&& secret(std::string_view name, std::string_view key) && {
    if (!secrets) secrets.emplace();
    secrets->push_back({name, key, false});
    return std::move(*this);
  }
  // Always in the map: the empty text when the optional argument has no value.
  Row&& secret_always(std::string_view name, std::string_view key) && {
    if (!secrets) secrets.emplace();
    secrets->push_back({name, key, true});
    return std::move(*this);
  }
  // `look_at`: where a user looks whether it was carried out when its answer could not be read.
  Row&& never_resent(std::string_view look_at = CommandSpec::default_look_at) && {
    spec.resendable = false;
    spec.look_at = look_at;
    return std::move(*this);
  }
  // May be sent again, but the program's end waits for it as for a call never sent twice.
  Row&& finished_before_exit() && {
    spec.finish_before_exit = true;
    return std::move(*this);
  }
  // Its values must stay off command lines: no one-shot fallback.
  Row&& no_oneshot() && {
    spec.oneshot_fallback = false;
    return std::move(*this);
  }
  Row&& send(std::vector<RequestValue> values) && {
    spec.request = std::move(values);
    return std::move(*this);
  }
  // The reply read as this record (or list of records) and written in declared member order.
  template <class R>
  Row&& reply(std::string failure_prefix = {}) && {
    spec.reply = record_reply<R>(std::move(failure_prefix));
    return std::move(*this);
  }
  // What the command answers, for the interface's generated types: a handler's own answer, or a
  // backend reply handed on exactly as the backend sent it (R describes the members the interface
  // reads, as the page's one reader of R reads them; only the bridge's bounds refuse a reply).
  // A row that asks no backend only declares its answer.
  // An event its call sends to the interface while it runs (a stream line of its request, or
  // what its handler emits), with R the record of the payload (std::nullptr_t: none).
  template <class R>
  Row&& sends(std::string_view event) && {
    spec.events.push_back(event_of<R>(event));
    return std::move(*this);
  }
  template <class R>
  Row&& answers() && {
    spec.reply.typescript = [](model::TsRecords& records) { return model::ts_type<R>(records); };
    if constexpr (!std::is_same_v<R, model::json> && !std::is_same_v<R, std::nullptr_t>) {
      spec.reply.declared_type = &model::fits<R>;
      spec.reply.read_as = &model::ts_answer_shape<R>;
    }
    return std::move(*this);
  }
};

inline Row make(std::string_view name, Mode mode, Backend backend, std::vector<ParamSpec> params) {
  Row r;
  r.spec.name = name;
  r.spec.mode = mode;
  r.spec.backend = backend;
  r.spec.params = std::move(params);
  return r;
}
// A task that asks the backend through the runner.
inline Row cmd(std::string_view name, std::vector<ParamSpec> params) {
  return make(name, Mode::task, Backend::runner, std::move(params));
}
// A task that runs the backend once as its own process.
inline Row one_shot(std::string_view name, std::vector<ParamSpec> params) {
  return make(name, Mode::task, Backend::one_shot, std::move(params));
}
// A task that the shell answers without the backend.
inline Row local(std::string_view name, std::vector<ParamSpec> params) {
  return make(name, Mode::task, Backend::none, std::move(params));
}
// A synchronous command on the main thread (none of them asks the backend).
inline Row sync(std::string_view name, std::vector<ParamSpec> params) {
  return make(name, Mode::sync, Backend::none, std::move(params));
}

}  // namespace rows

// One row as its feature wrote it, and a feature's rows in their order.
using rows::Row;
using RowList = std::vector<Row>;

// The table's row: the written row with what follows from the rules (see the top of this file).
CommandSpec finish(Row row);

}  // namespace dispatch
