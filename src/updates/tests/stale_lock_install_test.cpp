// An installation and a start's clean-up where the program folder has no flock and a lock file is
// left in it: only a holder that truly runs keeps the folder. Over a lock file left by a holder
// that is gone (its id given to another process, pid 1, another boot, garbage) an installation
// goes on, and a start undoes the installation a kill cut short as it does with flock.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "bridge_test_support.hpp"
#include "lock_holders.hpp"
#include "run_watch.hpp"
#include "platform/runtime/durable_file.hpp"
#include "platform/runtime/folder_lock.hpp"
#include "update_fixtures.hpp"
#include "updates/install.hpp"
#include "updates/places.hpp"

namespace updates {
namespace {

using testing::ScratchDir;
using testing::snapshot;
using testing::Tree;
using testing::write_text;

constexpr std::string_view kBusy =
    "Failed to install the update: another Velms process is changing the program folder. No changes made.";

// Version 1 of a small installation, and a package of version 2 unpacked beside it.
struct StaleLockInstallation {
  ScratchDir dir{"velms-stale-lock"};
  fs::path prog = dir.path() / "program";
  fs::path staging = dir.path() / "updates" / "staging";
  fs::path lock_file = prog / platform::durable::kFolderLockFile;
  StaleLockInstallation() {
    write_text(prog / "velms", "old program");
    write_text(prog / "velms-backend" / "velms-backend", "old backend");
    write_text(prog / "velms-backend" / "VERSION", "1.0.0\n");
    for (int i = 0; i < 8; ++i) write_text(prog / "velms-backend" / "lib" / fmt::format("f{}", i), "old");
    write_text(prog / "node" / "n.txt", "old node");
    std::vector<testing::Entry> e{testing::file("velms-backend/velms-backend", "new backend", 0755),
                                  testing::file("velms-backend/VERSION", "2.0.0\n"),
                                  testing::file("node/n.txt", "new node"), testing::file("velms", "new program", 0755)};
    for (int i = 0; i < 8; ++i) e.push_back(testing::file(fmt::format("velms-backend/lib/f{}", i), "new"));
    write_text(dir.path() / "pkg.tar.gz", testing::tar_gz(e));
    fs::create_directories(staging);
    const int fd = ::open((dir.path() / "pkg.tar.gz").c_str(), O_RDONLY | O_CLOEXEC);
    const auto st = extract_package(fd, fs::canonical(staging));
    ::close(fd);
    EXPECT_TRUE(st.ok()) << st.error_text();
  }
  std::string version() const { return testing::read_text(prog / "velms-backend" / "VERSION"); }
  bool lock_file_left() const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(lock_file, ec));
  }
};

// The folder locks find no flock while it lives (ENOLCK), in forked children too.
class WithoutFlock {
 public:
  WithoutFlock()
      : previous_(platform::durable::set_flock_for_folder_locks([](int, int) {
          errno = ENOLCK;
          return -1;
        })) {}
  ~WithoutFlock() { platform::durable::set_flock_for_folder_locks(previous_); }
  WithoutFlock(const WithoutFlock&) = delete;
  WithoutFlock& operator=(const WithoutFlock&) = delete;

 private:
  platform::durable::FlockFn previous_;
};

using velms::testing::LiveProcess;

// The lock files of the holders the tables go over; `live` names a process that runs.
struct LockCase {
  const char* name;
  std::string text;
  bool holder_runs;
  bool elsewhere = false;  // kept as another machine's
  int age_s = 0;           // how long ago it was last renewed
  bool watched = false;    // the judge has watched it unrenewed for the bound before
};
constexpr std::string_view kElsewhereBusy = "Failed to install the update: the program folder is locked by Velms on another machine since ";

// Writes a lock case's file, renewed as long ago as it says; one the judge has watched is judged
// once (at its first look it is kept), then watched unrenewed for the bound.
void write_lock(const fs::path& file, const LockCase& c, velms::testing::RunWatchClock& watch) {
  write_text(file, c.text);
  if (c.age_s > 0) {
    const struct timeval past[2] = {{::time(nullptr) - c.age_s, 0}, {::time(nullptr) - c.age_s, 0}};
    ASSERT_EQ(::utimes(file.c_str(), past), 0);
  }
  if (c.watched) {
    ASSERT_EQ(platform::durable::FolderLock::try_lock(file.parent_path()).state(), platform::durable::FolderLock::State::busy);
    watch.advance(platform::durable::kOtherMachineBound + std::chrono::seconds(1));
  }
}
std::vector<LockCase> lock_cases(const LiveProcess& live) {
  const std::string start = velms::testing::process_start(live.pid());
  const std::string boot = velms::testing::boot_id();
  // The record without a machine's id (as a holder that knows none writes it).
  const auto form = [](pid_t pid, const std::string& s, const std::string& b) {
    return velms::testing::lock_record(pid, s, b, "");
  };
  const std::string other_start = std::to_string(std::stoull(start) + 7);
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  std::vector<LockCase> cases{
      {"its holder gone", form(ended, start, boot), false},
      {"its id now another process's", form(live.pid(), other_start, boot), false},
      {"its id now pid 1's", form(1, other_start, boot), false},
      {"written in another boot", form(live.pid(), start, "00000000-0000-0000-0000-00000000000f"), false},
      {"garbage", "\x7f garbage\n", false},
      {"the old form, pid 1", "1\n", false},
      {"a holder that runs", form(live.pid(), start, boot), true},
  };
  // One of another machine, whose processes cannot be seen from here (where this one has an id):
  // kept while its holder renews it, taken over once the judge has watched it unrenewed for the bound.
  if (!velms::testing::machine_id().empty()) {
    const std::string elsewhere = velms::testing::lock_record(ended, "1", boot, "0123456789abcdef");
    cases.push_back({"a holder on another machine", elsewhere, true, true});
    // Its date alone never ends it; the judge's own watch does.
    cases.push_back({"a holder on another machine, dated two hours ago", elsewhere, true, true, 7200});
    cases.push_back({"a holder on another machine, watched unrenewed for the bound", elsewhere, false, false, 7200, true});
  }
  return cases;
}

// An installation over a lock file goes on unless its holder runs; then it changes nothing and
// says another process is changing the folder, or, for a holder on another machine, since when
// that machine holds it.
TEST(StaleLockInstall, AnInstallationOverALockFileGoesOnUnlessItsHolderRuns) {
  const WithoutFlock no_flock;
  velms::testing::RunWatchClock watch;
  const LiveProcess live;
  for (const LockCase& c : lock_cases(live)) {
    SCOPED_TRACE(c.name);
    StaleLockInstallation s;
    write_lock(s.lock_file, c, watch);
    const Tree before = snapshot(s.prog);
    const auto swapped = swap_parts(s.staging, s.prog, {}, std::chrono::milliseconds(0));
    if (c.holder_runs) {
      ASSERT_FALSE(swapped.status.ok());
      const std::string said = swapped.status.error_text();
      if (c.elsewhere) {
        EXPECT_TRUE(said.starts_with(kElsewhereBusy) && said.ends_with(" UTC. No changes made.")) << said;
      } else {
        EXPECT_EQ(said, kBusy);
      }
      EXPECT_EQ(snapshot(s.prog), before);
    } else {
      ASSERT_TRUE(swapped.status.ok()) << swapped.status.error_text();
      EXPECT_EQ(s.version(), "2.0.0\n");
      EXPECT_FALSE(s.lock_file_left()) << "the lock file goes with the installation";
    }
  }
}

// A kill cuts an installation short at each of its named steps and leaves its lock file behind;
// the lock file is then made to name another holder. The next start undoes or completes the
// installation (one whole version, nothing beside it) unless that holder runs: then it leaves
// every file as it is.
TEST(StaleLockInstall, AStartUndoesAnInstallationCutShortBesideALockFileWhoseHolderIsGone) {
  const WithoutFlock no_flock;
  velms::testing::RunWatchClock watch;
  const LiveProcess live;
  Tree old_state, new_state;
  std::vector<std::string> steps;
  {
    StaleLockInstallation whole;
    old_state = snapshot(whole.prog);
    const auto out = swap_parts(whole.staging, whole.prog, [&](std::string_view step) -> platform::Status {
      steps.emplace_back(step);
      return {};
    });
    ASSERT_TRUE(out.status.ok()) << out.status.error_text();
    ASSERT_TRUE(cleanup_old_files_in(whole.prog));
    new_state = snapshot(whole.prog);
  }
  ASSERT_GE(steps.size(), 4u);
  for (const LockCase& c : lock_cases(live)) {
    for (const std::string& step : steps) {
      SCOPED_TRACE(std::string(c.name) + ", killed at step '" + step + "'");
      StaleLockInstallation s;
      const pid_t pid = ::fork();
      if (pid == 0) {
        (void)swap_parts(s.staging, s.prog, [&](std::string_view at) -> platform::Status {
          if (at == step) ::raise(SIGKILL);
          return {};
        });
        ::_exit(3);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      ASSERT_TRUE(s.lock_file_left()) << "the killed installation's lock file";
      write_lock(s.lock_file, c, watch);
      const Tree cut = snapshot(s.prog);

      bridge::testing::LogCapture log;
      set_update_problem({});
      EXPECT_TRUE(cleanup_old_files_in(s.prog));
      const std::string busy_line =
          "[UPDATE] Another Velms process is changing " + bridge::display_path(s.prog) + "; its files are left as they are";
      if (c.holder_runs) {
        EXPECT_EQ(snapshot(s.prog), cut);
        if (!c.elsewhere) {
          EXPECT_TRUE(log.contains(busy_line));
          continue;
        }
        // Never said to be another process here; the cut-short installation is told.
        EXPECT_FALSE(log.contains(busy_line));
        const auto lines = log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
          return line.starts_with("[UPDATE] the program folder is locked by Velms on another machine since ") &&
                 line.ends_with(": " + bridge::display_path(s.prog) + " is left as it is");
        }));
        EXPECT_TRUE(update_problem().starts_with("The last update was not finished, and the program folder is locked by "
                                                 "Velms on another machine since "))
            << update_problem();
        continue;
      }
      EXPECT_FALSE(log.contains(busy_line));
      EXPECT_EQ(update_problem(), "");
      EXPECT_FALSE(s.lock_file_left());
      const Tree after = snapshot(s.prog);
      EXPECT_TRUE(after == old_state || after == new_state)
          << "a mix of versions or leftovers: " << after.size() << " entries (old " << old_state.size() << ", new "
          << new_state.size() << ")";
      // And an installation now goes on.
      StaleLockInstallation fresh;
      EXPECT_TRUE(swap_parts(fresh.staging, s.prog, {}, std::chrono::milliseconds(0)).status.ok());
      EXPECT_EQ(s.version(), "2.0.0\n");
    }
  }
}

}  // namespace
}  // namespace updates
