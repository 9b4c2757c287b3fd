// velms_ts_gen [--check] <file>: writes the interface's command module to <file>, or with
// --check only compares it and fails when it is out of date.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include "dispatch/command_table.hpp"
#include "shell/commands/table.hpp"
#include "shell/typegen/ts_commands.hpp"

int main(int argc, char** argv) {
  try {
    const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
    if (!(argc == 2 || check)) {
      std::fprintf(stderr, "usage: velms_ts_gen [--check] <file>\n");
      return 2;
    }
    const std::string path = argv[argc - 1];
    const std::string text = shell::typegen::typescript_module(shell::command_rows());
    if (check) {
      if (auto problem = shell::typegen::check_module(path, text)) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 1;
      }
      return 0;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velms_ts_gen: %s\n", e.what());
    return 1;
  }
}
