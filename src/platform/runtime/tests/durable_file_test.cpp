// The durable-file unit over a temporary folder: the removal of what a cut write left, the
// replacement's permission bits and the bounded reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/durable_file.hpp"
#include "scratch_folder.hpp"

namespace platform::durable {
namespace {

using test_support::names_in;
// A unix socket bound at `at` (the descriptor, to be closed by the caller; -1 when it cannot be made).
int bound_socket(const std::filesystem::path& at) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = at.string();
  if (fd < 0 || text.size() >= sizeof address.sun_path) return fd;
  std::copy(text.begin(), text.end(), address.sun_path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Folder : test_support::ScratchFolder {
  Folder() : ScratchFolder("velms-durable") {}
};

TEST(ReplaceFile, RemovesWhatCutWritesOfTheFileLeftButNotAWriterStillAtWork) {
  Folder f;
  const fs::path target = f.root / "records.json";
  std::ofstream(f.root / "records.json.0123abcd.tmp") << "cut";
  std::ofstream(f.root / "records.json.0123abcd.update") << "another suffix";
  std::ofstream(f.root / "records.json.xyz.tmp") << "not its name";
  std::ofstream(f.root / "other.json.0123abcd.tmp") << "another file's";
  // One still held by its writer (its lock taken as a writer takes it).
  const fs::path held = f.root / "records.json.feedbeef.tmp";
  std::ofstream(held) << "at work";
  const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_FALSE(replace_file(target, "[]"));
  ::close(fd);
  EXPECT_EQ(names_in(f.root), (std::set<std::string>{"records.json", "records.json.0123abcd.update", "records.json.xyz.tmp",
                                                  "other.json.0123abcd.tmp", "records.json.feedbeef.tmp"}));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[]");
}

TEST(ReplaceFile, KeepsTheTargetsModeOrSetsTheOneAsked) {
  Folder f;
  const fs::path target = f.root / "program";
  ReplaceOptions exe;
  exe.mode = 0755;
  exe.keep_mode = false;
  EXPECT_FALSE(replace_file(target, "v1", exe));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ::chmod(target.c_str(), 0600);
  EXPECT_FALSE(replace_file(target, "v2"));
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A target that is a folder: the rename fails, nothing is left beside it.
  fs::create_directories(f.root / "taken" / "inside");
  const auto failed = replace_file(f.root / "taken", "x");
  EXPECT_EQ(failed.step, "rename");
  EXPECT_EQ(names_in(f.root), (std::set<std::string>{"program", "taken"}));
}

TEST(ReadRegularFile, ReadsOnlyARegularFileWithinItsBoundAndNeverWaits) {
  Folder f;
  std::ofstream(f.root / "small") << "12345";
  std::ofstream(f.root / "large") << std::string(100, 'x');
  ASSERT_EQ(::mkfifo((f.root / "fifo").c_str(), 0600), 0);
  const int sock = bound_socket(f.root / "sock");
  ASSERT_GE(sock, 0);
  fs::create_directories(f.root / "folder");
  fs::create_symlink("small", f.root / "link");
  using Kind = ReadOutcome::Kind;
  struct Case {
    const char* name;
    bool follow;
    Kind kind;
    std::string why;
  };
  const Case cases[] = {
      {"small", true, Kind::read, "was read"},
      {"large", true, Kind::too_large, "is larger than 64 bytes"},
      {"fifo", true, Kind::not_regular, "is a FIFO, not a regular file"},
      {"sock", true, Kind::not_regular, "is a socket, not a regular file"},
      {"sock", false, Kind::not_regular, "is a socket, not a regular file"},
      {"folder", true, Kind::folder, "is a folder, not a file"},
      {"none", true, Kind::missing, "could not be read: No such file or directory"},
      {"link", true, Kind::read, "was read"},
      {"link", false, Kind::link, "is a link"},
  };
  for (const auto& c : cases) {
    const auto read = read_regular_file(f.root / c.name, 64, c.follow);
    EXPECT_EQ(read.kind, c.kind) << c.name;
    EXPECT_EQ(read.why(), c.why) << c.name;
    EXPECT_EQ(read.bytes, c.kind == Kind::read ? "12345" : "") << c.name;
  }
  ::close(sock);
}

// A file of the kernel's live state reports a size that says nothing of what a read gives: the
// whole read refuses it with what it is, never as one that changed (which no retry mends); the
// plain bounded read reads it as a stream.
TEST(ReadWholeRegularFile, RefusesAFileOfTheKernelsLiveStateSayingWhatItIs) {
  struct Case {
    fs::path file;
    std::string why;
  };
  std::vector<Case> cases = {{"/proc/self/status", "is a live file of the kernel (/proc), not a regular file of fixed size"}};
  if (fs::exists("/sys/kernel/mm/transparent_hugepage/enabled")) {
    cases.push_back({"/sys/kernel/mm/transparent_hugepage/enabled",
                     "is a live file of the kernel (/sys), not a regular file of fixed size"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    const auto whole = read_whole_regular_file(c.file, 1 << 20);
    EXPECT_EQ(whole.kind, ReadOutcome::Kind::live);
    EXPECT_EQ(whole.why(), c.why);
    EXPECT_EQ(whole.bytes, "");
    const auto streamed = read_regular_file(c.file, 1 << 20);
    EXPECT_EQ(streamed.kind, ReadOutcome::Kind::read);
    EXPECT_FALSE(streamed.bytes.empty());
  }
}

// A file that changes between its read and the check after it (the hook stands where a writer
// would race the read) is told as changed, never answered in part; one left as it was is read.
TEST(ReadWholeRegularFile, RefusesAFileThatChangedWhileItWasRead) {
  Folder f;
  const fs::path file = f.root / "records.json";
  using Kind = ReadOutcome::Kind;
  struct Case {
    const char* name;
    std::function<void()> change;  // run between the read and the check
    Kind kind;
  };
  const auto rewrite_in_place = [&] {
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "XYZ", 3, 0), 3);
    ::close(fd);
  };
  const Case cases[] = {
      {"left as it was", [] {}, Kind::read},
      {"grown", [&] { std::ofstream(file, std::ios::app) << "and more"; }, Kind::changed},
      {"shrunk", [&] { fs::resize_file(file, 4); }, Kind::changed},
      {"emptied", [&] { fs::resize_file(file, 0); }, Kind::changed},
      {"rewritten in place at its size", rewrite_in_place, Kind::changed},
      {"replaced by a rename", [&] {
         std::ofstream(f.root / "new.json") << "[1,2,3,4,5,6,7,8,9]";
         fs::rename(f.root / "new.json", file);
       }, Kind::changed},
      {"removed", [&] { fs::remove(file); }, Kind::changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file, std::ios::trunc) << "[1,2,3,4,5,6,7,8,9]";
    // Dated back, so that a write in the same tick of the file-system clock still moves its time.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    int calls = 0;
    const ReadHook previous = set_reread_hook_for_reads([&](const fs::path& read) {
      EXPECT_EQ(read, file);
      ++calls;
      c.change();
    });
    const auto read = read_whole_regular_file(file, 64);
    set_reread_hook_for_reads(previous);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(read.bytes, c.kind == Kind::read ? "[1,2,3,4,5,6,7,8,9]" : "");
    if (c.kind == Kind::changed) {
      EXPECT_EQ(read.why(), "changed while it was read: try again");
    }
  }
  // The plain bounded read does not look again.
  std::ofstream(file, std::ios::trunc) << "[1]";
  int calls = 0;
  const ReadHook previous = set_reread_hook_for_reads([&](const fs::path&) { ++calls; });
  EXPECT_EQ(read_regular_file(file, 64).kind, Kind::read);
  set_reread_hook_for_reads(previous);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace platform::durable
