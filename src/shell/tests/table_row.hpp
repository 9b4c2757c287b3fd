#pragma once
// The program's command rows, as declared and with their handlers, looked up by name in tests;
// a call's arguments as the dispatcher reads them, and what the runner gets for it.

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/params.hpp"
#include "shell/commands/table.hpp"

namespace shell::testing {

using namespace dispatch;

inline const CommandTable& program_table() {
  static const CommandTable table = build_command_table(ShellSeams{.backend = std::make_shared<bridge::BackendLife>()});
  return table;
}

inline const CommandSpec& row(std::string_view name) {
  for (const auto& s : program_table()) {
    if (s.name == name) return s;
  }
  throw std::logic_error("no row " + std::string(name));
}

// The arguments of a call of the row, read as the dispatcher reads them (a body that does not
// read throws).
inline Args args_of(std::string_view name, const nlohmann::json& body) {
  auto args = read_args(name, row(name).params, body, std::nullopt);
  if (!args.ok()) throw std::runtime_error(args.error_text());
  return std::move(args).value();
}

// What the runner gets for a call of the row: its subcommand, time limit, secrets, resend and
// fallback marks (with no values).
inline bridge::BackendCall runner_call(std::string_view name, const nlohmann::json& body) {
  const Args args = args_of(name, body);
  return backend_call(CallContext{row(name), args, "main", nullptr, nullptr}, {});
}

// A table case for a row's reply.
struct ReplyCase {
  const char* command;
  std::string reply;    // JSON text from the backend
  std::string outcome;  // what the page gets: the written record, or the error text
};

inline void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.command << " " << c.reply; }

// The case's reply read through its row: the written record, or the error text.
inline std::string read_through_row(const ReplyCase& c) {
  auto r = read_reply(row(c.command), nlohmann::json::parse(c.reply));
  return r ? r.written()->text : r.error_text();
}

// What the page gets for the case: its outcome, where the reply does not read and the row is a
// write never sent twice, led by the sentence that it may have been carried out.
inline std::string page_outcome(const ReplyCase& c) {
  if (!c.outcome.starts_with("Failed to parse ")) return c.outcome;
  return unreadable_answer(row(c.command), c.outcome);
}

}  // namespace shell::testing
