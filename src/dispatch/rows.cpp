#include "dispatch/rows.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include <fmt/format.h>

namespace dispatch {
namespace rows {

std::string_view id_name(std::string_view key) {
  std::string name;
  for (const char c : key) {
    if (c >= 'A' && c <= 'Z') {
      name += '_';
      name += static_cast<char>(c - 'A' + 'a');
    } else {
      name += c;
    }
  }
  static std::mutex mutex;
  static std::set<std::string, std::less<>> names;
  std::lock_guard lock(mutex);
  return *names.insert(std::move(name)).first;
}

}  // namespace rows

namespace {

bool has_param(const CommandSpec& s, std::string_view key) {
  return std::any_of(s.params.begin(), s.params.end(), [&](const ParamSpec& p) { return p.key == key; });
}

}  // namespace

CommandSpec finish(Row row) {
  CommandSpec s = std::move(row.spec);
  if (s.backend == Backend::none) return s;
  // As a rule the subcommand is the command name in kebab case.
  if (s.subcommand.empty()) {
    s.subcommand = std::string(s.name);
    std::replace(s.subcommand.begin(), s.subcommand.end(), '_', '-');
  }
  // Every user and velm id that reaches the backend names a folder of its data: check it, also
  // where the command's own list leaves it out (after the listed ones).
  for (std::string_view key : {"userId", "velmId"}) {
    const bool listed = std::any_of(s.guards.begin(), s.guards.end(), [&](const Guard& g) {
      return g.kind == Guard::Kind::identifier && g.key == key;
    });
    // Path and value checks come after every identifier check.
    const auto before = std::find_if(s.guards.begin(), s.guards.end(), [](const Guard& g) {
      return g.kind != Guard::Kind::identifier && g.kind != Guard::Kind::rate_limit &&
             g.kind != Guard::Kind::packaging;
    });
    if (!listed && has_param(s, key)) s.guards.insert(before, {Guard::Kind::identifier, key, rows::id_name(key)});
  }
  // Unless the row says otherwise, the master password travels as the secret "password".
  if (row.secrets) {
    s.secrets = std::move(*row.secrets);
  } else if (has_param(s, "password")) {
    s.secrets = {{"password", "password", false}};
  }
  if (s.reply.read_record && s.reply.failure_prefix.empty()) {
    s.reply.failure_prefix = fmt::format("Failed to parse {} response: ", s.subcommand);
  }
  return s;
}

}  // namespace dispatch
