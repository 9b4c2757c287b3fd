// The file write of the interface ended by a kill before each of its file-system calls: the next
// read finds the old content or the new one, never none and never a part.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/plugins/plugin_fs.hpp"

namespace {

namespace fs = std::filesystem;
using platform::FsPlugin;

struct Folder {
  Folder() {
    char tmpl[] = "/tmp/velms-fs-kill-XXXXXX";
    root = ::mkdtemp(tmpl);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

std::optional<std::string> read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

platform::PathScope scope_of(const fs::path& root) {
  return platform::PathScope(platform::ScopePatterns{{root.string(), root.string() + "/**"}, {}}, platform::PathVars{});
}

// Writes `contents` in a child killed before its call number `kill_at` (counting from 1); the
// names of the calls the child reached. The child's end: killed, or exit code 0 when the write
// was done before that call, 1 when it failed.
struct ChildEnd {
  bool killed = false;
  int code = -1;
};
ChildEnd write_in_child(const fs::path& target, const std::string& contents, int kill_at) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto scope = scope_of(target.parent_path());
    FsPlugin plugin(scope);
    int calls = 0;
    platform::set_fs_call_hook_for_writes([&](std::string_view) {
      if (++calls == kill_at) ::raise(SIGKILL);
    });
    const auto st = plugin.write_text_file(target.string(), contents);
    ::_exit(st.ok() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return {};
  if (WIFSIGNALED(status)) return {WTERMSIG(status) == SIGKILL, -1};
  return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The calls of one uninterrupted write, over a file or where there is none yet.
std::vector<std::string> calls_of_a_write(bool had_file, const std::string& contents) {
  Folder f;
  const fs::path target = f.root / "unfinished-broadcasts.json";
  if (had_file) std::ofstream(target) << "[]";
  std::vector<std::string> calls;
  auto previous = platform::set_fs_call_hook_for_writes([&](std::string_view c) { calls.emplace_back(c); });
  auto scope = scope_of(f.root);
  EXPECT_TRUE(FsPlugin(scope).write_text_file(target.string(), contents).ok());
  platform::set_fs_call_hook_for_writes(previous);
  return calls;
}

TEST(FsWriteKilled, TheNextReadFindsTheOldOrTheNewContentNeverNone) {
  const std::string old_records = R"([{"kind":"mint","txid":"aa"}])";
  // Large enough that the content may go out in more than one piece.
  const std::string new_records = R"([{"kind":"mint","txid":"aa"},{"kind":"transfer","txid":")" + std::string(200000, 'b') + R"("}])";
  for (const bool had_file : {true, false}) {
    const auto calls = calls_of_a_write(had_file, new_records);
    for (const char* call : {"resolve", "open", "write", "fsync", "close", "rename", "fsync folder"}) {
      EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
    }
    const auto rename_at = std::find(calls.begin(), calls.end(), "rename") - calls.begin() + 1;
    for (int at = 1; at <= static_cast<int>(calls.size()) + 1; ++at) {
      SCOPED_TRACE(testing::Message() << (had_file ? "over a file" : "no file yet") << ", killed before call " << at << " ("
                                      << (at <= static_cast<int>(calls.size()) ? calls[at - 1] : "none: the write ends") << ")");
      Folder f;
      const fs::path target = f.root / "unfinished-broadcasts.json";
      if (had_file) std::ofstream(target) << old_records;
      const ChildEnd end = write_in_child(target, new_records, at);
      if (at <= static_cast<int>(calls.size())) {
        ASSERT_TRUE(end.killed);
      } else {
        ASSERT_EQ(end.code, 0);  // past the last call: the write is done
      }
      const auto found = read(target);
      if (had_file) {
        ASSERT_TRUE(found.has_value());
        EXPECT_TRUE(*found == old_records || *found == new_records) << found->substr(0, 80);
      } else if (found) {
        EXPECT_EQ(*found, new_records);
      }
      // Once the rename was made the new content is the one that is read.
      if (at > rename_at) {
        EXPECT_EQ(found.value_or(""), new_records);
      }
      // A later write after the kill still works and replaces what is there.
      auto later = scope_of(f.root);
      ASSERT_TRUE(FsPlugin(later).write_text_file(target.string(), "[]").ok());
      EXPECT_EQ(read(target).value_or("none"), "[]");
      // And what the cut write left beside the file went with it.
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(f.root)) names.push_back(e.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"unfinished-broadcasts.json"});
    }
  }
}

TEST(FsWriteKilled, AFailedWriteKeepsTheOldContentAndLeavesNoTemporaryFile) {
  Folder f;
  const fs::path target = f.root / "records.json";
  { std::ofstream(target) << "old"; }
  // The rename fails: its target is a folder now... as it would with a full disk, the write fails.
  const fs::path folder_target = f.root / "taken";
  fs::create_directories(folder_target / "inside");
  auto scope = scope_of(f.root);
  EXPECT_FALSE(FsPlugin(scope).write_text_file(folder_target.string(), "new").ok());
  EXPECT_EQ(read(target).value_or(""), "old");
  for (const auto& e : fs::directory_iterator(f.root)) EXPECT_EQ(e.path().extension(), e.path() == folder_target ? "" : ".json") << e.path();
}

}  // namespace
