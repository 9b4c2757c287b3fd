// The swap and the next start's clean-up killed before each of their calls that change the disk
// (counted by the interposed calls of fs_calls.c, not at named steps), on one volume, across
// volumes (a rename or link out of the updates folder fails with EXDEV), on a file system
// without hard links (the program file's backup is a copy then) and on one without flock (the
// folder's lock is its lock file then, which the comparisons set aside), and an installation killed
// and then its clean-up killed too: right after every kill the program file is there and whole
// (the old one or the new one), and once a clean-up has run to its end the program folder holds
// exactly the old version or the new one, its VERSION with it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "fs_calls.h"
#include "update_fixtures.hpp"
#include "updates/install.hpp"
#include "updates/places.hpp"

namespace updates {
namespace killed_install {
namespace {

using testing::Entry;
using testing::read_text;
using testing::ScratchDir;
using testing::snapshot;
using testing::tar_gz;
using testing::Tree;
using testing::write_text;

const std::string kOldProgram = "old program, version 1";
const std::string kNewProgram = "new program, version 2, somewhat longer";

// Version 1: the backend, a support folder "node", no "covenant", the program file.
void old_installation(const fs::path& d) {
  write_text(d / "velms", kOldProgram);
  ::chmod((d / "velms").c_str(), 0755);
  write_text(d / "velms-backend" / "velms-backend", "old backend");
  ::chmod((d / "velms-backend" / "velms-backend").c_str(), 0755);
  write_text(d / "velms-backend" / "lib" / "a", "old a");
  write_text(d / "velms-backend" / "VERSION", "1.0.0\n");
  write_text(d / "node" / "n.txt", "old node");
  write_text(d / "models" / "m.bin", "models stay");
}

// Version 2 of every part, "covenant" new.
std::string package() {
  return tar_gz({testing::file("velms-backend/velms-backend", "new backend", 0755), testing::file("velms-backend/VERSION", "2.0.0\n"),
                 testing::file("velms-backend/lib/a", "new a"), testing::symlink("velms-backend/version-link", "VERSION"),
                 testing::file("covenant/c.txt", "new covenant"), testing::file("node/n.txt", "new node"),
                 testing::file("velms", kNewProgram, 0755)});
}

// <root>/program and <root>/updates/staging, the package unpacked there.
struct Scene {
  fs::path root;
  fs::path prog() const { return root / "program"; }
  fs::path updates() const { return root / "updates"; }
  fs::path staging() const { return root / "updates" / "staging"; }
};

void copy_scene(const Scene& from, const Scene& to) {
  std::error_code ec;
  fs::remove_all(to.root, ec);
  fs::copy(from.root, to.root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

Scene make_template(const fs::path& root) {
  Scene s{root};
  old_installation(s.prog());
  fs::create_directories(s.staging());
  write_text(root / "pkg.tar.gz", package());
  const int fd = ::open((root / "pkg.tar.gz").c_str(), O_RDONLY | O_CLOEXEC);
  const auto st = extract_package(fd, s.staging());
  ::close(fd);
  if (!st) throw std::runtime_error(st.error_text());
  fs::remove(root / "pkg.tar.gz");
  return s;
}

// The swap, the swap whose installed backend does not start (the check after the last part fails,
// and the swap undoes itself), the swap whose check the program's end cuts short (the journal is
// left unfinished for the next start), and the next start's clean-up.
enum class Run { swap, swap_not_starting, swap_cut_short, swap_on_trial, cleanup };

SwapOutcome swap_not_starting(const Scene& s) {
  return swap_parts(s.staging(), s.prog(), {}, std::chrono::seconds(10),
                    [] { return platform::make_error("The new backend did not start (it ended before it was ready: exit code: 3)"); });
}

SwapOutcome swap_cut_short(const Scene& s) {
  return swap_parts(s.staging(), s.prog(), {}, std::chrono::seconds(10),
                    [] { return platform::make_error(std::string(kCheckCutShortText)); });
}

// One of the swaps (`what` not the clean-up).
SwapOutcome swap_of(Run what, const Scene& s) {
  if (what == Run::swap_not_starting) return swap_not_starting(s);
  if (what == Run::swap_cut_short) return swap_cut_short(s);
  if (what == Run::swap_on_trial) {
    return swap_parts(s.staging(), s.prog(), {}, std::chrono::seconds(10), [] { return platform::Status{}; }, true);
  }
  return swap_parts(s.staging(), s.prog());
}

void run(Run what, const Scene& s) {
  if (what == Run::cleanup) {
    (void)cleanup_old_files_in(s.prog());
  } else {
    (void)swap_of(what, s);
  }
}

// Runs the swap or the clean-up in a child whose calls are counted; the child is killed before its
// n-th call. True when it was killed, false when it reached its end first (n beyond its calls).
// Where the swap runs: the updates folder on the program's volume or on another, and whether that
// file system has hard links.
enum class Disk { one_volume, across_volumes, no_hard_links, no_flock };

void arm(const Scene& s, long kill_before, Disk disk) {
  velms_calls_arm(kill_before, disk == Disk::across_volumes ? s.updates().c_str() : nullptr, nullptr, 0, 0);
  if (disk == Disk::no_hard_links) velms_calls_refuse_links();
}

// The swap (`what`) run to its end in this process on `whole`, a fresh copy of `base`, its calls
// counted.
struct CountedSwap {
  SwapOutcome out;
  long calls;
};
CountedSwap counted_swap(Run what, const Scene& base, const Scene& whole, Disk disk) {
  copy_scene(base, whole);
  arm(whole, 0, disk);
  auto out = swap_of(what, whole);
  const long calls = velms_calls_counted();
  velms_calls_disarm();
  return {std::move(out), calls};
}

bool killed_before_call(Run what, const Scene& s, long n, Disk disk) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    arm(s, n, disk);
    run(what, s);
    velms_calls_disarm();
    ::_exit(0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) throw std::runtime_error("the child could not be run");
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return false;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
  throw std::runtime_error(fmt::format("the child ended with status {}", status));
}

// The program folder's tree but for the folder lock's file (which an installation may leave).
Tree snapshot_without_lock(const fs::path& prog) {
  Tree tree = snapshot(prog);
  tree.erase(std::string(platform::durable::kFolderLockFile));
  return tree;
}

// What is wrong with the program file right now, if anything.
std::optional<std::string> program_fault(const fs::path& prog) {
  struct stat st {};
  if (::lstat((prog / "velms").c_str(), &st) != 0) return "no program file";
  if (!S_ISREG(st.st_mode)) return "the program file is not a file";
  if ((st.st_mode & 0111) == 0) return "the program file is not executable";
  const std::string text = read_text(prog / "velms");
  if (text != kOldProgram && text != kNewProgram) return fmt::format("the program file holds '{}'", text);
  return std::nullopt;
}

// `new_state` none: only the old version may be left (an installation that never completes).
std::optional<std::string> version_fault(const fs::path& prog, const Tree& old_state, const std::optional<Tree>& new_state) {
  const Tree after = snapshot_without_lock(prog);
  const std::string version = present(prog / "velms-backend" / "VERSION") ? read_text(prog / "velms-backend" / "VERSION") : "nothing";
  if (after == old_state && version == "1.0.0\n") return std::nullopt;
  if (new_state && after == *new_state && version == "2.0.0\n") return std::nullopt;
  std::string names;
  for (const auto& [name, value] : after) names += " " + name;
  return fmt::format("neither version after the clean-up (VERSION reads {}):{}", version, names);
}

// The state a clean-up starts from, for telling apart the kills that left different ones: every
// entry (kind, permissions, contents) and which files are one file under two names.
std::string state_key(const Scene& s) {
  std::string key;
  for (const auto& [name, value] : snapshot(s.root)) key += name + "=" + value + "\n";
  std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> inodes;
  for (const auto& e : fs::recursive_directory_iterator(s.root)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) {
      inodes[{st.st_dev, st.st_ino}].push_back(e.path().lexically_relative(s.root).string());
    }
  }
  for (auto& [inode, names] : inodes) {
    std::sort(names.begin(), names.end());
    for (const auto& n : names) key += n + " ";
    key += "are one file\n";
  }
  return key;
}

// The counter sees the calls the standard library's file-system functions make (they reach the C
// library through its exported names), so no call of the swap goes uncounted.
TEST(KilledInstall, TheCounterSeesTheStandardLibrarysCalls) {
  ScratchDir dir{"velms-killed"};
  const fs::path d = dir.path();
  struct Call {
    const char* name;
    std::function<void()> make;
  };
  const Call calls[] = {
      {"create_directory", [&] { fs::create_directory(d / "a"); }},
      {"an ofstream", [&] { std::ofstream(d / "a" / "f", std::ios::binary) << "text"; }},
      {"copy_file", [&] { fs::copy_file(d / "a" / "f", d / "a" / "g"); }},
      {"rename", [&] { fs::rename(d / "a" / "g", d / "a" / "h"); }},
      {"create_symlink", [&] { fs::create_symlink("f", d / "a" / "l"); }},
      {"permissions", [&] { fs::permissions(d / "a" / "f", fs::perms::owner_all); }},
      {"remove_all", [&] { fs::remove_all(d / "a"); }},
  };
  for (const auto& c : calls) {
    velms_calls_arm(0, nullptr, nullptr, 0, 0);
    c.make();
    const long counted = velms_calls_counted();
    velms_calls_disarm();
    EXPECT_GT(counted, 0) << c.name;
  }
}

const char* disk_name(Disk disk) {
  return disk == Disk::one_volume       ? "on one volume"
         : disk == Disk::across_volumes ? "across volumes"
         : disk == Disk::no_hard_links  ? "without hard links"
                                        : "without flock";
}

// Without flock here and in every child (ENOLCK, as on a network file system without its lock
// service) while it lives.
class NoFlock {
 public:
  explicit NoFlock(Disk disk) : on_(disk == Disk::no_flock) {
    if (on_) {
      previous_ = platform::durable::set_flock_for_folder_locks([](int, int) {
        errno = ENOLCK;
        return -1;
      });
    }
  }
  ~NoFlock() {
    if (on_) platform::durable::set_flock_for_folder_locks(previous_);
  }

 private:
  bool on_;
  platform::durable::FlockFn previous_;
};

// The swap (`what`) killed before each of its calls in turn, each kill's next start killed before
// each of its own calls in turn, then the start after it: after every kill the program file is whole,
// and after the last start one version is there (only the old one when `new_state` is none).
void kill_before_every_call(const fs::path& root, const Scene& base, Run what, Disk disk, long swap_calls,
                            const Tree& old_state, const std::optional<Tree>& new_state) {
  std::vector<std::string> faults;
  std::set<std::string> seen;
  long kills = 0;
  const Scene killed{root / "killed"};
  const Scene again{root / "again"};
  for (long n = 1;; ++n) {
    copy_scene(base, killed);
    if (!killed_before_call(what, killed, n, disk)) break;
    ++kills;
    const std::string at = fmt::format("swap killed before call {}", n);
    if (auto fault = program_fault(killed.prog())) faults.push_back(at + ": " + *fault);
    // A kill before a call that changed nothing visible (a flush) leaves a state already seen,
    // whose clean-up runs the same calls: it is killed in turn only once.
    if (!seen.insert(state_key(killed)).second) continue;
    // The next start, killed before each of its calls in turn, then the start after it.
    for (long m = 1;; ++m) {
      copy_scene(killed, again);
      const bool cut = killed_before_call(Run::cleanup, again, m, disk == Disk::no_hard_links ? disk : Disk::one_volume);
      const std::string then = cut ? fmt::format("{}, clean-up killed before call {}", at, m) : at + ", then the clean-up";
      if (auto fault = program_fault(again.prog())) faults.push_back(then + ": " + *fault);
      if (cut) {
        ++kills;
        (void)cleanup_old_files_in(again.prog());
      }
      if (auto fault = version_fault(again.prog(), old_state, new_state)) faults.push_back(then + ": " + *fault);
      if (!cut) break;
    }
  }
  EXPECT_EQ(faults.size(), 0u) << faults.size() << " of " << kills << " kills went wrong, the first:\n"
                               << [&] {
                                    std::string first;
                                    for (std::size_t i = 0; i < faults.size() && i < 15; ++i) first += faults[i] + "\n";
                                    return first;
                                  }();
  EXPECT_GT(kills, swap_calls);
  std::cout << disk_name(disk)
            << (what == Run::swap_not_starting ? ", its backend not starting"
                : what == Run::swap_cut_short  ? ", its check cut short by the end"
                : what == Run::swap_on_trial   ? ", kept on trial"
                                               : "")
            << ": " << swap_calls
            << " calls of the swap, " << kills << " kills (" << seen.size() << " states the swap left for a clean-up)\n";
}

TEST(KilledInstall, TheProgramFileIsNeverMissingAndTheCleanUpLeavesOneVersion) {
  ScratchDir dir{"velms-killed"};
  const Scene base = make_template(dir.path() / "template");
  const Tree old_state = snapshot(base.prog());
  for (const Disk disk : {Disk::one_volume, Disk::across_volumes, Disk::no_hard_links, Disk::no_flock}) {
    SCOPED_TRACE(disk_name(disk));
    const NoFlock no_flock(disk);
    // The whole swap and clean-up, for the new version's tree.
    const Scene whole{dir.path() / "whole"};
    const auto [out, swap_calls] = counted_swap(Run::swap, base, whole, disk);
    ASSERT_TRUE(out.status.ok()) << out.status.error_text();
    ASSERT_TRUE(cleanup_old_files_in(whole.prog()));
    const Tree new_state = snapshot(whole.prog());
    ASSERT_EQ(read_text(whole.prog() / "velms"), kNewProgram);
    ASSERT_NE(new_state, old_state);
    ASSERT_GT(swap_calls, 10);
    kill_before_every_call(dir.path(), base, Run::swap, disk, swap_calls, old_state, new_state);
  }
}

// An installation whose new backend does not start undoes itself after its last part is in place:
// killed before any of its calls, the undo's among them, it leaves the old version at the next
// start, never the new one and never a mix.
TEST(KilledInstall, AnInstallationUndoneForItsBackendLeavesTheOldVersionWhereverItIsKilled) {
  ScratchDir dir{"velms-killed"};
  const Scene base = make_template(dir.path() / "template");
  const Tree old_state = snapshot(base.prog());
  for (const Disk disk : {Disk::one_volume, Disk::no_hard_links}) {
    SCOPED_TRACE(disk_name(disk));
    const Scene whole{dir.path() / "whole"};
    const auto [out, swap_calls] = counted_swap(Run::swap_not_starting, base, whole, disk);
    EXPECT_EQ(out.status.error_text(),
              "The new backend did not start (it ended before it was ready: exit code: 3): the update was rolled back");
    EXPECT_EQ(snapshot_without_lock(whole.prog()), old_state) << "undone at once, nothing left for the next start";
    ASSERT_GT(swap_calls, 10);
    kill_before_every_call(dir.path(), base, Run::swap_not_starting, disk, swap_calls, old_state, std::nullopt);
  }
}

// An installation whose check the program's end cuts short leaves every new part in place and its
// journal unfinished: the next start puts the old version back. Killed before any of its calls,
// and each next start killed before each of its own (the lock file's takeover's among them, without
// flock), only the old version is left once a start has run to its end.
TEST(KilledInstall, AnInstallationWhoseCheckTheEndCutShortLeavesTheOldVersionWhereverItIsKilled) {
  ScratchDir dir{"velms-killed"};
  const Scene base = make_template(dir.path() / "template");
  const Tree old_state = snapshot(base.prog());
  for (const Disk disk : {Disk::one_volume, Disk::no_flock}) {
    SCOPED_TRACE(disk_name(disk));
    const NoFlock no_flock(disk);
    const Scene whole{dir.path() / "whole"};
    const auto [out, swap_calls] = counted_swap(Run::swap_cut_short, base, whole, disk);
    EXPECT_TRUE(out.left_unfinished);
    EXPECT_EQ(out.status.error_text(), kCheckCutShortText);
    EXPECT_EQ(read_text(whole.prog() / "velms"), kNewProgram) << "every part left in place";
    set_update_notice({});
    ASSERT_TRUE(cleanup_old_files_in(whole.prog()));
    EXPECT_EQ(snapshot_without_lock(whole.prog()), old_state) << "the next start puts the old version back";
    EXPECT_EQ(update_notice(), "The update to 2.0.0 did not finish and was undone; 1.0.0 runs.") << "and tells it";
    ASSERT_GT(swap_calls, 10);
    kill_before_every_call(dir.path(), base, Run::swap_cut_short, disk, swap_calls, old_state, std::nullopt);
  }
}

// An installation kept on trial writes the trial's record before its journal says complete: killed
// before any of its calls, and each next start killed before each of its own, it leaves the old
// version or the new one on trial with every backup, never the new one without them.
TEST(KilledInstall, AnInstallationKeptOnTrialLeavesTheOldVersionOrTheTrialWhereverItIsKilled) {
  ScratchDir dir{"velms-killed"};
  const Scene base = make_template(dir.path() / "template");
  const Tree old_state = snapshot(base.prog());
  const Scene whole{dir.path() / "whole"};
  const auto [out, swap_calls] = counted_swap(Run::swap_on_trial, base, whole, Disk::one_volume);
  ASSERT_TRUE(out.status.ok()) << out.status.error_text();
  ASSERT_TRUE(cleanup_old_files_in(whole.prog()));
  ASSERT_TRUE(trial_in(whole.prog()).has_value());
  const Tree trial_state = snapshot_without_lock(whole.prog());
  ASSERT_TRUE(trial_state.count("velms-backend.old") != 0) << "the backups stay";
  ASSERT_GT(swap_calls, 10);
  kill_before_every_call(dir.path(), base, Run::swap_on_trial, Disk::one_volume, swap_calls, old_state, trial_state);
}

// The bookkeeping of a version kept on trial, each start's record of it and the put-back after its
// second failure in a row, killed before each of their calls, each next start's clean-up killed
// before each of its own, then the start after it: the program file is whole after every kill, and
// once a start has run to its end the folder holds one of the states the step goes between (the
// trial before or after its record, the new version kept without backups, or the old version back),
// never a mix and never a trial without its backups.
enum class TrialRun { served, failed_once, failed_twice };

const char* trial_run_name(TrialRun what) {
  return what == TrialRun::served ? "a start that serves" : what == TrialRun::failed_once ? "a first failed start" : "a second failed start";
}

void run_trial(TrialRun what, const Scene& s) {
  const TrialOutcome outcome = record_trial_start(s.prog(), what == TrialRun::served);
  if (outcome.step == TrialStep::put_back) (void)put_back_failed_trial(s.prog());
}

bool trial_killed_before_call(TrialRun what, const Scene& s, long n) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    velms_calls_arm(n, nullptr, nullptr, 0, 0);
    run_trial(what, s);
    velms_calls_disarm();
    ::_exit(0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) throw std::runtime_error("the child could not be run");
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return false;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
  throw std::runtime_error(fmt::format("the child ended with status {}", status));
}

TEST(KilledInstall, ATrialsRecordsAndItsPutBackLeaveOneWholeStateWhereverTheyAreKilled) {
  ScratchDir dir{"velms-killed"};
  const Scene base = make_template(dir.path() / "template");
  const Tree old_state = snapshot(base.prog());
  for (const Disk disk : {Disk::one_volume, Disk::no_flock}) {
    SCOPED_TRACE(disk_name(disk));
    const NoFlock no_flock(disk);
    // The new version kept on trial, no start recorded yet; then one failed start recorded; then
    // the new version kept for good.
    const Scene trial0{dir.path() / "trial0"};
    copy_scene(base, trial0);
    const SwapOutcome swapped = swap_parts(trial0.staging(), trial0.prog(), {}, std::chrono::seconds(10), [] { return platform::Status{}; }, true);
    ASSERT_TRUE(swapped.status.ok()) << swapped.status.error_text();
    ASSERT_TRUE(cleanup_old_files_in(trial0.prog()));
    ASSERT_TRUE(trial_in(trial0.prog()).has_value()) << "the clean-up keeps a trial";
    ASSERT_TRUE(present(trial0.prog() / "velms-backend.old")) << "and its backups";
    const Tree trial0_state = snapshot_without_lock(trial0.prog());
    const Scene trial1{dir.path() / "trial1"};
    copy_scene(trial0, trial1);
    ASSERT_EQ(record_trial_start(trial1.prog(), false).step, TrialStep::counted);
    ASSERT_TRUE(cleanup_old_files_in(trial1.prog()));
    ASSERT_EQ(trial_in(trial1.prog())->failures, 1);
    const Tree trial1_state = snapshot_without_lock(trial1.prog());
    const Scene kept{dir.path() / "kept"};
    copy_scene(trial0, kept);
    ASSERT_EQ(record_trial_start(kept.prog(), true).step, TrialStep::kept);
    const Tree kept_state = snapshot_without_lock(kept.prog());
    EXPECT_FALSE(present(kept.prog() / "velms-backend.old"));
    EXPECT_EQ(read_text(kept.prog() / "velms-backend" / "VERSION"), "2.0.0\n");
    const Scene back{dir.path() / "back"};
    copy_scene(trial1, back);
    set_update_notice({});
    ASSERT_EQ(record_trial_start(back.prog(), false).step, TrialStep::put_back);
    ASSERT_TRUE(put_back_failed_trial(back.prog()));
    const std::string put_back_notice = "The update to 2.0.0 failed to start twice in a row and was undone; 1.0.0 runs.";
    EXPECT_EQ(update_notice(), put_back_notice);
    EXPECT_TRUE(present(back.prog() / kUpdateNoticeFile)) << "the notice is kept until it is told";
    update_notice_told(back.prog());
    EXPECT_EQ(snapshot_without_lock(back.prog()), old_state) << "the second failure in a row puts the old version back";

    struct Step {
      TrialRun what;
      const Scene& from;
      std::vector<const Tree*> states;  // where it may be left once a start has run
    };
    const Step steps[] = {{TrialRun::served, trial0, {&trial0_state, &kept_state}},
                          {TrialRun::failed_once, trial0, {&trial0_state, &trial1_state}},
                          {TrialRun::failed_twice, trial1, {&trial1_state, &old_state}}};
    for (const Step& step : steps) {
      SCOPED_TRACE(trial_run_name(step.what));
      std::vector<std::string> faults;
      std::set<std::string> seen;
      long kills = 0;
      const Scene killed{dir.path() / "killed"};
      const Scene again{dir.path() / "again"};
      auto judge = [&](const Scene& s, const std::string& at) {
        if (step.what == TrialRun::failed_twice) {
          // The start after it (its clean-up) tells the put-back, however far it had come; the
          // screen then told, its notice goes.
          set_update_notice({});
          (void)cleanup_old_files_in(s.prog());
          Tree settled = snapshot_without_lock(s.prog());
          settled.erase(std::string(kUpdateNoticeFile));
          if (settled == old_state && update_notice() != put_back_notice) {
            faults.push_back(at + ": the put-back is not told: '" + update_notice() + "'");
          }
          update_notice_told(s.prog());
          set_update_notice({});
        }
        const Tree now = snapshot_without_lock(s.prog());
        if (std::none_of(step.states.begin(), step.states.end(), [&](const Tree* t) { return *t == now; })) {
          std::string names;
          for (const auto& [name, value] : now) names += " " + name;
          faults.push_back(at + ": none of its states:" + names);
        }
      };
      for (long n = 1;; ++n) {
        copy_scene(step.from, killed);
        if (!trial_killed_before_call(step.what, killed, n)) {
          // Run to its end: the state after it, once a start has run.
          (void)cleanup_old_files_in(killed.prog());
          judge(killed, "run to its end");
          EXPECT_EQ(snapshot_without_lock(killed.prog()), *step.states.back()) << "the step's own end";
          break;
        }
        ++kills;
        const std::string at = fmt::format("killed before call {}", n);
        if (auto fault = program_fault(killed.prog())) faults.push_back(at + ": " + *fault);
        if (!seen.insert(state_key(killed)).second) continue;
        for (long m = 1;; ++m) {
          copy_scene(killed, again);
          const bool cut = killed_before_call(Run::cleanup, again, m, Disk::one_volume);
          const std::string then = cut ? fmt::format("{}, clean-up killed before call {}", at, m) : at + ", then the clean-up";
          if (auto fault = program_fault(again.prog())) faults.push_back(then + ": " + *fault);
          if (cut) {
            ++kills;
            (void)cleanup_old_files_in(again.prog());
          }
          judge(again, then);
          if (!cut) break;
        }
      }
      EXPECT_EQ(faults.size(), 0u) << faults.size() << " of " << kills << " kills went wrong, the first:\n" << [&] {
        std::string first;
        for (std::size_t i = 0; i < faults.size() && i < 15; ++i) first += faults[i] + "\n";
        return first;
      }();
      EXPECT_GT(kills, 2);
      std::cout << disk_name(disk) << ", " << trial_run_name(step.what) << ": " << kills << " kills\n";
    }
  }
}

}  // namespace
}  // namespace killed_install
}  // namespace updates
