/*
 * Installs handlers into the rows of a command table, checks the finished table for
 * contradictions, and turns a call's arguments into the values and secrets of its backend request.
 * Handlers go in first: check_table refuses a row that nothing serves, so a row that depends on a
 * handler fails until it has one. The checks and the two builders read the same declarations, so a
 * mismatch between a row and its parameters is caught by the check rather than in the middle of a
 * call. Mistakes in a row are thrown as std::logic_error. No state is kept between calls;
 * everything lives in the table and the arguments passed in.
 */
#include "dispatch/command_table.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

namespace dispatch {
namespace {

// Doubles as the check that a key exists: callers that want only the kind still get the throw for
// an undeclared key. The reference points into spec.params and is good only while that list is
// unchanged.
const ParamSpec& declared(const CommandSpec& spec, std::string_view key) {
  const auto param = std::find_if(spec.params.begin(), spec.params.end(),
                                  [&](const ParamSpec& p) { return p.key == key; });
  if (param == spec.params.end()) throw std::logic_error(fmt::format("{} has no argument {}", spec.name, key));
  return *param;
}

CommandSpec& find_row(CommandTable& table, std::string_view name) {
  for (auto& spec : table) {
    if (spec.name == name) return spec;
  }
  throw std::logic_error(fmt::format("no command {} in the table", name));
}

// Kinds must match exactly, so a handler that reads a required text from a parameter declared as
// optional text is refused. Parameters the handler does not read are no error.
void check_reads(const CommandSpec& spec, const std::vector<ParamSpec>& reads) {
  for (const auto& r : reads) {
    if (declared(spec, r.key).kind != r.kind) {
      throw std::logic_error(fmt::format("{} declares {} with another kind than its handler reads", spec.name, r.key));
    }
  }
}

}  // namespace

// The first rate limit guard decides; a second one in the same row would not show here.
std::string_view CommandSpec::rate_key() const {
  for (const auto& g : guards) {
    if (g.kind == Guard::Kind::rate_limit) return g.key;
  }
  return {};
}

void check_served(const CommandSpec& spec) {
  // A row with a request whose backend is one_shot or persistent_then_own_run is not served by
  // that request alone, because forwards() accepts only Backend::runner. Such a row without a
  // handler gets the first of the two messages below.
  if (spec.served()) return;
  // Only the runner's requests are sent by the dispatcher itself; another backend's needs a handler.
  throw std::logic_error(fmt::format("{} {}", spec.name,
                                     spec.request || spec.values_handler ? "has a request that only a handler sends, and no handler"
                                                                         : "has neither a backend request nor a handler"));
}

std::vector<IdCheck> CommandSpec::id_checks() const {
  std::vector<IdCheck> out;
  for (const auto& g : guards) {
    if (g.kind == Guard::Kind::identifier) out.push_back({g.key, g.name});
  }
  return out;
}

namespace {

bool is_text(Kind kind) { return kind == Kind::text || kind == Kind::opt_text; }
bool is_boolean(Kind kind) { return kind == Kind::boolean || kind == Kind::opt_boolean; }

// Marked noreturn because callers go on as if the checked condition held, with no return after the
// call.
[[noreturn]] void fault(const CommandSpec& spec, std::string_view what) {
  throw std::logic_error(fmt::format("{} {}", spec.name, what));
}

// A request value sends a declared argument of a kind that can be sent, in a form that fits
// whether the argument may be absent; a flag is spelt with its dashes.
void check_request_value(const CommandSpec& spec, const RequestValue& v) {
  using Fm = RequestValue::Form;
  // A literal has no argument, so it must be handled before the lookup by key, which would throw
  // for an empty key.
  if (v.form == Fm::literal) {
    if (!v.key.empty() || v.text.empty()) fault(spec, "sends a literal without its text");
  } else {
    const ParamSpec& p = declared(spec, v.key);
    // request_text throws for a byte list, so refusing the kind here keeps that failure out of a
    // running call.
    if (p.kind == Kind::byte_list || p.kind == Kind::app_handle) fault(spec, fmt::format("cannot send {}", v.key));
    switch (v.form) {
      case Fm::arg:
      case Fm::flag:
        // These two forms have no way to leave the value out: request_values throws when it is
        // absent.
        if (is_optional(p.kind)) fault(spec, fmt::format("sends {}, which may be absent, as a required value", v.key));
        break;
      case Fm::flag_if_true:
        // An optional boolean is accepted too; without a value it counts as not true and the flag
        // is left out.
        if (!is_boolean(p.kind)) fault(spec, fmt::format("sends {} as a switch, which is no boolean", v.key));
        break;
      case Fm::flag_if_given:
      case Fm::flag_if_filled:
      case Fm::if_given:
      case Fm::or_empty:
      case Fm::or_default:
        if (!is_optional(p.kind)) fault(spec, fmt::format("sends {}, which is never absent, as an optional value", v.key));
        break;
      case Fm::literal: break;
    }
    const bool flagged = v.form == Fm::flag || v.form == Fm::flag_if_true || v.form == Fm::flag_if_given ||
                         v.form == Fm::flag_if_filled;
    if (flagged && !v.text.starts_with("--")) fault(spec, fmt::format("sends {} after a flag without its dashes", v.key));
  }
  // Both conditions are checked outside the branch above because a literal may carry them as well.
  // A condition on an argument that is always there would mean the element is never sent.
  if (!v.only_when_absent.empty() && !is_optional(declared(spec, v.only_when_absent).kind)) {
    fault(spec, fmt::format("sends a value only without {}, which is never absent", v.only_when_absent));
  }
  if (!v.only_when_true.empty() && !is_boolean(declared(spec, v.only_when_true).kind)) {
    fault(spec, fmt::format("sends a value only when {} is true, which is no boolean", v.only_when_true));
  }
}

// The phase of a guard: the rate limiter and the packaging check come first, then the identifier
// checks, then the path checks, then the value checks.
int guard_phase(Guard::Kind kind) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new guard kind without a phase. The -1 after the switch is reached only by a value outside the
  // listed kinds.
  switch (kind) {
    case Guard::Kind::rate_limit:
    case Guard::Kind::packaging: return 0;
    case Guard::Kind::identifier: return 1;
    case Guard::Kind::written_file:
    case Guard::Kind::picked_path: return 2;
    case Guard::Kind::one_of:
    case Guard::Kind::names_thing:
    case Guard::Kind::normal_form:
    case Guard::Kind::nonzero: return 3;
  }
  return -1;
}

void check_guards_of(const CommandSpec& spec) {
  for (std::size_t i = 0; i < spec.guards.size(); ++i) {
    const Guard& g = spec.guards[i];
    // Comparing neighbours is enough to keep the whole list in order, and guards of one phase may
    // stand in any order. For identifier, one_of, picked_path the phases are 1, 3, 2: at i = 2, 3
    // > 2 and the row fails as "runs guard 2 out of its phase".
    if (i > 0 && guard_phase(spec.guards[i - 1].kind) > guard_phase(g.kind)) {
      fault(spec, fmt::format("runs guard {} out of its phase", i));
    }
    switch (g.kind) {
      case Guard::Kind::rate_limit:
        if (g.key.empty()) fault(spec, "has a rate limit without its key");
        break;
      case Guard::Kind::packaging: break;
      case Guard::Kind::identifier:
        // An identifier may be an optional text (checked only when given and not empty).
        if (!is_text(declared(spec, g.key).kind)) fault(spec, fmt::format("checks {} as an identifier, which is no text", g.key));
        break;
      case Guard::Kind::one_of:
        // Stricter than the identifier check: only a required text passes, since an absent value
        // could match none of the allowed texts.
        if (declared(spec, g.key).kind != Kind::text) fault(spec, fmt::format("checks {} against a list, which is no text", g.key));
        if (g.name.empty() || g.allowed.empty()) fault(spec, fmt::format("checks {} against a list without its name or texts", g.key));
        break;
      case Guard::Kind::names_thing:
      case Guard::Kind::normal_form:
        if (!is_text(declared(spec, g.key).kind)) fault(spec, fmt::format("checks {} as a value that names a thing, which is no text", g.key));
        // The two sides must agree: a normal_form guard needs both its function and its
        // description, and a names_thing guard that carries both is refused.
        if ((g.kind == Guard::Kind::normal_form) != (g.normal_form != nullptr && !g.what.empty())) {
          fault(spec, fmt::format("checks {} without the normal form it reads", g.key));
        }
        break;
      case Guard::Kind::nonzero: {
        const Kind kind = declared(spec, g.key).kind;
        if (kind != Kind::u64 && kind != Kind::i64) fault(spec, fmt::format("checks {} as an amount, which is no number", g.key));
        break;
      }
      case Guard::Kind::written_file:
      case Guard::Kind::picked_path:
        if (!is_text(declared(spec, g.key).kind)) fault(spec, fmt::format("checks the path {}, which is no text", g.key));
        // Both path guards protect a path the backend will read or write, so they make no sense in
        // a row that asks no backend.
        if (spec.backend == Backend::none) fault(spec, fmt::format("checks the path {} but hands it to no backend", g.key));
        break;
    }
  }
}

void check_row(const CommandSpec& spec) {
  // A row without a declared request gives an empty list and passes. value_or returns a copy,
  // which the loop keeps alive until it ends.
  for (const auto& v : spec.request.value_or(std::vector<RequestValue>{})) check_request_value(spec, v);
  for (const auto& secret : spec.secrets) {
    const Kind kind = declared(spec, secret.key).kind;
    if (!is_text(kind)) fault(spec, fmt::format("takes the secret {} from {}, which is no text", secret.name, secret.key));
    // backend_secrets looks at always_present only for an optional argument, so on a required one
    // the mark would have no effect.
    if (secret.always_present && kind != Kind::opt_text) {
      fault(spec, fmt::format("always sends the secret {}, whose argument is never absent", secret.name));
    }
  }
  check_guards_of(spec);
  // A handler assigned straight to the row, without the list of what it reads, does not pass;
  // set_handler and set_values_handler fill in both together.
  if ((spec.handler || spec.values_handler) && !spec.handler_reads) fault(spec, "has a handler installed without its keys");
  if (spec.handler_reads) check_reads(spec, *spec.handler_reads);
  // A declared request or reply belongs to a row that asks the backend; a read reply needs the
  // request or handler that gets it, and the text its failures begin with.
  if ((spec.request || spec.reply.read_record) && spec.backend == Backend::none) {
    fault(spec, "declares a backend request or reply but asks no backend");
  }
  // read_record turns the reply into a record, while declared_type describes a reply handed on
  // untouched, so a row can have only one of them.
  if (spec.reply.read_record && spec.reply.declared_type) fault(spec, "both reads its reply and passes it on");
  if (spec.reply.read_record) {
    if (!spec.request && !spec.handler && !spec.values_handler) fault(spec, "reads a reply that nothing asks for");
    if (spec.reply.failure_prefix.empty()) fault(spec, "reads a reply without the text of its failures");
  }
  check_served(spec);
  // The interface's generated types name every command's answer (unknown only where declared so).
  if (!spec.reply.typescript) fault(spec, "declares no answer for the interface");
}

}  // namespace

void check_table(const CommandTable& table) {
  // The set holds views of the rows' own names, so the table must stay unchanged while it is
  // checked. The first fault ends the check, and later rows are not looked at.
  std::set<std::string_view> names;
  for (const auto& spec : table) {
    if (!names.insert(spec.name).second) {
      throw std::logic_error(fmt::format("command {} appears twice in the table", spec.name));
    }
    check_row(spec);
  }
}

// Entries come out in the order the row declares them. For an optional argument without a value, a
// secret named "owner_wif" gives no entry by default, and the pair ("owner_wif", "") when
// always_present is set.
std::vector<std::pair<std::string, std::string>> backend_secrets(const CommandSpec& spec, const Args& args) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& secret : spec.secrets) {
    if (is_optional(declared(spec, secret.key).kind)) {
      auto v = args.opt_text(secret.key);
      if (v) {
        out.emplace_back(secret.name, std::move(*v));
      } else if (secret.always_present) {
        out.emplace_back(secret.name, std::string());
      }
    } else {
      out.emplace_back(secret.name, args.text(secret.key));
    }
  }
  return out;
}

// No value and the empty text stay distinct: an absent argument gives nullopt, an empty text gives
// "". The request forms depend on that difference. A list of a and b becomes the single text
// ["a","b"].
std::optional<std::string> request_text(const ArgValue& value) {
  struct Visit {
    std::optional<std::string> operator()(std::monostate) const { return std::nullopt; }
    std::optional<std::string> operator()(const std::string& s) const { return s; }
    std::optional<std::string> operator()(bool b) const { return std::string(b ? "true" : "false"); }
    std::optional<std::string> operator()(std::int64_t i) const { return std::to_string(i); }
    std::optional<std::string> operator()(std::uint64_t u) const { return std::to_string(u); }
    std::optional<std::string> operator()(const std::vector<std::string>& list) const {
      // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
      // the default handler would throw instead.
      return nlohmann::json(list).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::optional<std::string> operator()(const std::vector<std::uint8_t>&) const {
      throw std::logic_error("a byte list is not sent as a request value");
    }
  };
  return std::visit(Visit{}, value);
}

// Elements are sent in declared order, and one element adds zero, one or two texts. Take a
// required id followed by flag_if_filled with "--note": id "7" and note "hi" give 7, --note, hi,
// while an empty or absent note gives 7 alone.
std::vector<std::string> request_values(const CommandSpec& spec, const Args& args) {
  std::vector<std::string> out;
  // An empty result here also covers rows whose values are built by a handler; it does not mean
  // the row has no request.
  if (!spec.request) return out;
  for (const auto& v : *spec.request) {
    if (!v.only_when_absent.empty() && args.has(v.only_when_absent)) continue;
    // Presence is tested first because std::get<bool> throws on a variant that holds no bool. An
    // absent optional boolean therefore skips the element.
    if (!v.only_when_true.empty() && !(args.has(v.only_when_true) && std::get<bool>(args.value(v.only_when_true)))) {
      continue;
    }
    const std::optional<std::string> value =
        v.form == RequestValue::Form::literal ? std::nullopt : request_text(args.value(v.key));
    // Called only by the forms that need a value, so an absent one is an error for them and normal
    // for the rest. The reference points at this round's value, which push_back copies.
    auto required = [&]() -> const std::string& {
      if (!value) throw std::logic_error(fmt::format("{} sends {}, which has no value", spec.name, v.key));
      return *value;
    };
    switch (v.form) {
      case RequestValue::Form::arg: out.push_back(required()); break;
      case RequestValue::Form::literal: out.emplace_back(v.text); break;
      case RequestValue::Form::flag:
        out.emplace_back(v.text);
        out.push_back(required());
        break;
      case RequestValue::Form::flag_if_true:
        // Comparing an empty optional with "true" is simply false, so an absent boolean needs no
        // test of its own.
        if (value == "true") out.emplace_back(v.text);
        break;
      case RequestValue::Form::flag_if_given:
        if (value) {
          out.emplace_back(v.text);
          out.push_back(*value);
        }
        break;
      case RequestValue::Form::flag_if_filled:
        // Differs from flag_if_given only for an empty text, which that form sends as the flag
        // followed by "" and this one drops together with its flag.
        if (value && !value->empty()) {
          out.emplace_back(v.text);
          out.push_back(*value);
        }
        break;
      case RequestValue::Form::if_given:
        if (value) out.push_back(*value);
        break;
      // This form and or_default add exactly one text, so the positions after them do not shift
      // when the argument is absent.
      case RequestValue::Form::or_empty: out.push_back(value.value_or(std::string())); break;
      // Only an absent value is replaced by the default; an empty text that was given is sent as
      // it is.
      case RequestValue::Form::or_default: out.push_back(value.value_or(std::string(v.text))); break;
    }
  }
  return out;
}

namespace detail {

void set_handler(CommandTable& table, std::string_view name, std::vector<ParamSpec> reads, Handler handler) {
  CommandSpec& spec = find_row(table, name);
  // Checked before anything is assigned, so a mismatch throws and leaves the row as it was.
  // Installing again under the same name replaces the earlier handler.
  check_reads(spec, reads);
  spec.handler_reads = std::move(reads);
  spec.handler = std::move(handler);
}

void set_values_handler(CommandTable& table, std::string_view name, std::vector<ParamSpec> reads,
                        ValuesHandler handler) {
  CommandSpec& spec = find_row(table, name);
  check_reads(spec, reads);
  // The dispatcher forwards built values only for Backend::runner (see forwards()), so on another
  // backend this handler would never be called for a request.
  if (spec.backend != Backend::runner) {
    throw std::logic_error(fmt::format("{} does not reach the backend through the runner", name));
  }
  spec.handler_reads = std::move(reads);
  spec.values_handler = std::move(handler);
}

void mark_starts_on_main(CommandTable& table, std::string_view name) {
  CommandSpec& spec = find_row(table, name);
  // starts_inline() ignores the mark on a sync row, which already runs on the main thread, so
  // setting it there is treated as a mistake.
  if (spec.mode != Mode::task) throw std::logic_error(fmt::format("{} is not a task", name));
  spec.starts_on_main = true;
}

}  // namespace detail

}  // namespace dispatch
