#pragma once
// The table of commands as data, and what the framework does with it. Each feature declares its
// rows beside its records (dispatch/rows.hpp); the program composes them into the one table
// of its commands. A row is served either by the request the dispatcher sends for it or by a
// handler: a feature with logic beyond its rows installs handlers (install_handler), which receive
// exactly the arguments they name, as parameters of their own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "dispatch/command.hpp"
#include "dispatch/dispatcher.hpp"
#include "model/record.hpp"
#include "model/typescript.hpp"

namespace dispatch {

// Checks a composed table once, before it serves a call: no name twice; every request value,
// secret, guard and handler names an argument its row declares, of a kind it can use (a required
// value never absent, an optional one never always there, a switch a boolean, a flag with its
// dashes); the guards in their phases (rate limit and packaging, identifiers, paths, value lists);
// a request or reply only on a row that asks the backend; every row served, by the request the
// dispatcher sends or by a handler (check_served). Throws std::logic_error naming the first fault.
void check_table(const CommandTable& table);

// The entries of the request's secrets map for this call, in the row's order.
std::vector<std::pair<std::string, std::string>> backend_secrets(const CommandSpec& spec, const Args& args);

// The request's positional values and flags for this call, from the row's declaration.
std::vector<std::string> request_values(const CommandSpec& spec, const Args& args);

// An argument value as request text: a text as it is, a boolean as "true"/"false", an integer in
// decimal, a list of texts as one JSON array text. No value gives none.
std::optional<std::string> request_text(const ArgValue& value);

// A reply read as the record R (or a list of records, std::vector<R>) and written in its declared
// member order; a reply that does not read fails with the prefix and the reader's error (empty
// prefix: "Failed to parse {subcommand} response: ", set when the table is built).
template <class R>
ReplySpec record_reply(std::string failure_prefix = {}) {
  ReplySpec reply;
  reply.read_record = [](nlohmann::json value) -> platform::Result<std::string> {
    auto record = model::from_json<R>(std::move(value));
    if (!record) return record.error();
    return model::to_json(*record);
  };
  reply.failure_prefix = std::move(failure_prefix);
  reply.typescript = [](model::TsRecords& records) { return model::ts_type<R>(records); };
  return reply;
}

// An event's declaration with R the record of its payload (std::nullptr_t: it carries none).
template <class R>
EventSpec event_of(std::string_view name) {
  EventSpec event;
  event.name = name;
  event.typescript = [](model::TsRecords& records) { return model::ts_type<R>(records); };
  event.read_as = &model::ts_answer_shape<R>;
  return event;
}

namespace detail {

// The parameter kind a handler's C++ parameter type reads.
template <class T>
struct ArgType;
template <>
struct ArgType<std::string> {
  static constexpr Kind kind = Kind::text;
  static std::string get(const Args& a, std::string_view k) { return a.text(k); }
};
template <>
struct ArgType<std::optional<std::string>> {
  static constexpr Kind kind = Kind::opt_text;
  static std::optional<std::string> get(const Args& a, std::string_view k) { return a.opt_text(k); }
};
template <>
struct ArgType<bool> {
  static constexpr Kind kind = Kind::boolean;
  static bool get(const Args& a, std::string_view k) { return a.boolean(k); }
};
template <>
struct ArgType<std::optional<bool>> {
  static constexpr Kind kind = Kind::opt_boolean;
  static std::optional<bool> get(const Args& a, std::string_view k) { return a.opt_boolean(k); }
};
template <>
struct ArgType<std::int32_t> {
  static constexpr Kind kind = Kind::i32;
  static std::int32_t get(const Args& a, std::string_view k) { return a.i32(k); }
};
template <>
struct ArgType<std::optional<std::int32_t>> {
  static constexpr Kind kind = Kind::opt_i32;
  static std::optional<std::int32_t> get(const Args& a, std::string_view k) { return a.opt_i32(k); }
};
template <>
struct ArgType<std::optional<std::uint32_t>> {
  static constexpr Kind kind = Kind::opt_u32;
  static std::optional<std::uint32_t> get(const Args& a, std::string_view k) { return a.opt_u32(k); }
};
template <>
struct ArgType<std::int64_t> {
  static constexpr Kind kind = Kind::i64;
  static std::int64_t get(const Args& a, std::string_view k) { return a.i64(k); }
};
template <>
struct ArgType<std::optional<std::int64_t>> {
  static constexpr Kind kind = Kind::opt_i64;
  static std::optional<std::int64_t> get(const Args& a, std::string_view k) { return a.opt_i64(k); }
};
template <>
struct ArgType<std::uint64_t> {
  static constexpr Kind kind = Kind::u64;
  static std::uint64_t get(const Args& a, std::string_view k) { return a.u64(k); }
};
template <>
struct ArgType<std::vector<std::string>> {
  static constexpr Kind kind = Kind::text_list;
  static std::vector<std::string> get(const Args& a, std::string_view k) { return a.text_list(k); }
};
template <>
struct ArgType<std::optional<std::vector<std::string>>> {
  static constexpr Kind kind = Kind::opt_text_list;
  static std::optional<std::vector<std::string>> get(const Args& a, std::string_view k) { return a.opt_text_list(k); }
};
template <>
struct ArgType<std::vector<std::uint8_t>> {
  static constexpr Kind kind = Kind::byte_list;
  static std::vector<std::uint8_t> get(const Args& a, std::string_view k) { return a.byte_list(k); }
};

// The argument types of a handler (CallContext&, A...).
template <class F>
struct HandlerTraits : HandlerTraits<decltype(&F::operator())> {};
template <class R, class... A>
struct HandlerTraits<R (*)(CallContext&, A...)> {
  using args = std::tuple<std::decay_t<A>...>;
};
template <class C, class R, class... A>
struct HandlerTraits<R (C::*)(CallContext&, A...) const> {
  using args = std::tuple<std::decay_t<A>...>;
};
template <class C, class R, class... A>
struct HandlerTraits<R (C::*)(CallContext&, A...)> {
  using args = std::tuple<std::decay_t<A>...>;
};

// The parameters a handler reads, and a call of it with their values.
template <class F, std::size_t N>
auto bind_args(const std::array<std::string_view, N>& keys, F f) {
  using ArgTuple = typename HandlerTraits<F>::args;
  static_assert(std::tuple_size_v<ArgTuple> == N, "one argument key per handler parameter");
  std::vector<ParamSpec> reads;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (reads.push_back({keys[I], ArgType<std::tuple_element_t<I, ArgTuple>>::kind}), ...);
  }(std::make_index_sequence<N>{});
  auto call = [keys, f = std::move(f)](CallContext& ctx) mutable {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return f(ctx, ArgType<std::tuple_element_t<I, ArgTuple>>::get(ctx.args, keys[I])...);
    }(std::make_index_sequence<N>{});
  };
  return std::pair{std::move(reads), std::move(call)};
}

void set_handler(CommandTable& table, std::string_view name, std::vector<ParamSpec> reads, Handler handler);
void set_values_handler(CommandTable& table, std::string_view name, std::vector<ParamSpec> reads,
                        ValuesHandler handler);
void mark_starts_on_main(CommandTable& table, std::string_view name);

}  // namespace detail

// Gives the named row its handler, which receives the arguments of these keys as its parameters
// after the call context, in this order:
//
//   install_handler(table, "open_external_url", {"url"}, [](CallContext& ctx, const std::string& url) {...});
//
// Throws std::logic_error for a name the table does not hold, and for a key the row does not
// declare or declares with another kind than the parameter's type reads; so a wrong key fails
// when the table is built, never in a user's call. The handler's context holds only these
// arguments.
template <class F, std::size_t N>
void install_handler(CommandTable& table, std::string_view name, const std::string_view (&keys)[N], F handler) {
  std::array<std::string_view, N> k{};
  for (std::size_t i = 0; i < N; ++i) k[i] = keys[i];
  auto [reads, call] = detail::bind_args(k, std::move(handler));
  detail::set_handler(table, name, std::move(reads), Handler(std::move(call)));
}
// A handler that reads no argument.
template <class F>
void install_handler(CommandTable& table, std::string_view name, F handler) {
  auto [reads, call] = detail::bind_args(std::array<std::string_view, 0>{}, std::move(handler));
  detail::set_handler(table, name, std::move(reads), Handler(std::move(call)));
}

// As install_handler, for a handler that starts on the main thread, inside the dispatcher, and must
// not block there: it starts its work and answers later through ctx.defer() (for instance from
// run_backend_async), so no pool worker waits for the backend.
template <class F, std::size_t N>
void install_async_handler(CommandTable& table, std::string_view name, const std::string_view (&keys)[N], F handler) {
  install_handler(table, name, keys, std::move(handler));
  detail::mark_starts_on_main(table, name);
}
// The same for a handler that reads no argument.
template <class F>
void install_async_handler(CommandTable& table, std::string_view name, F handler) {
  install_handler(table, name, std::move(handler));
  detail::mark_starts_on_main(table, name);
}

// Gives the named row a handler that builds only the request's positional values and flags; the
// row's subcommand, secrets, time limit and reply do the rest. Keys as for install_handler. It runs
// on the main thread, in the dispatcher (the request then goes out without waiting): it must not block.
template <class F, std::size_t N>
void install_values(CommandTable& table, std::string_view name, const std::string_view (&keys)[N], F handler) {
  std::array<std::string_view, N> k{};
  for (std::size_t i = 0; i < N; ++i) k[i] = keys[i];
  auto [reads, call] = detail::bind_args(k, std::move(handler));
  detail::set_values_handler(table, name, std::move(reads), ValuesHandler(std::move(call)));
}

}  // namespace dispatch
