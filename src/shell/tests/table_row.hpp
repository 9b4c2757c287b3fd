#pragma once
// The program's command rows, as declared, looked up by name in tests.

#include <stdexcept>
#include <string>
#include <string_view>

#include "shell/dispatch/command_table.hpp"

namespace shell::testing {

inline const CommandSpec& row(std::string_view name) {
  static const CommandTable table = command_rows();
  for (const auto& s : table) {
    if (s.name == name) return s;
  }
  throw std::logic_error("no row " + std::string(name));
}

}  // namespace shell::testing
