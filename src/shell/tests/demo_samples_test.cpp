// The demo's scripted replies (tests/fake_backend/demo/samples.ts) against the program's table:
// every reply the demo's fake backend answers a command with reads as that command's row
// declares, and one handed on is of the type the interface is told, so the demo shows every
// screen with all it reads.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/commands/table.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json read_file(const fs::path& path) {
  std::ifstream in(path);
  return json::parse(in);
}

// The demo's files, written by its own writer (which needs node and the interface's TypeScript).
class DemoSamples : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = VELMS_SOURCE_DIR;
    if (!fs::exists(root / "ui" / "node_modules" / "typescript") || std::system("node --version >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "the demo's writer needs node and the interface's packages (npm ci in ui/)";
    }
    dir_ = fs::temp_directory_path() / ("velms-demo-samples-" + std::to_string(std::random_device{}()));
    const std::string command = "node '" + (root / "tests/fake_backend/demo/demo-data.mjs").string() + "' '" +
                                dir_.string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Every reply the demo scripts for a persistent command, by its backend name.
  std::vector<std::pair<std::string, json>> replies() const {
    std::vector<std::pair<std::string, json>> out;
    const json results = read_file(dir_ / "results.json");
    const json sequences = read_file(dir_ / "sequences.json");
    const json after = read_file(dir_ / "after.json");
    for (const auto& [sub, reply] : results.items()) out.emplace_back(sub, reply);
    for (const auto& [sub, list] : sequences.items()) {
      for (const auto& reply : list) out.emplace_back(sub, reply);
    }
    for (const auto& [trigger, taken_over] : after.items()) {
      for (const auto& [sub, reply] : taken_over.items()) out.emplace_back(sub, reply);
    }
    return out;
  }

  fs::path dir_;
};

TEST_F(DemoSamples, EveryScriptedReplyReadsAsItsRowDeclares) {
  const dispatch::CommandTable table = shell::build_command_table(shell::ShellSeams{.backend = std::make_shared<bridge::BackendLife>()});
  std::size_t checked = 0;
  for (const auto& [sub, reply] : replies()) {
    for (const auto& spec : table) {
      if (spec.subcommand != sub) continue;
      SCOPED_TRACE(std::string(spec.name) + ": " + reply.dump());
      if (spec.reply.declared_type) {
        EXPECT_EQ(spec.reply.declared_type(reply), std::nullopt);
        ++checked;
      } else if (spec.reply.read_record) {
        const auto read = spec.reply.read_record(reply);
        EXPECT_TRUE(read.ok()) << read.error_text();
        ++checked;
      }
    }
  }
  // The writer wrote replies the table's rows read (not files of other names).
  EXPECT_GT(checked, 0u);
}

}  // namespace
