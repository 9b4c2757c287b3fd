// Whether a run still runs: a child's run while it runs, once killed and not yet waited for (a
// zombie), with and without flock; a run in a pid namespace of its own, and in a time namespace of
// its own (another boot clock), seen by its flock and, where there is none, kept until its renewal
// is past the bound; the run files an ended run left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "pid_namespace.hpp"
#include "run_watch.hpp"
#include "scratch_folder.hpp"
#include "platform/runtime/run_presence.hpp"

namespace platform::durable {
namespace {

struct RunsFolder : test_support::ScratchFolder {
  RunsFolder() : ScratchFolder("velms-run-presence") {}
};

// A run's text read back: its name and its run file, if it named one.
struct Told {
  RunName run;
  std::string file;
};
Told parse(const std::string& text) {
  Told out;
  std::string_view line(text);
  while (!line.empty() && (line.back() == '\n')) line.remove_suffix(1);
  while (!line.empty()) {
    const auto space = line.find(' ');
    const std::string_view item = line.substr(0, space);
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    if (item.substr(0, eq) == "file") out.file = item.substr(eq + 1);
    (void)read_run_item(out.run, item.substr(0, eq), item.substr(eq + 1));
  }
  return out;
}

// The run as a reader here judges it, through its run file when it names one.
bool judged_running(const fs::path& folder, const Told& told, std::optional<std::time_t> renewed = std::nullopt) {
  return named_run_still_runs(told.run, folder, told.file, renewed);
}

// A run that makes its run file in `folder`, writes what it tells into "told" there and waits.
[[noreturn]] void tell_and_wait(const fs::path& folder) {
  RunName run = this_run();
  const std::string file = this_runs_file(folder);
  run.flock = holds_run_file(folder);
  {
    std::ofstream out(folder / "told.new");
    out << run_items(run) << (file.empty() ? "" : " file=" + file) << "\n";
  }
  fs::rename(folder / "told.new", folder / "told");
  for (;;) ::pause();
}

std::optional<Told> wait_told(const fs::path& folder) {
  for (int i = 0; i < 3000; ++i) {
    std::ifstream in(folder / "told");
    if (in) return parse(std::string(std::istreambuf_iterator<char>(in), {}));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat(std::istreambuf_iterator<char>(in), {});
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

class NoFlock {
 public:
  NoFlock() : previous_(set_flock_for_runs([](int, int) {
                errno = ENOLCK;
                return -1;
              })) {}
  ~NoFlock() { set_flock_for_runs(previous_); }
  NoFlock(const NoFlock&) = delete;
  NoFlock& operator=(const NoFlock&) = delete;

 private:
  RunFlockFn previous_;
};

// A child's run runs while it runs; once killed it has ended, before anyone waits for it (a zombie
// holds nothing): told by its run file's flock, and by its process where there is no flock.
TEST(RunPresence, AChildRunsWhileItRunsAndHasEndedOnceKilledEvenUnreaped) {
  for (const bool flock : {true, false}) {
    SCOPED_TRACE(flock ? "with flock" : "without flock");
    std::optional<NoFlock> no_flock;
    if (!flock) no_flock.emplace();
    RunsFolder f;
    EXPECT_TRUE(run_still_runs(this_run(), RunSeen::unknown, std::nullopt)) << "this run";
    const pid_t child = ::fork();
    if (child == 0) tell_and_wait(f.root);
    ASSERT_GT(child, 0);
    const auto told = wait_told(f.root);
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->run.pid, child);
    EXPECT_EQ(told->run.flock, flock);
    EXPECT_FALSE(told->file.empty()) << "made also where it is held by nothing";
    EXPECT_TRUE(judged_running(f.root, *told));
    // Another process started at another moment under that id holds nothing.
    Told reused = *told;
    reused.file.clear();
    reused.run.flock = false;
    reused.run.start = "1";
    EXPECT_FALSE(judged_running(f.root, reused));
    ::kill(child, SIGKILL);
    // Ended, not yet waited for (its threads let go of its files a moment after it shows as a zombie).
    bool ended_unreaped = false;
    for (int i = 0; i < 2000 && !ended_unreaped; ++i) {
      ended_unreaped = state_of(child) == 'Z' && !judged_running(f.root, *told);
      if (!ended_unreaped) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(ended_unreaped) << "a zombie";
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(judged_running(f.root, *told));
    if (flock) {
      // The next run's file removes the ended run's.
      const pid_t next = ::fork();
      if (next == 0) ::_exit(this_runs_file(f.root).empty() ? 1 : 0);
      int status = 0;
      ASSERT_EQ(::waitpid(next, &status, 0), next);
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_FALSE(fs::exists(f.root / told->file));
    }
  }
}

// A run in a pid namespace of its own is pid 1 there (here pid 1 is another process, and its own id
// here is no id it knows), and in a time namespace of its own its start reads otherwise: its run
// file's flock tells it runs, and that it has ended once killed. Where there is no flock, nothing
// here can tell: it is kept until its judge has watched it unrenewed for the bound (a renewal not
// known is watched as none), whatever its date says.
TEST(RunPresence, ARunInItsOwnPidOrTimeNamespaceIsToldByItsFlockAndKeptWhereNothingCanTell) {
  velms::testing::RunWatchClock watch;
  for (const long boot_ahead : {0L, 86400L}) {
    SCOPED_TRACE(boot_ahead ? "pid and time namespaces of its own" : "a pid namespace of its own");
    RunsFolder f;
    velms::testing::InOwnPidNamespace other([&] { tell_and_wait(f.root); }, boot_ahead);
    if (!other.started()) GTEST_SKIP() << "a namespace of its own is not permitted here (" << other.why_not() << ")";
    const auto told = wait_told(f.root);
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->run.pid, 1);
    ASSERT_TRUE(told->run.flock);
    EXPECT_NE(told->run.pid_ns, this_run().pid_ns);
    if (boot_ahead) {
      EXPECT_NE(told->run.time_ns, this_run().time_ns);
    }
    EXPECT_TRUE(judged_running(f.root, *told));
    // Without its flock: not judged by pid 1 here; kept while renewed within the bound.
    Told unheld = *told;
    unheld.file.clear();
    unheld.run.flock = false;
    const std::time_t now = ::time(nullptr);
    const std::optional<std::time_t> renewals[] = {now - 60, now - 7200, now + 7200, std::nullopt};
    for (const auto& renewed : renewals) {
      EXPECT_TRUE(judged_running(f.root, unheld, renewed)) << "its date alone never ends it";
      watch.advance(kUnseenRunBound - std::chrono::seconds(1));
      EXPECT_TRUE(judged_running(f.root, unheld, renewed)) << "watched unrenewed for less than the bound";
      watch.advance(std::chrono::seconds(2));
      EXPECT_FALSE(judged_running(f.root, unheld, renewed)) << "watched unrenewed for the bound";
    }
    ::kill(other.pid(), SIGKILL);
    other.wait();
    EXPECT_FALSE(judged_running(f.root, *told));
  }
}

// Runs elsewhere, judged by what they name: another machine by its renewal alone (its flock may
// not reach here), another boot of this machine has ended; an ended process of this namespace.
TEST(RunPresence, RunsOfOtherMachinesAndBootsAreJudgedByWhatTheyName) {
  velms::testing::RunWatchClock watch;
  const RunName self = this_run();
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  RunName gone = self;
  gone.pid = ended;
  RunName other_machine = gone;
  other_machine.machine = "0123456789abcdef";
  other_machine.boot = "another-boot";
  RunName other_boot = self;
  other_boot.boot = "another-boot";
  const std::time_t now = ::time(nullptr);
  // runs: at the judge's first look; watched: once it has watched it unrenewed for the bound.
  struct Case {
    const char* name;
    RunName run;
    RunSeen held;
    std::optional<std::time_t> renewed;
    bool runs;
    bool watched;
  } cases[] = {
      {"this run", self, RunSeen::unknown, std::nullopt, true, true},
      {"an ended process", gone, RunSeen::unknown, std::nullopt, false, false},
      {"another boot", other_boot, RunSeen::unknown, std::nullopt, false, false},
      {"another machine, renewed", other_machine, RunSeen::unknown, now - 60, true, false},
      {"another machine, its flock free here", other_machine, RunSeen::ended, now - 60, true, false},
      {"another machine, dated past the bound", other_machine, RunSeen::unknown, now - 7200, true, false},
      {"another machine, dated far ahead", other_machine, RunSeen::unknown, now + 7200, true, false},
      {"another machine, no renewal known", other_machine, RunSeen::unknown, std::nullopt, true, false},
  };
  for (const bool watched : {false, true}) {
    if (watched) watch.advance(kUnseenRunBound + std::chrono::seconds(1));
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (watched ? ", watched for the bound" : ", at the first look"));
      RunName run = c.run;
      run.flock = c.held != RunSeen::unknown;
      if (self.machine.empty() && std::string(c.name).find("machine") != std::string::npos) continue;
      EXPECT_EQ(run_still_runs(run, c.held, c.renewed, kUnseenRunBound, c.name), watched ? c.watched : c.runs);
    }
  }
}

// A run judged by its renewals alone (another machine's) is ended only by the judge's own watch:
// the wall clock stepped two hours either way ends nothing, a renewal seen starts the watch again,
// and only the bound watched without one ends it.
TEST(RunPresence, AClockStepNeverEndsARunJudgedByItsRenewals) {
  if (this_run().machine.empty()) GTEST_SKIP() << "this machine's id is not known";
  velms::testing::RunWatchClock watch;
  RunName elsewhere = this_run();
  elsewhere.machine = "0123456789abcdef";
  elsewhere.boot = "another-boot";
  const std::time_t renewed = ::time(nullptr);
  const auto judged = [&](std::time_t at) { return run_still_runs(elsewhere, RunSeen::unknown, at, kUnseenRunBound, "step"); };
  EXPECT_TRUE(judged(renewed));
  for (const std::time_t step : {7200, -7200}) {
    SCOPED_TRACE(testing::Message() << "the clock stepped by " << step << " s");
    const RunClock previous = set_run_clock([step] { return ::time(nullptr) + step; });
    EXPECT_TRUE(judged(renewed));
    watch.advance(std::chrono::minutes(20));
    EXPECT_TRUE(judged(renewed));
    set_run_clock(previous);
  }
  // Renewed (its date two hours behind, as a clock stepped back there writes it): watched afresh.
  watch.advance(std::chrono::minutes(19));
  EXPECT_TRUE(judged(renewed - 7200));
  watch.advance(kUnseenRunBound - std::chrono::seconds(1));
  EXPECT_TRUE(judged(renewed - 7200));
  watch.advance(std::chrono::seconds(2));
  EXPECT_FALSE(judged(renewed - 7200));
  // A watch clock that reads earlier ends nothing.
  watch.advance(-2 * kUnseenRunBound);
  EXPECT_TRUE(judged(renewed + 60));
  EXPECT_TRUE(judged(renewed + 60));
}

// Runs `body` in a child; its exit code, or -signal.
template <class Body>
int in_child(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1000;
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// A kill before each file-system call of making a run's file (and of removing an ended run's
// there) leaves nothing that misleads: the next run makes its own, the killed run is judged ended,
// and what the kill left goes with the next run (a file cut short once it is a minute old).
TEST(RunPresence, AKillBeforeEachFileSystemCallOfARunFileLeavesTheNextRunRight) {
  // An ended run's file, for the run under test to remove.
  const auto ended_run_there = [](const fs::path& folder) {
    ASSERT_EQ(in_child([&] { ::_exit(this_runs_file(folder).empty() ? 1 : 0); }), 0);
    ASSERT_EQ(test_support::names_in(folder).size(), 1u);
  };
  int calls = 0;
  {
    RunsFolder f;
    ended_run_there(f.root);
    calls = in_child([&] {
      int n = 0;
      set_run_file_hook([&](std::string_view) { ++n; });
      const bool made = !this_runs_file(f.root).empty();
      ::_exit(made ? n : 100);
    });
  }
  ASSERT_GE(calls, 5);  // open, flock, write, rename, unlink
  for (int at = 1; at <= calls + 1; ++at) {
    SCOPED_TRACE(testing::Message() << "killed before call " << at << " of " << calls);
    RunsFolder f;
    ended_run_there(f.root);
    const int outcome = in_child([&] {
      int n = 0;
      set_run_file_hook([&](std::string_view) {
        if (++n == at) ::raise(SIGKILL);
      });
      (void)this_runs_file(f.root);
    });
    EXPECT_EQ(outcome, at <= calls ? -SIGKILL : 0);
    // Whatever it left is as old as a minute by the next run.
    for (const auto& name : test_support::names_in(f.root)) {
      const struct timeval past[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
      ASSERT_EQ(::utimes((f.root / name).c_str(), past), 0);
    }
    const std::string next = this_runs_file(f.root);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(test_support::names_in(f.root), std::set<std::string>{next});
  }
}

// A kill before each file-system call of making a run's file again (it was taken from under its
// run, which makes it again at its renewal) leaves nothing that misleads either: the next run
// makes its own, and whatever the kill left goes with it.
TEST(RunPresence, AKillBeforeEachFileSystemCallOfMakingARunFileAgainLeavesTheNextRunRight) {
  const auto previous_every = set_run_renew_interval(std::chrono::milliseconds(20));
  // The run under test: its file made, taken away, then made again by its renewal (killed before
  // call `at` of that, 0: never); exits with the number of calls it made.
  const auto remade = [](const fs::path& folder, int at) {
    return in_child([&] {
      const std::string name = this_runs_file(folder);
      if (name.empty()) ::_exit(100);
      std::atomic<int> n{0};
      set_run_file_hook([&](std::string_view) {
        if (++n == at) ::raise(SIGKILL);
      });
      fs::remove(folder / name);
      for (int i = 0; i < 5000 && !fs::exists(folder / name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Let the renewal end its round (it removes ended runs' files after making its own).
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::_exit(fs::exists(folder / name) ? n.load() : 101);
    });
  };
  int calls = 0;
  {
    RunsFolder f;
    calls = remade(f.root, 0);
  }
  ASSERT_GE(calls, 4);  // open, flock, write, rename
  ASSERT_LT(calls, 100);
  for (int at = 1; at <= calls; ++at) {
    SCOPED_TRACE(testing::Message() << "killed before call " << at << " of " << calls);
    RunsFolder f;
    EXPECT_EQ(remade(f.root, at), -SIGKILL);
    for (const auto& name : test_support::names_in(f.root)) {
      const struct timeval past[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
      ASSERT_EQ(::utimes((f.root / name).c_str(), past), 0);
    }
    const std::string next = this_runs_file(f.root);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(test_support::names_in(f.root), std::set<std::string>{next});
  }
  set_run_renew_interval(previous_every);
}

// The clock the bounds are judged on, put forward by a test.
class ClockAhead {
 public:
  explicit ClockAhead(std::time_t by) : previous_(set_run_clock([by] { return ::time(nullptr) + by; })) {}
  ~ClockAhead() { set_run_clock(previous_); }
  ClockAhead(const ClockAhead&) = delete;
  ClockAhead& operator=(const ClockAhead&) = delete;

 private:
  RunClock previous_;
};

// Whether what is at `path` is a regular file that names its own inode (what its run makes).
bool made_again(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  return text.find(" ino=" + std::to_string(st.st_ino) + "\n") != std::string::npos;
}

// A run in a pid namespace of its own (nothing here sees its process) whose run file is taken from
// under it: deleted, replaced by an unheld copy, by a FIFO, by a folder. None of that proves it
// ended: a judge that knows a renewal within the bound keeps it, and the run makes its file again
// at its next renewal, after which its file tells again. Once killed it has ended: at once by its
// flock; without flock once its renewal is past the bound (on a clock put forward).
TEST(RunPresence, ARunFileTakenAwayProvesNothingAndItsRunMakesItAgain) {
  velms::testing::RunWatchClock watch;
  const auto previous_every = set_run_renew_interval(std::chrono::milliseconds(30));
  for (const bool flock : {true, false}) {
    for (const std::string form : {"deleted", "an unheld copy", "a FIFO", "a folder"}) {
      SCOPED_TRACE(testing::Message() << (flock ? "with flock, " : "without flock, ") << form);
      std::optional<NoFlock> no_flock;
      if (!flock) no_flock.emplace();
      RunsFolder f;
      velms::testing::InOwnPidNamespace other([&] { tell_and_wait(f.root); });
      if (!other.started()) GTEST_SKIP() << "a namespace of its own is not permitted here (" << other.why_not() << ")";
      const auto told = wait_told(f.root);
      ASSERT_TRUE(told.has_value());
      ASSERT_FALSE(told->file.empty());
      EXPECT_EQ(told->run.flock, flock);
      const fs::path path = f.root / told->file;
      EXPECT_TRUE(judged_running(f.root, *told));
      // Taken away, and judged (mostly before its run has renewed it: whichever, it is kept).
      const std::string kept = f.root.string() + "/kept";
      fs::rename(path, kept);
      if (form == "an unheld copy") fs::copy_file(kept, path);
      if (form == "a FIFO") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      }
      if (form == "a folder") fs::create_directory(path);
      EXPECT_TRUE(judged_running(f.root, *told, ::time(nullptr) - 60)) << "a renewal known within the bound";
      // Made again by its run.
      bool again = false;
      for (int i = 0; i < 3000 && !again; ++i) {
        again = made_again(path) && judged_running(f.root, *told);
        if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_TRUE(again) << "made again";
      fs::remove(kept);
      ::kill(other.pid(), SIGKILL);
      other.wait();
      if (flock) {
        EXPECT_FALSE(judged_running(f.root, *told, ::time(nullptr))) << "its flock is free";
      } else {
        EXPECT_TRUE(judged_running(f.root, *told)) << "renewed within the bound, nothing here can tell";
        {
          const ClockAhead later(kUnseenRunBound.count() + 60);
          EXPECT_TRUE(judged_running(f.root, *told)) << "its date alone, past the bound, never ends it";
        }
        watch.advance(kUnseenRunBound + std::chrono::seconds(1));
        EXPECT_FALSE(judged_running(f.root, *told)) << "watched unrenewed past the bound";
      }
    }
  }
  set_run_renew_interval(previous_every);
}

// Two records of one run (two marks it wrote at different times) are watched each on its own: a
// judge asking of both in turn ends the run once each has gone unrenewed for the bound.
TEST(RunPresence, TwoRecordsOfOneRunAreWatchedEachOnItsOwn) {
  if (this_run().machine.empty()) GTEST_SKIP() << "this machine's id is not known";
  velms::testing::RunWatchClock watch;
  RunsFolder f;
  RunName elsewhere = this_run();
  elsewhere.machine = "0123456789abcdef";
  elsewhere.boot = "another-boot";
  const std::time_t t = ::time(nullptr);
  const auto both = [&] {
    return std::pair{named_run_still_runs(elsewhere, f.root, "", t - 100), named_run_still_runs(elsewhere, f.root, "", t - 50)};
  };
  EXPECT_EQ(both(), std::pair(true, true));
  watch.advance(kUnseenRunBound / 2);
  EXPECT_EQ(both(), std::pair(true, true));
  watch.advance(kUnseenRunBound / 2 + std::chrono::seconds(1));
  EXPECT_EQ(both(), std::pair(false, false));
}

// A run file that names no inode of its own is read, but is no run's own file: an unheld copy of a
// live run's line without its "ino=" says nothing of that run, which its process still tells.
TEST(RunPresence, ARunFileWithoutItsInodeIsNoRunsOwn) {
  RunsFolder f;
  RunName self = this_run();
  self.flock = true;
  const std::string name = fmt::format("{}{}.{}", kRunFilePrefix, self.pid, std::string(16, 'a'));
  std::ofstream(f.root / name) << run_items(self) << "\n";
  EXPECT_TRUE(named_run_still_runs(self, f.root, name, std::nullopt)) << "its process runs, whatever the copy's flock says";
  // With its own inode, the same line is its own, and its free flock says it has ended.
  struct stat st {};
  ASSERT_EQ(::stat((f.root / name).c_str(), &st), 0);
  std::ofstream(f.root / name, std::ios::trunc) << run_items(self) << " ino=" << st.st_ino << "\n";
  EXPECT_FALSE(named_run_still_runs(self, f.root, name, std::nullopt));
}

// Every "key=value" line of a run is read by one reader: a run's items, the caller's own, and a
// refusal of an item without "=", of a run's item with a value no run writes, or of the caller's.
TEST(RunPresence, ARunsLineIsReadWholeOrRefused) {
  struct Case {
    const char* line;
    bool read;
    pid_t pid;
  } cases[] = {
      {"pid=12 start=34 boot=b machine=m pidns=1 timens=2 flock=1 file=x", true, 12},
      {"pid=12 later=anything", true, 12},
      {"pid=12 since=x", false, 12},
      {"pid=12 start", false, 12},
      {"pid=12  start=1", false, 12},
      {"pid=0", false, 0},
      {"pid=12 flock=2", false, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RunName run;
    std::string file;
    const bool read = read_run_line(c.line, run, [&file](std::string_view key, std::string_view value) {
      if (key == "file") file = value;
      return key != "since";
    });
    EXPECT_EQ(read, c.read);
    if (c.read) {
      EXPECT_EQ(run.pid, c.pid);
    }
  }
}

}  // namespace
}  // namespace platform::durable
