// The folder lock over a temporary folder: flock across processes and holders, and, where the file
// system has no flock, the lock file: who keeps it, what is taken over, what a kill left, and many
// processes racing over it with holders killed and takeovers slowed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lock_holders.hpp"
#include "pid_namespace.hpp"
#include "run_watch.hpp"
#include "scratch_folder.hpp"
#include "platform/runtime/durable_file.hpp"
#include "platform/runtime/folder_lock.hpp"
#include "platform/runtime/run_presence.hpp"

namespace platform::durable {
namespace {

using test_support::names_in;
struct LockFolder : test_support::ScratchFolder {
  LockFolder() : ScratchFolder("velms-folder-lock") {}
};

// The lock's state as another process finds it.
FolderLock::State in_another_process(const fs::path& folder) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(static_cast<int>(FolderLock::try_lock(folder).state()));
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) throw std::runtime_error("child");
  return static_cast<FolderLock::State>(WEXITSTATUS(status));
}

TEST(FolderLock, ExcludesOtherProcessesAndOtherHoldersUntilReleased) {
  LockFolder f;
  EXPECT_EQ(in_another_process(f.root), FolderLock::State::held);
  {
    const auto lock = FolderLock::try_lock(f.root);
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(in_another_process(f.root), FolderLock::State::busy);
    EXPECT_EQ(FolderLock::try_lock(f.root).state(), FolderLock::State::busy);
    EXPECT_EQ(FolderLock::lock_within(f.root, std::chrono::milliseconds(0)).state(), FolderLock::State::busy);
    EXPECT_EQ(names_in(f.root), std::set<std::string>{}) << "nothing is written into the folder";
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
// Dates the file `seconds` ago (ahead, when negative).
void age_file(const fs::path& file, int seconds) {
  const struct timeval past[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
  ASSERT_EQ(::utimes(file.c_str(), past), 0);
}

// This process's line in a lock file it holds (without its moment): its run, holding the file by flock.
std::string my_line() { return run_items(this_run()) + " flock=1\n"; }

// The names in the folder but the claims of holders by file ("<lock file>.<pid>.<n>.held"), of which
// a folder held by file has exactly one.
std::set<std::string> names_but_claim(const fs::path& folder) {
  std::set<std::string> names, claims;
  for (const auto& name : names_in(folder)) {
    (name.starts_with(std::string(kFolderLockFile) + ".") && name.ends_with(".held") ? claims : names).insert(name);
  }
  EXPECT_EQ(claims.size(), 1u) << "one claim beside the lock file";
  return names;
}

// The lock file's line, without the moment its holder wrote (" since=<seconds>").
std::string lock_file_text(const fs::path& folder) {
  std::ifstream in(folder / kFolderLockFile);
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (const auto at = text.find(" since="); at != std::string::npos && text.ends_with("\n")) text.erase(at, text.size() - 1 - at);
  return text;
}

// Where the file system has no flock (ENOLCK, a network file system without its lock service) the
// lock is a file created exclusively naming its holder (process id, start, boot): other processes
// and other holders here find it busy; it goes with its holder.
TEST(FolderLock, WithoutFlockALockFileNamingItsHolderExcludesTheOthersUntilReleased) {
  const auto previous = set_flock_for_folder_locks([](int, int) {
    errno = ENOLCK;
    return -1;
  });
  const std::string mine = my_line();
  LockFolder f;
  {
    const auto lock = FolderLock::try_lock(f.root);
    ASSERT_TRUE(lock.held());
    EXPECT_TRUE(lock.by_file());
    EXPECT_EQ(lock_file_text(f.root), mine);
    EXPECT_EQ(in_another_process(f.root), FolderLock::State::busy);
    EXPECT_EQ(FolderLock::try_lock(f.root).state(), FolderLock::State::busy);
    EXPECT_EQ(names_but_claim(f.root), std::set<std::string>{std::string(kFolderLockFile)});
    // Only its user may open it: no other user's flock on it can keep the folder busy.
    struct stat st {};
    ASSERT_EQ(::stat((f.root / kFolderLockFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_EQ(names_in(f.root), std::set<std::string>{}) << "the file goes with its holder";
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
  const std::string mine = my_line();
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
  // One of another machine, whose processes cannot be seen from here: kept while its holder
  // renews it, whatever runs here; taken over once it has not been renewed for the bound.
  if (!machine_id().empty()) {
    const std::string elsewhere = record(ended, live_start, another_boot, "0123456789abcdef");
    table.push_back({"written on another machine", elsewhere, 0, FolderLock::State::busy});
    table.push_back({"written on another machine, renewed within the bound", elsewhere, 3000, FolderLock::State::busy});
    // Its date alone never ends it: only the judge's own watch of it, unrenewed for the bound.
    table.push_back({"written on another machine, dated longer ago", elsewhere, 3700, FolderLock::State::busy});
    table.push_back({"written on another machine, watched unrenewed for longer", elsewhere, 3700, FolderLock::State::held});
  }
  velms::testing::RunWatchClock watch;
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    LockFolder f;
    std::ofstream(f.root / kFolderLockFile) << c.text;
    if (c.age_s > 0) {
      const struct timeval past[2] = {{::time(nullptr) - c.age_s, 0}, {::time(nullptr) - c.age_s, 0}};
      ASSERT_EQ(::utimes((f.root / kFolderLockFile).c_str(), past), 0);
    }
    if (std::string_view(c.name).find("watched") != std::string_view::npos) {
      EXPECT_EQ(FolderLock::try_lock(f.root).state(), FolderLock::State::busy) << "at the judge's first look";
      watch.advance(kOtherMachineBound + std::chrono::seconds(1));
    }
    {
      const auto lock = FolderLock::try_lock(f.root);
      EXPECT_EQ(lock.state(), c.state);
      EXPECT_EQ(lock_file_text(f.root), c.state == FolderLock::State::held ? mine : c.text);
      if (c.state == FolderLock::State::held) {
        EXPECT_EQ(names_but_claim(f.root), std::set<std::string>{std::string(kFolderLockFile)}) << "nothing else is left";
      } else {
        EXPECT_EQ(names_in(f.root), std::set<std::string>{std::string(kFolderLockFile)}) << "nothing else is left";
      }
      // Another process judges it the same way.
      EXPECT_EQ(in_another_process(f.root), FolderLock::State::busy);
    }
    if (c.state == FolderLock::State::held) {
      EXPECT_EQ(names_in(f.root), std::set<std::string>{});
    }
  }
  set_flock_for_folder_locks(previous);
}

// The flock on a holder's own files (its lock file, what it writes before linking it) fails while
// the object lives, as on a file system without locks.
class NoRunFlock {
 public:
  NoRunFlock()
      : previous_(set_flock_for_runs([](int, int) {
          errno = ENOLCK;
          return -1;
        })) {}
  ~NoRunFlock() { set_flock_for_runs(previous_); }
  NoRunFlock(const NoRunFlock&) = delete;
  NoRunFlock& operator=(const NoRunFlock&) = delete;

 private:
  RunFlockFn previous_;
};

// What a lock file's writer left when a kill cut it short ("<lock file>.<pid>[.<n>].new" and
// ".stale") goes with the next lock once its writer is gone: one its writer holds by flock is at
// work, whatever its id reads here (a writer in another pid namespace), one it wrote and let go of
// is not; where there is no flock, the id tells nothing for sure, and it goes once a minute old.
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
  const auto debris = [&](pid_t pid, const char* suffix) { return lock + "." + std::to_string(pid) + suffix; };
  for (const bool flock : {true, false}) {
    SCOPED_TRACE(flock ? "with flock" : "without flock");
    std::optional<NoRunFlock> no_run_flock;
    if (!flock) no_run_flock.emplace();
    LockFolder f;
    for (const auto& name : {debris(ended, ".new"), debris(ended, ".stale"), debris(live.pid(), ".new"),
                             debris(live.pid(), ".stale"), debris(live.pid(), ".old"), debris(ended, ".7.new")}) {
      std::ofstream(f.root / name) << "x\n";
    }
    age_file(f.root / debris(live.pid(), ".stale"), 120);
    // Held by their writers (this test): the one of a process that runs, and one whose id here is an
    // ended process's.
    std::vector<int> held;
    for (const auto& name : {debris(live.pid(), ".new"), debris(ended, ".7.new")}) {
      held.push_back(::open((f.root / name).c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
    }
    {
      const auto lock_held = FolderLock::try_lock(f.root);
      ASSERT_TRUE(lock_held.held());
      if (flock) {
        EXPECT_EQ(names_but_claim(f.root), (std::set<std::string>{lock, debris(live.pid(), ".new"), debris(ended, ".7.new"),
                                                           debris(live.pid(), ".old")}));
      } else {
        // The ids in the names tell nothing for sure (a writer in another pid namespace): a minute.
        EXPECT_EQ(names_but_claim(f.root), (std::set<std::string>{lock, debris(ended, ".new"), debris(ended, ".stale"),
                                                           debris(live.pid(), ".new"), debris(live.pid(), ".old"),
                                                           debris(ended, ".7.new")}));
      }
    }
    for (const int fd : held) ::close(fd);
  }
  set_flock_for_folder_locks(previous);
}

// The lock files seen without flock while the object lives (in forked children too).
class WithoutFlock {
 public:
  WithoutFlock()
      : previous_(set_flock_for_folder_locks([](int, int) {
          errno = ENOLCK;
          return -1;
        })) {}
  ~WithoutFlock() { set_flock_for_folder_locks(previous_); }
  WithoutFlock(const WithoutFlock&) = delete;
  WithoutFlock& operator=(const WithoutFlock&) = delete;

 private:
  FlockFn previous_;
};

// A lock file of another machine says since when that machine holds the folder: the moment its
// holder wrote, else (an earlier release's line) the file's last renewal.
TEST(FolderLock, ALockOfAnotherMachineSaysSinceWhen) {
  if (machine_id().empty()) GTEST_SKIP() << "this machine has no id";
  const WithoutFlock no_flock;
  struct Case {
    const char* name;
    std::string since;  // the line's " since=<seconds>", or none
    std::time_t expected;
  };
  const std::time_t written = ::time(nullptr) - 7000;
  const Case cases[] = {
      {"the moment it names", " since=" + std::to_string(written), written},
      {"no moment named: its last renewal", "", ::time(nullptr) - 1200},
      // Told as "since an unknown moment", not as the first minute of 1970.
      {"a moment of 0", " since=0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockFolder f;
    std::string text = record(4242, "77", "another-boot", "0123456789abcdef");
    text.insert(text.size() - 1, c.since);
    std::ofstream(f.root / kFolderLockFile) << text;
    age_file(f.root / kFolderLockFile, 1200);
    const auto lock = FolderLock::try_lock(f.root);
    EXPECT_EQ(lock.state(), FolderLock::State::busy);
    ASSERT_TRUE(lock.other_machine_since().has_value());
    EXPECT_NEAR(static_cast<double>(*lock.other_machine_since()), static_cast<double>(c.expected), 2.0);
    EXPECT_EQ(lock_moment_text(0), "an unknown moment") << "not the first minute of 1970";
  }
  // A holder here that runs says nothing of another machine.
  LockFolder f;
  const auto mine = FolderLock::try_lock(f.root);
  ASSERT_TRUE(mine.held());
  EXPECT_FALSE(FolderLock::try_lock(f.root).other_machine_since().has_value());
}

// What kind of thing is at a name, and whose: "fifo 65534", "link 0", ...
std::string kind_at(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "none";
  const char* kind = S_ISREG(st.st_mode) ? "file" : S_ISDIR(st.st_mode) ? "folder" : S_ISLNK(st.st_mode) ? "link" : S_ISFIFO(st.st_mode) ? "fifo" : "other";
  return std::string(kind) + " " + std::to_string(st.st_uid);
}

// Something named like one of the lock's files, planted in the folder.
struct Planted {
  std::string name;
  std::string kind;  // fifo, link, folder, file
  bool others = false;  // owned by another user (nobody)
};
void plant(const fs::path& folder, const Planted& p, const std::string& text) {
  const fs::path at = folder / p.name;
  if (p.kind == "fifo") {
    ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
  }
  if (p.kind == "link") fs::create_symlink(folder / "victim", at);
  if (p.kind == "folder") fs::create_directory(at);
  if (p.kind == "file") std::ofstream(at) << text;
  if (p.others) {
    ASSERT_EQ(::lchown(at.c_str(), 65534, 65534), 0);
  }
  const struct timeval past[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
  ASSERT_EQ(::lutimes(at.c_str(), past), 0);
}

// The lock's clean-up, in a folder every user may write (1777), removes only this user's regular
// files: a FIFO, a link, a folder named like its debris or markers, or another user's file of those
// names is left as it is (and the lock is taken all the same). A lock file that is none of this
// user's regular files is left as it is too, and the lock is refused (it is not this user's to take).
TEST(FolderLock, WithoutFlockTheCleanUpTouchesOnlyThisUsersRegularFiles) {
  const WithoutFlock no_flock;
  const bool root = ::geteuid() == 0;
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string lock(kFolderLockFile);
  const std::string dead = lock + "." + std::to_string(ended);
  const std::string gone_holder = record(ended, "1", boot_id());
  std::vector<Planted> planted = {
      {dead + ".new", "fifo"},
      {dead + ".1.aside", "link"},
      {dead + ".2.stale", "folder"},
      {lock + ".gone.0123456789abcdef", "folder"},
      {lock + ".gone.1111111111111111", "fifo"},
      {lock + ".gone.2222222222222222", "link"},
  };
  if (root) {
    planted.push_back({dead + ".3.new", "file", true});
    planted.push_back({lock + ".gone.3333333333333333", "file", true});
  }
  {
    LockFolder f;
    fs::permissions(f.root, static_cast<fs::perms>(01777));
    std::ofstream(f.root / "victim") << "another user's file\n";
    std::set<std::string> names{"victim"};
    std::map<std::string, std::string> kinds;
    for (const Planted& p : planted) {
      plant(f.root, p, gone_holder);
      names.insert(p.name);
      kinds[p.name] = kind_at(f.root / p.name);
    }
    {
      const auto held = FolderLock::try_lock(f.root);
      ASSERT_TRUE(held.held());
    }
    EXPECT_EQ(names_in(f.root), names) << "nothing removed, no aside left";
    for (const Planted& p : planted) EXPECT_EQ(kind_at(f.root / p.name), kinds[p.name]) << p.name;
  }
  if (!root) std::cout << "[  NOTE    ] not root: another user's files are not planted (no chown)\n";
  // The lock file's own name taken by something that is not this user's regular file.
  std::vector<Planted> in_place = {{lock, "fifo"}, {lock, "link"}, {lock, "folder"}};
  if (root) in_place.push_back({lock, "file", true});
  for (const Planted& p : in_place) {
    SCOPED_TRACE(p.kind + (p.others ? " of another user" : ""));
    LockFolder f;
    fs::permissions(f.root, static_cast<fs::perms>(01777));
    std::ofstream(f.root / "victim") << "another user's file\n";
    plant(f.root, p, gone_holder);
    const std::string kind = kind_at(f.root / lock);
    const auto refused = FolderLock::try_lock(f.root);
    EXPECT_EQ(refused.state(), FolderLock::State::failed);
    EXPECT_EQ(refused.error(), EPERM);
    EXPECT_EQ(kind_at(f.root / lock), kind);
    EXPECT_EQ(names_in(f.root), (std::set<std::string>{lock, "victim"})) << "no marker, no aside left";
  }
}

// Where the folder has no flock, the lock file of a holder that runs, replaced by an unheld copy of
// its line (a copy names another inode than its own) or deleted, leaves the folder that holder's:
// no second holder gets in (the holder's claim beside the lock file names it). Once the holder has
// ended, the folder is taken over, and what it left goes.
TEST(FolderLock, WithoutFlockAHoldersLockFileReplacedByACopyKeepsTheFolderItsHolders) {
  const WithoutFlock no_flock;
  for (const bool run_flock : {true, false}) for (const bool deleted : {false, true}) {
    SCOPED_TRACE(testing::Message() << (run_flock ? "its own file held by flock, " : "no flock at all, ")
                                    << (deleted ? "the lock file deleted" : "the lock file replaced by a copy"));
    std::optional<NoRunFlock> no_run_flock;
    if (!run_flock) no_run_flock.emplace();
    LockFolder f;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
      ::close(ready[0]);
      const auto lock = FolderLock::try_lock(f.root);
      const char held = lock.held() && lock.by_file() ? 'y' : 'n';
      (void)!::write(ready[1], &held, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(held, 'y');
    const fs::path file = f.root / kFolderLockFile;
    std::ifstream in(file);
    const std::string line(std::istreambuf_iterator<char>(in), {});
    ASSERT_NE(line.find(" ino="), std::string::npos) << line;
    if (deleted) {
      fs::remove(file);
    } else {
      std::ofstream(f.root / "copy") << line;
      fs::rename(f.root / "copy", file);
    }
    EXPECT_EQ(FolderLock::try_lock(f.root).state(), FolderLock::State::busy) << "its holder still runs";
    EXPECT_EQ(in_another_process(f.root), FolderLock::State::busy);
    EXPECT_EQ(FolderLock::lock_within(f.root, std::chrono::milliseconds(100)).state(), FolderLock::State::busy);
    ::kill(holder, SIGKILL);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    {
      const auto taken = FolderLock::try_lock(f.root);
      EXPECT_TRUE(taken.held()) << "its holder has ended";
      EXPECT_EQ(names_but_claim(f.root), std::set<std::string>{std::string(kFolderLockFile)}) << "the ended holder's claim went";
    }
    EXPECT_EQ(names_in(f.root), std::set<std::string>{});
  }
}

// A lock file dated in the future is judged by its renewal as any other. One being written goes by
// its age; another machine's is never ended by its date, however far ahead or behind (a clock
// stepped, two machines apart): only once the judge has itself watched it unrenewed for the bound.
TEST(FolderLock, WithoutFlockALockFileDatedInTheFutureIsJudgedByItsRenewal) {
  const WithoutFlock no_flock;
  velms::testing::RunWatchClock watch;
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  struct Case {
    const char* name;
    std::string text;
    int ahead_s;
    FolderLock::State state;
    // Once the judge has watched it unrenewed for the bound.
    FolderLock::State watched;
  };
  std::vector<Case> cases = {
      {"being written, dated a minute ahead", "", 60, FolderLock::State::held, FolderLock::State::held},
      {"being written, dated a year ahead", "", 365 * 86400, FolderLock::State::held, FolderLock::State::held},
  };
  if (!machine_id().empty()) {
    const std::string elsewhere = record(ended, "1", "another-boot", "0123456789abcdef");
    cases.push_back({"another machine's, dated ten minutes ahead", elsewhere, 600, FolderLock::State::busy, FolderLock::State::held});
    cases.push_back({"another machine's, dated two hours ahead", elsewhere, 7200, FolderLock::State::busy, FolderLock::State::held});
    cases.push_back({"another machine's, dated two hours behind", elsewhere, -7200, FolderLock::State::busy, FolderLock::State::held});
    cases.push_back({"another machine's, dated in 2100", elsewhere, static_cast<int>(4102444800 - ::time(nullptr)),
                     FolderLock::State::busy, FolderLock::State::held});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockFolder f;
    std::ofstream(f.root / kFolderLockFile) << c.text;
    age_file(f.root / kFolderLockFile, -c.ahead_s);
    EXPECT_EQ(FolderLock::try_lock(f.root).state(), c.state);
    if (c.state == FolderLock::State::held) continue;
    watch.advance(kOtherMachineBound - std::chrono::seconds(60));
    EXPECT_EQ(FolderLock::try_lock(f.root).state(), c.state) << "watched for less than the bound";
    watch.advance(std::chrono::seconds(61));
    EXPECT_EQ(FolderLock::try_lock(f.root).state(), c.watched);
  }
}

// A holder by file renews its lock file, so that another machine never finds it past the bound:
// renew() at once, and its renewer on its own every interval.
TEST(FolderLock, AHolderByFileRenewsItsLockFile) {
  const WithoutFlock no_flock;
  const auto previous = set_renew_interval(std::chrono::milliseconds(20));
  LockFolder f;
  const fs::path file = f.root / kFolderLockFile;
  auto mtime = [&] {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_mtime : 0;
  };
  {
    const auto lock = FolderLock::try_lock(f.root);
    ASSERT_TRUE(lock.held());
    age_file(file, 3000);
    EXPECT_TRUE(lock.renew());
    EXPECT_GT(mtime(), ::time(nullptr) - 60);
    age_file(file, 3000);
    // A generous bound, polled: the renewer runs every 20 ms.
    for (int i = 0; i < 1000 && mtime() < ::time(nullptr) - 60; ++i) ::usleep(10000);
    EXPECT_GT(mtime(), ::time(nullptr) - 60) << "renewed by its renewer";
    EXPECT_EQ(in_another_process(f.root), FolderLock::State::busy);
  }
  EXPECT_FALSE(present(file));
  set_renew_interval(previous);
}

// Many processes race for the folder over lock files of every kind, with holders killed holding
// it, takers killed part-way and the takeover's rename slowed: never do two hold it at once. Each
// racer, once it holds the lock, looks at every other racer's flag (set while it holds, cleared
// before it lets go): a flag of a racer that still runs (not killed, not a zombie, its id not
// given to another process since: its start is the racer's) is a breach.
struct Shared {
  static constexpr int kRacers = 10;
  std::atomic<int> holding[kRacers];
  std::atomic<pid_t> pids[kRacers];
  std::atomic<unsigned long long> starts[kRacers];
  // With racers in pid namespaces of their own, whose ids and starts cannot be compared: each holds
  // an flock on "<oracle folder>/<slot>.<generation>" from its start (the first file it opens, so
  // the first a kill lets go), and one that still runs is one whose file is held.
  std::atomic<int> generation[kRacers];
  std::atomic<int> breaches;
  std::atomic<int> holds;
  std::atomic<int> errors;  // racers that ended by an exception
  std::atomic<int> failures;  // locks found failed
};

// /proc/<pid>/stat read by plain calls (a stream throws when the process ends while it reads):
// the state letter and the start (field 22); none when it cannot be read.
struct Seen {
  char state = 0;
  unsigned long long start = 0;
};
Seen see(pid_t pid) {
  Seen out;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buffer[1024];
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return out;
  const std::string stat(buffer, static_cast<std::size_t>(n));
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return out;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int at = 3; at <= 22 && fields >> field; ++at) {
    if (at == 3) out.state = field.empty() ? 0 : field[0];
  }
  if (!field.empty() && field.find_first_not_of("0123456789") == std::string::npos) out.start = std::stoull(field);
  return out;
}

bool runs_still(pid_t pid, unsigned long long start) {
  const Seen seen = see(pid);
  return seen.state != 0 && seen.state != 'Z' && seen.state != 'X' && start != 0 && seen.start == start;
}

fs::path oracle_file(const fs::path& oracle, int slot, int generation) {
  return oracle / (std::to_string(slot) + "." + std::to_string(generation));
}

bool oracle_runs(const fs::path& oracle, int slot, int generation) {
  const int fd = ::open(oracle_file(oracle, slot, generation).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool runs = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return runs;
}

// `oracle`: empty, racers of this pid namespace told by their ids and starts.
[[noreturn]] void race(Shared& s, int me, const fs::path& folder, unsigned seed, std::chrono::steady_clock::time_point until,
                       const fs::path& oracle = {}) {
  if (!oracle.empty()) {
    const int fd = ::open(oracle_file(oracle, me, s.generation[me]).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(4);
  }
  unsigned r = seed;
  auto next = [&r] {
    r = r * 1103515245u + 12345u;
    return (r >> 16) & 0x7fff;
  };
  // Some racers slow the takeover's rename, some are killed at one of its steps.
  const bool slow = me % 3 == 0;
  const bool mortal = me % 3 == 1;
  s.starts[me] = see(::getpid()).start;
  set_takeover_hook([&](std::string_view step, const fs::path&) {
    if (slow && step == "rename") ::usleep(3000);
    if (mortal && next() % 40 == 0) ::raise(SIGKILL);
  });
  // Never back into the test's body in this child (its objects are the parent's).
  try {
    for (int tries = 0; tries < 400 && std::chrono::steady_clock::now() < until; ++tries) {
      auto lock = FolderLock::try_lock(folder);
      // Busy, or held: a racer never finds the lock failed (a file swept from under its writer).
      if (lock.state() == FolderLock::State::failed) ++s.failures;
      if (!lock.held()) {
        ::usleep(500 + next() % 1500);
        continue;
      }
      s.holding[me] = 1;
      for (int k = 0; k < Shared::kRacers; ++k) {
        if (k == me || !s.holding[k]) continue;
        const pid_t pid = s.pids[k];
        const unsigned long long start = s.starts[k];
        const int generation = s.generation[k];
        const auto runs = [&] { return oracle.empty() ? runs_still(pid, start) : oracle_runs(oracle, k, generation); };
        if (!runs()) continue;
        // A racer killed holding it lets go of its files in no set order: its lock may be free
        // before it has ended. It held alongside only if it lets go of its flag while it still runs.
        for (int i = 0;; ++i) {
          if (!runs()) break;
          // (Its flag cleared for a racer in its place is one whose flock was gone first.)
          if (!s.holding[k] || i == 20000) {
            if (runs()) ++s.breaches;
            break;
          }
          ::usleep(50);
        }
      }
      ++s.holds;
      ::usleep(200 + next() % 800);
      // Killed holding it: its lock file is left behind.
      if (next() % 12 == 0) ::raise(SIGKILL);
      s.holding[me] = 0;
    }
  } catch (...) {
    ++s.errors;
    ::_exit(3);
  }
  ::_exit(0);
}

// One round of racers over `folder` for 1.5 s; with `namespaces`, every other racer is pid 1 of a
// pid namespace of its own (and the racers are told by the oracle's files). What they did and left.
struct Round {
  int spawned = 0;
};
Round race_round(Shared* s, const fs::path& folder, unsigned& seed, bool namespaces, const fs::path& oracle) {
  s->breaches = 0;
  s->holds = 0;
  s->errors = 0;
  s->failures = 0;
  Round round;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  auto spawn = [&](int slot) {
    s->holding[slot] = 0;
    s->starts[slot] = 0;
    ++s->generation[slot];
    const unsigned racer_seed = seed++ * 2654435761u;
    const fs::path told = namespaces ? oracle : fs::path();
    const auto body = [&] { race(*s, slot, folder, racer_seed, until, told); };
    const pid_t pid = namespaces && slot % 2 == 1 ? velms::testing::fork_in_own_pid_namespace(body) : ::fork();
    if (pid == 0) body();
    s->pids[slot] = pid;
    ++round.spawned;
  };
  for (int i = 0; i < Shared::kRacers; ++i) spawn(i);
  // A killed racer is replaced by a new one until the round's end (bounded in count as well).
  int left = Shared::kRacers;
  while (left > 0) {
    int status = 0;
    const pid_t done = ::waitpid(-1, &status, 0);
    if (done < 0) break;
    int slot = -1;
    for (int i = 0; i < Shared::kRacers; ++i) {
      if (s->pids[i] == done) slot = i;
    }
    if (slot < 0) continue;
    // One in a namespace of its own is waited for by the process that made it, which ends with 137.
    const bool killed = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
    if (killed && std::chrono::steady_clock::now() < until && round.spawned < 400) {
      spawn(slot);
    } else {
      s->holding[slot] = 0;
      if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 128 + SIGKILL) ++s->errors;
      --left;
    }
  }
  return round;
}

std::string left_in(const fs::path& folder) {
  std::string out;
  for (const auto& name : names_in(folder)) out += name + " ";
  return out;
}

TEST(FolderLock, WithoutFlockManyRacersNeverHoldItTogether) {
  const WithoutFlock no_flock;
  void* mem = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto* s = new (mem) Shared{};
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const LiveProcess live;
  const std::string boot = boot_id();
  struct Case {
    const char* name;
    std::string text;  // what the lock file holds when the racers begin
    int age_s;
    bool anyone_holds;
  };
  std::vector<Case> cases = {
      {"a holder that was killed", record(ended, "1", boot), 0, true},
      {"garbage", "x\n", 0, true},
      {"a holder that runs", record(live.pid(), start_of(live.pid()), boot), 0, false},
      {"no lock file", "", -1, true},
  };
  if (!machine_id().empty()) {
    cases.push_back({"another machine's, renewed", record(ended, "1", "b", "0123456789abcdef"), 0, false});
    cases.push_back({"another machine's, dated past the bound", record(ended, "1", "b", "0123456789abcdef"), 7200, false});
    // Watched unrenewed for the bound by the judge (the racers are forked from it and see as it saw).
    cases.push_back({"another machine's, watched unrenewed past the bound", record(ended, "1", "b", "0123456789abcdef"), 7200, true});
  }
  velms::testing::RunWatchClock watch;
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockFolder f;
    if (c.age_s >= 0) {
      std::ofstream(f.root / kFolderLockFile) << c.text;
      if (c.age_s > 0) age_file(f.root / kFolderLockFile, c.age_s);
    }
    if (std::string_view(c.name).find("watched") != std::string_view::npos) {
      EXPECT_EQ(FolderLock::try_lock(f.root).state(), FolderLock::State::busy) << "its time stamp alone never ends it";
      watch.advance(kOtherMachineBound + std::chrono::seconds(1));
    }
    const Round round = race_round(s, f.root, seed, false, {});
    EXPECT_EQ(s->errors.load(), 0) << "racers that ended by an exception";
    EXPECT_EQ(s->failures.load(), 0) << "locks found failed";
    EXPECT_EQ(s->breaches.load(), 0) << s->holds.load() << " holds by " << round.spawned << " racers; left: " << left_in(f.root);
    if (c.anyone_holds) {
      EXPECT_GT(s->holds.load(), 0) << round.spawned << " racers; left: " << left_in(f.root);
      // Whatever the racers left, the next start takes the folder.
      const auto next = FolderLock::lock_within(f.root, std::chrono::seconds(30));
      EXPECT_TRUE(next.held()) << "left: " << left_in(f.root);
    } else {
      EXPECT_EQ(s->holds.load(), 0);
      EXPECT_EQ(lock_file_text(f.root), c.text) << "the lock file kept is left as it is";
    }
  }
  ::munmap(mem, sizeof(Shared));
}

// The same race with every other racer pid 1 of a pid namespace of its own (a sandboxed second
// copy), whose ids mean nothing across: never two holders at once. With the holders' flock the
// killed ones are told as ended from every namespace and the next start takes the folder; without
// it (nothing here can tell a holder of another pid namespace) a holder is kept until it has not
// renewed its file for the bound, still never two at once.
TEST(FolderLock, WithoutFlockRacersInTwoPidNamespacesNeverHoldItTogether) {
  {
    velms::testing::InOwnPidNamespace probe([] { ::_exit(0); });
    if (!probe.started()) GTEST_SKIP() << "a pid namespace of its own is not permitted here (" << probe.why_not() << ")";
  }
  const WithoutFlock no_flock;
  void* mem = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto* s = new (mem) Shared{};
  unsigned seed = 7;
  for (const bool holders_flock : {true, false}) {
    SCOPED_TRACE(holders_flock ? "the holders hold their lock files by flock" : "no flock at all");
    std::optional<NoRunFlock> no_run_flock;
    if (!holders_flock) no_run_flock.emplace();
    LockFolder f;
    LockFolder oracle;
    const Round round = race_round(s, f.root, seed, true, oracle.root);
    EXPECT_EQ(s->errors.load(), 0) << "racers that failed";
    EXPECT_EQ(s->failures.load(), 0) << "locks found failed";
    EXPECT_EQ(s->breaches.load(), 0) << s->holds.load() << " holds by " << round.spawned << " racers; left: " << left_in(f.root);
    EXPECT_GT(s->holds.load(), 0) << round.spawned << " racers; left: " << left_in(f.root);
    if (holders_flock) {
      const auto next = FolderLock::lock_within(f.root, std::chrono::seconds(30));
      EXPECT_TRUE(next.held()) << "left: " << left_in(f.root);
    }
  }
  ::munmap(mem, sizeof(Shared));
}

// A holder that has ended but is not yet waited for (a zombie) holds nothing, told by its lock
// file's flock and, without it, by /proc's state.
TEST(FolderLock, WithoutFlockAZombieHolderHoldsNothing) {
  const WithoutFlock no_flock;
  for (const bool holders_flock : {true, false}) {
    SCOPED_TRACE(holders_flock ? "held by flock" : "no flock at all");
    std::optional<NoRunFlock> no_run_flock;
    if (!holders_flock) no_run_flock.emplace();
    LockFolder f;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
      const auto lock = FolderLock::try_lock(f.root);
      (void)!::write(ready[1], lock.held() ? "y" : "n", 1);
      for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(FolderLock::try_lock(f.root).state(), FolderLock::State::busy);
    ::kill(holder, SIGKILL);
    // Ended, not yet waited for (its renewer lets go of its files a moment after it shows as a zombie).
    bool taken = false;
    for (int i = 0; i < 2000 && !taken; ++i) {
      taken = see(holder).state == 'Z' && FolderLock::try_lock(f.root).held();
      if (!taken) ::usleep(2000);
    }
    EXPECT_TRUE(taken) << "taken from a zombie";
    EXPECT_EQ(see(holder).state, 'Z');
    ::waitpid(holder, nullptr, 0);
  }
}

}  // namespace
}  // namespace platform::durable
