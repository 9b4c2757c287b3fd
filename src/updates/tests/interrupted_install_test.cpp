// The swap run in a child process that is killed (SIGKILL) at each of its steps, on one volume and
// across volumes (each entry of the copy included): the clean-up the next start runs must leave
// the program folder holding one whole version, old or new, with nothing else beside it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <fmt/format.h>

#include "bridge_test_support.hpp"
#include "update_fixtures.hpp"
#include "updates/install.hpp"
#include "updates/places.hpp"

namespace updates {
namespace {

using testing::Entry;
using testing::ScratchDir;
using testing::report_cross_volume;
using testing::snapshot;
using testing::tar_gz;
using testing::Tree;
using testing::write_text;

constexpr int kBackendFiles = 24;

// Version 1: a backend of many files, a support folder "node", no "covenant", the program file.
void many_file_installation(const fs::path& d) {
  write_text(d / "velms", "old program");
  ::chmod((d / "velms").c_str(), 0755);
  write_text(d / "velms-backend" / "velms-backend", "old backend");
  for (int i = 0; i < kBackendFiles; ++i) write_text(d / "velms-backend" / "lib" / fmt::format("f{:02}", i), "old");
  write_text(d / "velms-backend" / "VERSION", "1.0.0\n");
  write_text(d / "node" / "n.txt", "old node");
  write_text(d / "models" / "m.bin", "models stay");
}

// Version 2 of every part, "covenant" new.
std::string package() {
  std::vector<Entry> e{testing::file("velms-backend/velms-backend", "new backend", 0755),
                       testing::file("velms-backend/VERSION", "2.0.0\n"),
                       testing::symlink("velms-backend/version-link", "VERSION")};
  for (int i = 0; i < kBackendFiles; ++i) e.push_back(testing::file(fmt::format("velms-backend/lib/f{:02}", i), "new"));
  e.push_back(testing::file("covenant/c.txt", "new covenant"));
  e.push_back(testing::file("node/n.txt", "new node"));
  e.push_back(testing::file("velms", "new program", 0755));
  return tar_gz(e);
}

// A program folder and a staging folder (kept apart as on two volumes) ready for the swap.
struct Installation {
  ScratchDir dir{"velms-install"};
  fs::path prog = dir.path() / "program";
  fs::path staging = dir.path() / "updates" / "staging";
  Installation() {
    many_file_installation(prog);
    write_text(dir.path() / "pkg.tar.gz", package());
    fs::create_directories(staging);
    const int fd = ::open((dir.path() / "pkg.tar.gz").c_str(), O_RDONLY | O_CLOEXEC);
    const auto st = extract_package(fd, fs::canonical(staging));
    ::close(fd);
    EXPECT_TRUE(st.ok()) << st.error_text();
  }
};


// While it lives the folder locks find no flock, as on a network file system without its lock
// service (ENOLCK): they hold the lock file instead. A child forked meanwhile finds none either.
class NoFlock {
 public:
  explicit NoFlock(bool on) {
    if (on) {
      previous_ = platform::durable::set_flock_for_folder_locks([](int, int) {
        errno = ENOLCK;
        return -1;
      });
    }
    on_ = on;
  }
  ~NoFlock() {
    if (on_) platform::durable::set_flock_for_folder_locks(previous_);
  }
  NoFlock(const NoFlock&) = delete;
  NoFlock& operator=(const NoFlock&) = delete;

 private:
  bool on_ = false;
  platform::durable::FlockFn previous_;
};

// The modes of the folder lock the tables run in.
struct LockMode {
  bool no_flock;
  const char* name;
};
constexpr LockMode kLockModes[] = {{false, "with flock"}, {true, "without flock (a lock file)"}};

// Where the child is killed: at a named step of the swap, after the n-th entry a cross-volume copy
// wrote (counted from 1), or once the swap has returned.
struct KillPoint {
  std::string step;
  int copied = 0;
  bool after_return = false;
  std::string label() const {
    if (after_return) return "after the swap returned";
    if (copied) return fmt::format("after copied entry {}", copied);
    return "at step '" + step + "'";
  }
};

// Runs the swap in a child that kills itself at the point; true when it died by SIGKILL.
bool swap_in_killed_child(const Installation& s, bool cross, const KillPoint& at) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (cross) set_rename_for_moves(report_cross_volume);
    int copied = 0;
    set_copy_hook_for_moves([&](const fs::path&) {
      if (at.copied && ++copied == at.copied) ::raise(SIGKILL);
    });
    (void)swap_parts(s.staging, s.prog, [&](std::string_view step) -> platform::Status {
      if (!at.copied && !at.after_return && step == at.step) ::raise(SIGKILL);
      return {};
    });
    if (at.after_return) ::raise(SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// An uninterrupted swap (and the clean-up after it): its named steps, its number of copied
// entries, and the state before and after.
struct WholeSwap {
  std::vector<std::string> steps;
  int copies = 0;
  Tree old_state;
  Tree new_state;
  std::string error;  // the swap's or clean-up's failure, if any

  // Every named step of the swap, then (across volumes) each entry the copy wrote.
  std::vector<KillPoint> points() const {
    std::vector<KillPoint> out;
    for (const auto& step : steps) out.push_back({step});
    for (int n = 1; n <= copies; ++n) out.push_back({{}, n});
    return out;
  }
};
WholeSwap whole_swap(bool cross) {
  WholeSwap w;
  Installation whole;
  w.old_state = snapshot(whole.prog);
  auto previous_rename = set_rename_for_moves(cross ? RenameFn(report_cross_volume) : RenameFn());
  auto previous_hook = set_copy_hook_for_moves([&](const fs::path&) { ++w.copies; });
  const auto out = swap_parts(whole.staging, whole.prog, [&](std::string_view step) -> platform::Status {
    w.steps.emplace_back(step);
    return {};
  });
  set_copy_hook_for_moves(previous_hook);
  set_rename_for_moves(previous_rename);
  if (!out.status.ok()) w.error = out.status.error_text();
  if (w.error.empty() && !cleanup_old_files_in(whole.prog)) w.error = "the clean-up found no program folder";
  w.new_state = snapshot(whole.prog);
  return w;
}

TEST(InterruptedInstall, TheNextStartLeavesOneWholeVersion) {
  for (const LockMode& mode : kLockModes) for (const bool cross : {false, true}) {
    SCOPED_TRACE(mode.name);
    SCOPED_TRACE(cross ? "across volumes" : "on one volume");
    const NoFlock no_flock(mode.no_flock);
    const WholeSwap whole = whole_swap(cross);
    ASSERT_EQ(whole.error, "");
    const int copies = whole.copies;
    const Tree& old_state = whole.old_state;
    const Tree& new_state = whole.new_state;
    ASSERT_NE(new_state.find("velms-backend/VERSION"), new_state.end());
    ASSERT_NE(new_state.at("velms-backend/VERSION").find("2.0.0\n"), std::string::npos);
    ASSERT_NE(new_state, old_state);
    if (cross) {
      ASSERT_GT(copies, kBackendFiles);
    }

    std::vector<KillPoint> points = whole.points();
    points.push_back({{}, 0, true});
    for (const KillPoint& at : points) {
      Installation s;
      ASSERT_TRUE(swap_in_killed_child(s, cross, at)) << at.label();
      // The next start.
      EXPECT_TRUE(cleanup_old_files_in(s.prog)) << at.label();
      const auto after = snapshot(s.prog);
      if (at.after_return) {
        EXPECT_EQ(after, new_state) << at.label();
      } else {
        EXPECT_TRUE(after == old_state || after == new_state)
            << at.label() << ": a mix of versions or leftovers; VERSION reads "
            << (present(s.prog / "velms-backend" / "VERSION") ? testing::read_text(s.prog / "velms-backend" / "VERSION") : "nothing")
            << ", " << after.size() << " entries (old " << old_state.size() << ", new " << new_state.size() << ")";
      }
    }
  }
}

// A second start beside a running installation: its clean-up, run in another process at each named
// step of the swap (and, across volumes, after each entry the copy wrote), finds the program folder
// locked, leaves every file as it is and says nothing is wrong; the installation ends in the new
// version, as it reports.
TEST(InterruptedInstall, AStartsCleanUpBesideARunningInstallationLeavesItAlone) {
  for (const LockMode& mode : kLockModes) for (const bool cross : {false, true}) {
    SCOPED_TRACE(mode.name);
    SCOPED_TRACE(cross ? "across volumes" : "on one volume");
    const NoFlock no_flock(mode.no_flock);
    const WholeSwap whole = whole_swap(cross);
    ASSERT_EQ(whole.error, "");
    const auto& steps = whole.steps;
    const Tree& new_state = whole.new_state;
    ASSERT_GE(steps.size(), 8u);
    auto previous_rename = set_rename_for_moves(cross ? RenameFn(report_cross_volume) : RenameFn());

    for (const KillPoint& at : whole.points()) {
      SCOPED_TRACE(at.label());
      Installation s;
      // The other start: 0 when it answered true, changed nothing and said nothing is wrong.
      int other_start = -1;
      auto start_elsewhere = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
          set_update_problem({});
          const auto before = snapshot(s.prog);
          const bool answered = cleanup_old_files_in(s.prog);
          ::_exit(!answered ? 1 : snapshot(s.prog) != before ? 2 : !update_problem().empty() ? 3 : 0);
        }
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) other_start = WEXITSTATUS(status);
      };
      int copied = 0;
      set_copy_hook_for_moves([&](const fs::path&) {
        if (at.copied && ++copied == at.copied) start_elsewhere();
      });
      set_update_problem({});
      const auto swapped = swap_parts(s.staging, s.prog, [&](std::string_view step) -> platform::Status {
        if (!at.copied && step == at.step) start_elsewhere();
        return {};
      });
      set_copy_hook_for_moves({});
      EXPECT_EQ(other_start, 0) << "1: it failed, 2: it changed files, 3: it said something was wrong";
      ASSERT_TRUE(swapped.status.ok()) << swapped.status.error_text();
      EXPECT_EQ(update_problem(), "");
      // This program's next start finds the new version, whole.
      EXPECT_TRUE(cleanup_old_files_in(s.prog));
      EXPECT_EQ(snapshot(s.prog), new_state);
      EXPECT_EQ(testing::read_text(s.prog / "velms-backend" / "VERSION"), "2.0.0\n");
    }
    set_rename_for_moves(previous_rename);
  }
}

// While another process holds the program folder, an installation changes nothing and says why.
TEST(InterruptedInstall, AnInstallationChangesNothingWhileAnotherProcessHoldsTheFolder) {
  for (const LockMode& mode : kLockModes) {
  SCOPED_TRACE(mode.name);
  const NoFlock no_flock(mode.no_flock);
  Installation s;
  // A backup an earlier installation left, which a clean-up under the lock removes.
  testing::write_text(s.prog / "velms-backend.old" / "left", "an earlier backup");
  const auto before = snapshot(s.prog);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const auto lock = platform::durable::FolderLock::try_lock(s.prog);
    const char c = lock.held() ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  const auto swapped = swap_parts(s.staging, s.prog, {}, std::chrono::milliseconds(0));
  // Nor does a clean-up handed the lock as this process finds it (held elsewhere), nor a trial's
  // record or put-back.
  {
    const auto busy = platform::durable::FolderLock::try_lock(s.prog);
    ASSERT_EQ(busy.state(), platform::durable::FolderLock::State::busy);
    EXPECT_FALSE(cleanup_old_files_locked(s.prog, busy, true));
    EXPECT_EQ(record_trial_start(s.prog, true).step, TrialStep::none);
    EXPECT_FALSE(put_back_failed_trial(s.prog));
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_FALSE(swapped.status.ok());
  EXPECT_EQ(swapped.status.error_text(),
            "Failed to install the update: another Velms process is changing the program folder. No changes made.");
  // The holder's lock file and its claim aside, where there is no flock.
  auto after = snapshot(s.prog);
  after.erase(std::string(platform::durable::kFolderLockFile));
  std::erase_if(after, [](const auto& entry) {
    return entry.first.starts_with(std::string(platform::durable::kFolderLockFile) + ".") && entry.first.ends_with(".held");
  });
  EXPECT_EQ(after, before);
  // Once the other process has ended, the lock is free again (without flock its lock file, left
  // by a process killed, is taken over).
  EXPECT_TRUE(swap_parts(s.staging, s.prog, {}, std::chrono::milliseconds(0)).status.ok());
  EXPECT_FALSE(present(s.prog / platform::durable::kFolderLockFile));
  }
}

}  // namespace
}  // namespace updates
