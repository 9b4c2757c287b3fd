/*
 * Ties handlers to the rows of the command table, and turns a row's data and one call's arguments
 * into the texts and secrets meant for the backend. The functions in detail find a row by name and
 * compare what the handler reads with what the row declares before they store anything;
 * check_table goes over the whole table. During a call, backend_secrets and request_values read
 * the same rows. A row that disagrees with its handler or its own parameters is reported by
 * throwing std::logic_error, not as a command's result.
 */
#include "shell/dispatch/command_table.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

namespace shell {
namespace {

// The reference points into spec.params and holds only while that list is unchanged. Callers that
// want just the check discard it.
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

// Checks one way only: what the handler reads must be declared with the same kind, but a declared
// argument that the handler does not read passes.
void check_reads(const CommandSpec& spec, const std::vector<ParamSpec>& reads) {
  for (const auto& r : reads) {
    if (declared(spec, r.key).kind != r.kind) {
      throw std::logic_error(fmt::format("{} declares {} with another kind than its handler reads", spec.name, r.key));
    }
  }
}

}  // namespace

// The first rate_limit guard decides; a row without one gives an empty key.
std::string_view CommandSpec::rate_key() const {
  for (const auto& g : guards) {
    if (g.kind == Guard::Kind::rate_limit) return g.key;
  }
  return {};
}

std::vector<IdCheck> CommandSpec::id_checks() const {
  std::vector<IdCheck> out;
  for (const auto& g : guards) {
    if (g.kind == Guard::Kind::identifier) out.push_back({g.key, g.name});
  }
  return out;
}

void check_table(const CommandTable& table) {
  std::set<std::string_view> names;
  for (const auto& spec : table) {
    if (!names.insert(spec.name).second) {
      throw std::logic_error(fmt::format("command {} appears twice in the table", spec.name));
    }
    for (const auto& v : spec.request.value_or(std::vector<RequestValue>{})) {
      // An empty key means the entry does not use that field, so it is skipped.
      for (std::string_view key : {v.key, v.only_when_absent, v.only_when_true}) {
        if (!key.empty()) (void)declared(spec, key);
      }
    }
    for (const auto& secret : spec.secrets) (void)declared(spec, secret.key);
    for (const auto& guard : spec.guards) {
      // A rate limit's key is not the name of an argument, so it is not looked up among the
      // parameters.
      if (!guard.key.empty() && guard.kind != Guard::Kind::rate_limit) (void)declared(spec, guard.key);
    }
    // The same check as at installation, repeated against the parameters the row has now.
    if (spec.handler_reads) check_reads(spec, *spec.handler_reads);
  }
}

std::vector<std::pair<std::string, std::string>> backend_secrets(const CommandSpec& spec, const Args& args) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& secret : spec.secrets) {
    // The declared kind picks the accessor: an optional argument may have no value, any other is
    // read as plain text.
    if (is_optional(declared(spec, secret.key).kind)) {
      auto v = args.opt_text(secret.key);
      if (v) {
        out.emplace_back(secret.name, std::move(*v));
      } else if (secret.always_present) {
        // The name is sent with an empty text, so the entry exists even without a value; other
        // optional secrets are left out.
        out.emplace_back(secret.name, std::string());
      }
    } else {
      out.emplace_back(secret.name, args.text(secret.key));
    }
  }
  return out;
}

// Gives nullopt for an argument without a value and leaves it to the entry's form whether that
// means skipping, a default or an error.
std::optional<std::string> request_text(const ArgValue& value) {
  struct Visit {
    std::optional<std::string> operator()(std::monostate) const { return std::nullopt; }
    std::optional<std::string> operator()(const std::string& s) const { return s; }
    std::optional<std::string> operator()(bool b) const { return std::string(b ? "true" : "false"); }
    std::optional<std::string> operator()(std::int64_t i) const { return std::to_string(i); }
    std::optional<std::string> operator()(std::uint64_t u) const { return std::to_string(u); }
    std::optional<std::string> operator()(const std::vector<std::string>& list) const {
      // A list travels as one compact JSON text: the items a and b become ["a","b"]. Invalid UTF-8
      // is replaced, where dump would otherwise throw.
      return nlohmann::json(list).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::optional<std::string> operator()(const std::vector<std::uint8_t>&) const {
      throw std::logic_error("a byte list is not sent as a request value");
    }
  };
  return std::visit(Visit{}, value);
}

// The result follows the order of the row's request entries, and one entry adds zero, one or two
// texts. A row without a request gives an empty list.
std::vector<std::string> request_values(const CommandSpec& spec, const Args& args) {
  std::vector<std::string> out;
  if (!spec.request) return out;
  for (const auto& v : *spec.request) {
    if (!v.only_when_absent.empty() && args.has(v.only_when_absent)) continue;
    // The has test comes first because std::get throws when the variant holds something other than
    // a bool.
    if (!v.only_when_true.empty() && !(args.has(v.only_when_true) && std::get<bool>(args.value(v.only_when_true)))) {
      continue;
    }
    // A literal has no argument behind it, so none is looked up.
    const std::optional<std::string> value =
        v.form == RequestValue::Form::literal ? std::nullopt : request_text(args.value(v.key));
    // Called only by the forms that cannot do without a value, so a missing one throws for them
    // and not for the optional forms.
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
        // Compares with the text request_text makes of a true bool; false and a missing value both
        // add nothing.
        if (value == "true") out.emplace_back(v.text);
        break;
      case RequestValue::Form::flag_if_given:
        if (value) {
          out.emplace_back(v.text);
          out.push_back(*value);
        }
        break;
      case RequestValue::Form::flag_if_filled:
        // Differs from flag_if_given for an empty text: there the flag is sent with an empty
        // value, here neither is sent.
        if (value && !value->empty()) {
          out.emplace_back(v.text);
          out.push_back(*value);
        }
        break;
      case RequestValue::Form::if_given:
        if (value) out.push_back(*value);
        break;
      // A missing value still takes its place in the list, so the values after it do not move up.
      case RequestValue::Form::or_empty: out.push_back(value.value_or(std::string())); break;
      case RequestValue::Form::or_default: out.push_back(value.value_or(std::string(v.text))); break;
    }
  }
  return out;
}

namespace detail {

void set_handler(CommandTable& table, std::string_view name, std::vector<ParamSpec> reads, Handler handler) {
  CommandSpec& spec = find_row(table, name);
  // Checked before the row is touched, so a handler that does not match leaves the row as it was.
  check_reads(spec, reads);
  spec.handler_reads = std::move(reads);
  spec.handler = std::move(handler);
}

void set_values_handler(CommandTable& table, std::string_view name, std::vector<ParamSpec> reads,
                        ValuesHandler handler) {
  CommandSpec& spec = find_row(table, name);
  check_reads(spec, reads);
  if (spec.backend != Backend::runner) {
    throw std::logic_error(fmt::format("{} does not reach the backend through the runner", name));
  }
  spec.handler_reads = std::move(reads);
  spec.values_handler = std::move(handler);
}

void mark_starts_on_main(CommandTable& table, std::string_view name) {
  CommandSpec& spec = find_row(table, name);
  // A sync command runs on the main thread anyway, so the mark is accepted for tasks only.
  if (spec.mode != Mode::task) throw std::logic_error(fmt::format("{} is not a task", name));
  spec.starts_on_main = true;
}

}  // namespace detail

}  // namespace shell
