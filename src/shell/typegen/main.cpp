// velms_ts_gen [--check] <commands.ts> [<readers.ts>]: writes the interface's command module (and
// the records' shapes beside it), or with --check only compares them and fails when one is out of
// date.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dispatch/command_table.hpp"
#include "shell/commands/rows.hpp"
#include "shell/commands/table.hpp"
#include "shell/typegen/ts_commands.hpp"

int main(int argc, char** argv) {
  try {
    const bool check = argc >= 2 && std::string_view(argv[1]) == "--check";
    // Index of the first path. For `--check a.ts b.ts` argc is 4 and first is 2, which leaves 2
    // files.
    const int first = check ? 2 : 1;
    const int files = argc - first;
    if (files < 1 || files > 2) {
      std::fprintf(stderr, "usage: velms_ts_gen [--check] <commands.ts> [<readers.ts>]\n");
      // Wrong usage ends with 2, while an outdated module or a failure ends with 1.
      return 2;
    }
    const auto& table = shell::command_rows();
    const auto events = shell::own_events();
    // Both texts are generated before a file is opened, so a generator that throws leaves the
    // files on disk untouched.
    std::vector<std::pair<std::string, std::string>> outputs{{argv[first], shell::typegen::typescript_module(table, events)}};
    if (files == 2) outputs.emplace_back(argv[first + 1], shell::typegen::typescript_readers(table, events));
    int status = 0;
    for (const auto& [path, text] : outputs) {
      if (check) {
        if (auto problem = shell::typegen::check_module(path, text)) {
          std::fprintf(stderr, "%s\n", problem->c_str());
          // Goes on after a mismatch, so that one run reports both files.
          status = 1;
        }
        continue;
      }
      // Binary, because check_module compares the file byte for byte.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
      // Closed before the test below, since buffered text may fail to reach the disk only at this
      // point.
      out.close();
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velms_ts_gen: %s\n", e.what());
    return 1;
  }
}
