#pragma once
// The program's command rows, as declared, looked up by name in tests.

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/commands/table.hpp"
#include "shell/dispatch/backend_call.hpp"
#include "shell/dispatch/command_table.hpp"

namespace shell::testing {

inline const CommandSpec& row(std::string_view name) {
  static const CommandTable table = command_rows();
  for (const auto& s : table) {
    if (s.name == name) return s;
  }
  throw std::logic_error("no row " + std::string(name));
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

}  // namespace shell::testing
