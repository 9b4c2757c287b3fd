// The durable-file unit over a temporary folder: the folder lock across processes, the removal of
// what a cut write left, and the bounded reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lock_holders.hpp"
#include "platform/runtime/durable_file.hpp"

namespace platform::durable {
namespace {

struct Folder {
  Folder() {
    char tmpl[] = "/tmp/velms-durable-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    root = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The lock's state as another process finds it.
FolderLock::State in_another_process(const fs::path& folder) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(static_cast<int>(FolderLock::try_lock(folder).state()));
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) throw std::runtime_error("child");
  return static_cast<FolderLock::State>(WEXITSTATUS(status));
}

TEST(FolderLock, ExcludesOtherProcessesAndOtherHoldersUntilReleased) {
  Folder f;
  EXPECT_EQ(in_another_process(f.root), FolderLock::State::held);
  {
    const auto lock = FolderLock::try_lock(f.root);
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(in_another_process(f.root), FolderLock::State::busy);
    EXPECT_EQ(FolderLock::try_lock(f.root).state(), FolderLock::State::busy);
    EXPECT_EQ(FolderLock::lock_within(f.root, std::chrono::milliseconds(0)).state(), FolderLock::State::busy);
    EXPECT_EQ(names(f.root), std::set<std::string>{}) << "nothing is written into the folder";
  }
  EXPECT_EQ(in_another_process(f.root), FolderLock::State::held);
  const auto missing = FolderLock::try_lock(f.root / "none");
  EXPECT_EQ(missing.state(), FolderLock::State::failed);
  EXPECT_EQ(missing.error(), ENOENT);
}

using velms::testing::boot_id;
using velms::testing::LiveProcess;
using velms::testing::machine_id;
// A holder's record (with this machine's id unless `machine` names another, or is empty).
std::string record(pid_t pid, const std::string& start, const std::string& boot,
                   const std::string& machine = machine_id()) {
  return velms::testing::lock_record(pid, start, boot, machine);
}
std::string start_of(pid_t pid) { return velms::testing::process_start(pid); }

std::string lock_file_text(const fs::path& folder) {
  std::ifstream in(folder / kFolderLockFile);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where the file system has no flock (ENOLCK, a network file system without its lock service) the
// lock is a file created exclusively naming its holder (process id, start, boot): other processes
// and other holders here find it busy; it goes with its holder.
TEST(FolderLock, WithoutFlockALockFileNamingItsHolderExcludesTheOthersUntilReleased) {
  const auto previous = set_flock_for_folder_locks([](int, int) {
    errno = ENOLCK;
    return -1;
  });
  const std::string mine = record(::getpid(), start_of(::getpid()), boot_id());
  Folder f;
  {
    const auto lock = FolderLock::try_lock(f.root);
    ASSERT_TRUE(lock.held());
    EXPECT_TRUE(lock.by_file());
    EXPECT_EQ(lock_file_text(f.root), mine);
    EXPECT_EQ(in_another_process(f.root), FolderLock::State::busy);
    EXPECT_EQ(FolderLock::try_lock(f.root).state(), FolderLock::State::busy);
    EXPECT_EQ(names(f.root), std::set<std::string>{std::string(kFolderLockFile)});
  }
  EXPECT_EQ(names(f.root), std::set<std::string>{}) << "the file goes with its holder";
  EXPECT_EQ(in_another_process(f.root), FolderLock::State::held);
  set_flock_for_folder_locks(previous);
}

// A lock file left behind (its holder killed) keeps the folder only while its holder truly runs:
// one whose holder has ended, whose id now belongs to another process (pid 1 included) or that
// was written in another boot is taken over, as is garbage; one being written is busy for a while,
// and one of another machine is kept.
// The old form (the id alone) is kept only while a process of that id bears this program's name.
TEST(FolderLock, WithoutFlockALockFileIsTakenOverUnlessItsHolderTrulyRuns) {
  const auto previous = set_flock_for_folder_locks([](int, int) {
    errno = ENOLCK;
    return -1;
  });
  const std::string mine = record(::getpid(), start_of(::getpid()), boot_id());
  const std::string boot = boot_id();
  ASSERT_FALSE(boot.empty());
  const LiveProcess live;                    // a process of this program
  const LiveProcess other("other-program");  // a process of another
  const std::string live_start = start_of(live.pid());
  ASSERT_FALSE(live_start.empty());
  const std::string later = std::to_string(std::stoull(live_start) + 1);
  // A process that has ended (its id free now).
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string another_boot = boot == "00000000-0000-0000-0000-000000000000" ? "1" : "00000000-0000-0000-0000-000000000000";
  struct Case {
    const char* name;
    std::string text;
    int age_s;  // how long ago it was last written
    FolderLock::State state;
  };
  const Case cases[] = {
      {"its holder ended", record(ended, live_start, boot), 0, FolderLock::State::held},
      {"its id now another process's", record(live.pid(), later, boot), 0, FolderLock::State::held},
      {"its id now pid 1's", record(1, later, boot), 0, FolderLock::State::held},
      {"written in another boot", record(live.pid(), live_start, another_boot), 0, FolderLock::State::held},
      {"a holder that runs", record(live.pid(), live_start, boot), 0, FolderLock::State::busy},
      {"a holder that runs, this machine's id unknown to it", record(live.pid(), live_start, boot, ""), 0,
       FolderLock::State::busy},
      {"its holder gone, this machine's id unknown to it", record(ended, live_start, boot, ""), 0,
       FolderLock::State::held},
      {"a holder that runs, with a name of a later release", "pid=" + std::to_string(live.pid()) + " start=" +
                                                                 live_start + " boot=" + boot + " tag=x\n",
       0, FolderLock::State::busy},
      {"garbage", "x\n", 0, FolderLock::State::held},
      {"garbage, an empty machine", "pid=" + std::to_string(ended) + " machine=\n", 0, FolderLock::State::held},
      {"garbage, a holder's form", "pid=12ab start=3\n", 0, FolderLock::State::held},
      {"garbage, no process id", "start=3 boot=" + boot + "\n", 0, FolderLock::State::held},
      {"garbage, binary", std::string("\x01\x02\xff\n", 4), 0, FolderLock::State::held},
      {"being written", "", 0, FolderLock::State::busy},
      {"being written, cut before its line's end", "pid=" + std::to_string(live.pid()), 0, FolderLock::State::busy},
      {"never written, long ago", "", 60, FolderLock::State::held},
      {"cut before its line's end, long ago", "pid=" + std::to_string(live.pid()), 60, FolderLock::State::held},
      {"old form, its holder ended", std::to_string(ended) + "\n", 0, FolderLock::State::held},
      {"old form, pid 1", "1\n", 0, FolderLock::State::held},
      {"old form, its id another program's", std::to_string(other.pid()) + "\n", 0, FolderLock::State::held},
      {"old form, its id this process's own", std::to_string(::getpid()) + "\n", 0, FolderLock::State::held},
      {"old form, a process of this program", std::to_string(live.pid()) + "\n", 0, FolderLock::State::busy},
  };
  std::vector<Case> table(std::begin(cases), std::end(cases));
  // One of another machine, whose processes cannot be seen from here: held, whatever runs here.
  if (!machine_id().empty()) {
    table.push_back({"written on another machine", record(ended, live_start, another_boot, "0123456789abcdef"), 0,
                     FolderLock::State::busy});
  }
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    Folder f;
    std::ofstream(f.root / kFolderLockFile) << c.text;
    if (c.age_s > 0) {
      const struct timeval past[2] = {{::time(nullptr) - c.age_s, 0}, {::time(nullptr) - c.age_s, 0}};
      ASSERT_EQ(::utimes((f.root / kFolderLockFile).c_str(), past), 0);
    }
    {
      const auto lock = FolderLock::try_lock(f.root);
      EXPECT_EQ(lock.state(), c.state);
      EXPECT_EQ(lock_file_text(f.root), c.state == FolderLock::State::held ? mine : c.text);
      EXPECT_EQ(names(f.root), std::set<std::string>{std::string(kFolderLockFile)}) << "nothing else is left";
      // Another process judges it the same way.
      EXPECT_EQ(in_another_process(f.root), FolderLock::State::busy);
    }
    if (c.state == FolderLock::State::held) {
      EXPECT_EQ(names(f.root), std::set<std::string>{});
    }
  }
  set_flock_for_folder_locks(previous);
}

// What a lock file's writer left when a kill cut it short ("<lock file>.<pid>.new" and ".stale")
// goes with the next lock once no process of that id runs, or once it is a minute old (its id may
// be another process's by then); a fresh one of a process that runs stays.
TEST(FolderLock, WithoutFlockTheNextLockRemovesWhatACutLockFileLeft) {
  const auto previous = set_flock_for_folder_locks([](int, int) {
    errno = ENOLCK;
    return -1;
  });
  const LiveProcess live;
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string lock(kFolderLockFile);
  Folder f;
  const auto debris = [&](pid_t pid, const char* suffix) { return lock + "." + std::to_string(pid) + suffix; };
  for (const auto& name : {debris(ended, ".new"), debris(ended, ".stale"), debris(live.pid(), ".new"),
                           debris(live.pid(), ".stale"), debris(live.pid(), ".old")}) {
    std::ofstream(f.root / name) << "x\n";
  }
  const std::string aged = lock + "." + std::to_string(live.pid()) + ".stale";
  const struct timeval past[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  ASSERT_EQ(::utimes((f.root / aged).c_str(), past), 0);
  {
    const auto held = FolderLock::try_lock(f.root);
    ASSERT_TRUE(held.held());
    EXPECT_EQ(names(f.root), (std::set<std::string>{lock, debris(live.pid(), ".new"), debris(live.pid(), ".old")}));
  }
  set_flock_for_folder_locks(previous);
}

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
  EXPECT_EQ(names(f.root), (std::set<std::string>{"records.json", "records.json.0123abcd.update", "records.json.xyz.tmp",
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
  EXPECT_EQ(names(f.root), (std::set<std::string>{"program", "taken"}));
}

TEST(ReadRegularFile, ReadsOnlyARegularFileWithinItsBoundAndNeverWaits) {
  Folder f;
  std::ofstream(f.root / "small") << "12345";
  std::ofstream(f.root / "large") << std::string(100, 'x');
  ASSERT_EQ(::mkfifo((f.root / "fifo").c_str(), 0600), 0);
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
      {"fifo", true, Kind::not_regular, "is not a regular file"},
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
}

}  // namespace
}  // namespace platform::durable
