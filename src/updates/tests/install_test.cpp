// Unpacking and the swap in temporary folders: a swap with its backups and their clean-up, the
// parts an archive may leave out, hostile archives, and a failure injected at each step.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "bridge_test_support.hpp"
#include "fs_calls.h"
#include "update_fixtures.hpp"
#include "updates/install.hpp"
#include "updates/places.hpp"

namespace updates {
namespace {

using bridge::testing::TempDir;
using testing::Entry;
using testing::read_text;
using testing::snapshot;
using testing::tar_gz;
using testing::write_text;

// A program folder with every packaged part, version 1.
void old_installation(const fs::path& d) {
  write_text(d / "velms", "old program");
  ::chmod((d / "velms").c_str(), 0755);
  write_text(d / "velms-backend" / "velms-backend", "old backend");
  write_text(d / "velms-backend" / "VERSION", "1.0.0\n");
  fs::create_symlink("VERSION", d / "velms-backend" / "version-link");
  write_text(d / "covenant" / "c.txt", "old covenant");
  write_text(d / "node" / "n.txt", "old node");
  write_text(d / "models" / "m.bin", "models stay");
}

std::vector<Entry> full_package() {
  return {testing::folder("velms-backend"), testing::file("velms-backend/velms-backend", "new backend", 0755),
          testing::file("velms-backend/VERSION", "2.0.0\n"), testing::symlink("velms-backend/lib-link", "VERSION"),
          testing::symlink("velms-backend/chain-link", "lib-link"), testing::symlink("velms-backend/up", ".."),
          testing::symlink("velms-backend/back", "up/velms-backend/VERSION"),
          testing::hardlink("velms-backend/VERSION.copy", "velms-backend/VERSION"),
          testing::file("covenant/c.txt", "new covenant"), testing::file("node/n.txt", "new node"),
          testing::file("velms", "new program", 0755), testing::file("README", "not installed")};
}

// Unpacks the archive bytes into <dir>/staging through a file, as the installation does.
platform::Status unpack(const fs::path& dir, const std::string& archive, const ExtractLimits& limits = {}) {
  write_text(dir / "pkg.tar.gz", archive);
  fs::create_directories(dir / "staging");
  const int fd = ::open((dir / "pkg.tar.gz").c_str(), O_RDONLY | O_CLOEXEC);
  auto st = extract_package(fd, fs::canonical(dir / "staging"), limits);
  ::close(fd);
  return st;
}

TEST(Swap, ReplacesEveryPartKeepingBackupsUntilTheCleanUp) {
  TempDir dir;
  const fs::path prog = dir.path() / "program";
  old_installation(prog);
  ASSERT_TRUE(unpack(dir.path(), tar_gz(full_package())).ok());
  const auto out = swap_parts(dir.path() / "staging", prog);
  ASSERT_TRUE(out.status.ok()) << out.status.error_text();
  EXPECT_EQ(read_text(prog / "velms"), "new program");
  EXPECT_EQ(read_text(prog / "velms-backend" / "VERSION"), "2.0.0\n");
  EXPECT_EQ(read_text(prog / "velms-backend" / "lib-link"), "2.0.0\n");
  EXPECT_EQ(read_text(prog / "velms-backend" / "chain-link"), "2.0.0\n") << "a chain of links that stays inside";
  EXPECT_EQ(read_text(prog / "velms-backend" / "back"), "2.0.0\n");
  EXPECT_EQ(read_text(prog / "velms-backend" / "VERSION.copy"), "2.0.0\n") << "a hard link inside the package";
  EXPECT_EQ(fs::status(prog / "velms-backend" / "velms-backend").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(read_text(prog / "covenant" / "c.txt"), "new covenant");
  EXPECT_EQ(read_text(prog / "node" / "n.txt"), "new node");
  EXPECT_EQ(read_text(prog / "velms.old"), "old program");
  EXPECT_EQ(read_text(prog / "velms-backend.old" / "VERSION"), "1.0.0\n");
  EXPECT_FALSE(present(prog / "README"));
  EXPECT_EQ(read_text(prog / "models" / "m.bin"), "models stay");

  // The next start removes the backups.
  EXPECT_TRUE(cleanup_old_files_in(prog));
  for (const char* old : {"velms.old", "velms-backend.old", "covenant.old", "node.old"}) EXPECT_FALSE(present(prog / old)) << old;
  EXPECT_EQ(read_text(prog / "velms"), "new program");
}

// A version kept on trial (one failed start so far) that the next installation replaces: its
// trial ends with it, and the backups are then the version it replaced.
TEST(Swap, AnInstallationOverAVersionOnTrialEndsItsTrial) {
  TempDir dir;
  const fs::path prog = dir.path() / "program";
  old_installation(prog);
  ASSERT_TRUE(unpack(dir.path(), tar_gz(full_package())).ok());
  ASSERT_TRUE(swap_parts(dir.path() / "staging", prog, {}, std::chrono::seconds(10), [] { return platform::Status{}; }, true).status.ok());
  ASSERT_EQ(record_trial_start(prog, false).step, TrialStep::counted);
  fs::remove_all(dir.path() / "staging");
  ASSERT_TRUE(unpack(dir.path(), tar_gz({testing::file("velms-backend/velms-backend", "newer backend", 0755),
                                         testing::file("velms-backend/VERSION", "3.0.0\n")}))
                  .ok());
  const auto out = swap_parts(dir.path() / "staging", prog);
  ASSERT_TRUE(out.status.ok()) << out.status.error_text();
  EXPECT_EQ(read_text(prog / "velms-backend" / "VERSION"), "3.0.0\n");
  EXPECT_EQ(read_text(prog / "velms-backend.old" / "VERSION"), "2.0.0\n") << "the backup is the version on trial";
  EXPECT_FALSE(trial_in(prog).has_value());
  EXPECT_FALSE(present(prog / "velms-update.trial"));
  EXPECT_FALSE(present(prog / "velms.old")) << "the earlier trial's backups are gone";
  EXPECT_EQ(read_text(prog / "velms"), "new program");
}

TEST(Swap, PartsTheArchiveOrTheInstallationLacks) {
  struct Case {
    const char* name;
    std::vector<Entry> package;
    std::vector<const char*> absent;  // parts removed from the old installation first
    std::vector<std::pair<const char*, const char*>> expected;  // file -> contents afterwards
    std::vector<const char*> no_backup;
  };
  const Case cases[] = {
      {"only the program file", {testing::file("velms", "new program")}, {},
       {{"velms", "new program"}, {"velms-backend/VERSION", "1.0.0\n"}, {"covenant/c.txt", "old covenant"}},
       {"velms-backend.old", "covenant.old", "node.old"}},
      {"a backend for an installation without one", {testing::file("velms-backend/VERSION", "2.0.0\n")}, {"velms-backend"},
       {{"velms", "old program"}}, {"velms-backend", "velms-backend.old"}},
      {"a new support folder", {testing::file("covenant/c.txt", "new covenant")}, {"covenant"},
       {{"covenant/c.txt", "new covenant"}}, {"covenant.old"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path prog = dir.path() / "program";
    old_installation(prog);
    for (const char* a : c.absent) fs::remove_all(prog / a);
    ASSERT_TRUE(unpack(dir.path(), tar_gz(c.package)).ok()) << c.name;
    const auto out = swap_parts(dir.path() / "staging", prog);
    ASSERT_TRUE(out.status.ok()) << c.name << ": " << out.status.error_text();
    for (const auto& [file, text] : c.expected) EXPECT_EQ(read_text(prog / file), text) << c.name << ": " << file;
    for (const char* p : c.no_backup) EXPECT_FALSE(present(prog / p)) << c.name << ": " << p;
  }
}

TEST(Extract, HostileArchivesWriteNothingOutsideStaging) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {"absolute path", {testing::file("/tmp/velms-evil", "x")}},
      {"climbs out", {testing::file("velms-backend/../../outside/evil", "x")}},
      {"climbs out at the top", {testing::file("../outside/evil", "x")}},
      {"link out of the package", {testing::symlink("velms-backend/out", "../../outside")}},
      {"absolute link", {testing::symlink("velms-backend/out", "/etc")}},
      {"write through a link", {testing::folder("inner"), testing::symlink("through", "inner"), testing::file("through/f", "x")}},
      {"link then a file over it", {testing::symlink("velms", "../outside/evil"), testing::file("velms", "x")}},
      {"hard link to outside", {testing::hardlink("h", "../outside/secret")}},
      {"a chain of links", {testing::symlink("velms-backend/a", ".."), testing::symlink("velms-backend/b", "a/..")}},
      {"a chain of links, the later one first",
       {testing::symlink("velms-backend/b", "a/.."), testing::symlink("velms-backend/a", "..")}},
      {"a chain through a link to a folder",
       {testing::folder("velms-backend/in"), testing::symlink("velms-backend/in/up", "../.."),
        testing::symlink("velms-backend/far", "in/up/..")}},
      {"hard link absolute", {testing::hardlink("h", "/etc/hostname")}},
      {"FIFO", {Entry{Entry::Kind::fifo, "velms-backend/pipe", {}, 0644}}},
      {"device", {Entry{Entry::Kind::chardev, "velms-backend/dev", {}, 0644}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir.path() / "outside" / "secret", "untouched");
    const auto before = snapshot(dir.path() / "outside");
    std::vector<Entry> entries{testing::file("velms-backend/VERSION", "2.0.0")};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    const auto st = unpack(dir.path(), tar_gz(entries));
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error_text().rfind("Failed to extract update archive: ", 0), 0u) << c.name << ": " << st.error_text();
    EXPECT_EQ(snapshot(dir.path() / "outside"), before) << c.name;
    EXPECT_FALSE(present("/tmp/velms-evil")) << c.name;
    // Nothing but the archive, staging and the outside folder exists beside staging.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"outside", "pkg.tar.gz", "staging"})) << c.name;
  }
}

TEST(Extract, DamagedOrOversizedArchives) {
  TempDir dir;
  const std::string whole = tar_gz(full_package());
  struct Case {
    const char* name;
    std::string bytes;
    ExtractLimits limits;
  };
  const Case cases[] = {
      {"truncated", whole.substr(0, whole.size() / 2), {}},
      {"not gzip", "plain text, not an archive", {}},
      {"too many bytes", whole, {10, 1000}},
      {"too many entries", whole, {1u << 30, 3}},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir.path() / "staging");
    const auto st = unpack(dir.path(), c.bytes, c.limits);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error_text().rfind("Failed to extract update archive: ", 0), 0u) << c.name << ": " << st.error_text();
  }
}

// A write that the disk refuses names its cause (libarchive alone says only "Write failed"). The
// child's file size limit stands in for a full disk: the refusal comes from the same writes.
TEST(Extract, AWriteTheDiskRefusesNamesTheCause) {
  TempDir dir;
  const std::string archive = tar_gz({testing::file("velms-backend/big", std::string(256 * 1024, 'x'))});
  write_text(dir.path() / "pkg.tar.gz", archive);
  fs::create_directories(dir.path() / "staging");
  const fs::path report = dir.path() / "error.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int fd = ::open((dir.path() / "pkg.tar.gz").c_str(), O_RDONLY | O_CLOEXEC);
    const auto st = extract_package(fd, fs::canonical(dir.path() / "staging"));
    const std::string text = st.ok() ? "no error" : st.error_text();
    const int out = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    (void)!::write(out, text.data(), text.size());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  const std::string text = read_text(report);
  EXPECT_EQ(text.rfind("Failed to extract update archive: ", 0), 0u) << text;
  EXPECT_NE(text.find(std::error_code(EFBIG, std::generic_category()).message()), std::string::npos) << text;
}

// A failure at any step of the swap (the part moved aside, the new one moved in) leaves the
// program folder exactly as it was, byte for byte.
TEST(Swap, AFailureAtEachStepRestoresTheOldState) {
  const std::pair<const char*, const char*> steps[] = {
      {"backup velms-backend", "Failed to backup current backend: injected. No changes made."},
      {"install velms-backend", "Failed to install new backend (rolled back): injected"},
      {"backup covenant", "Failed to backup covenant: injected (rolled back)"},
      {"install covenant", "Failed to install covenant update (rolled back): injected"},
      {"backup node", "Failed to backup node: injected (rolled back)"},
      {"install node", "Failed to install node update (rolled back): injected"},
      {"backup velms", "Failed to backup frontend binary: injected"},
      {"install velms", "Failed to install new frontend (rolled back): injected"},
  };
  for (const auto& [step, error] : steps) {
    TempDir dir;
    const fs::path prog = dir.path() / "program";
    old_installation(prog);
    const auto before = snapshot(prog);
    ASSERT_TRUE(unpack(dir.path(), tar_gz(full_package())).ok());
    std::vector<std::string> seen;
    const auto out = swap_parts(dir.path() / "staging", prog, [&, step = std::string(step)](std::string_view s) -> platform::Status {
      seen.emplace_back(s);
      if (s == step) return platform::make_error("injected");
      return {};
    });
    ASSERT_FALSE(out.status.ok()) << step;
    EXPECT_EQ(out.status.error_text(), error) << step;
    EXPECT_EQ(seen.back(), step);
    EXPECT_EQ(snapshot(prog), before) << step;
  }
}

// A move to another volume that fails part-way: the partial copy is removed and the old part is
// back under its name.
TEST(Swap, ACopyAcrossVolumesFailingPartWayRestoresTheOldState) {
  TempDir dir;
  const fs::path prog = dir.path() / "program";
  old_installation(prog);
  const auto before = snapshot(prog);
  ASSERT_TRUE(unpack(dir.path(), tar_gz(full_package())).ok());
  ASSERT_EQ(::mkfifo((dir.path() / "staging" / "node" / "zz-pipe").c_str(), 0600), 0);  // the copy cannot take it
  auto previous = set_rename_for_moves([](const fs::path&, const fs::path&, std::error_code& ec) {
    ec = std::make_error_code(std::errc::cross_device_link);
  });
  const auto out = swap_parts(dir.path() / "staging", prog);
  set_rename_for_moves(previous);
  ASSERT_FALSE(out.status.ok());
  EXPECT_EQ(out.status.error_text().rfind("Failed to install node update (rolled back): ", 0), 0u) << out.status.error_text();
  ASSERT_EQ(out.warnings.size(), 1u);
  EXPECT_EQ(out.warnings[0].rfind("Warning: failed to install node update: ", 0), 0u);
  EXPECT_EQ(snapshot(prog), before);
}

// A full disk and a read-only program folder: each refusal and each failure names its cause, the
// folder stays as it was (or, where the undo itself is refused, the update screen is told and the
// journal stays for the next start).
TEST(Swap, AFullOrReadOnlyDiskGivesItsCause) {
  const std::string full = std::error_code(ENOSPC, std::generic_category()).message();
  const std::string read_only = std::error_code(EROFS, std::generic_category()).message();
  struct Case {
    const char* name;
    const char* fail_under;  // relative to the program folder ("" : the folder itself)
    int err;
    bool data_only;
    bool cross;
    std::string error_start;
    std::string cause;
  };
  const Case cases[] = {
      {"a full disk refuses the journal", "", ENOSPC, true, false,
       "Failed to backup current backend: the installation could not be recorded: ", full},
      {"a full disk during the backend's copy", "velms-backend.partial", ENOSPC, true, true,
       "Failed to install new backend (rolled back): ", full},
      {"a full disk during the program file's copy", "velms.partial", ENOSPC, true, true,
       "Failed to install new frontend (rolled back): ", full},
      {"a read-only folder", "", EROFS, false, false, "Failed to backup current backend: the installation could not be recorded: ", read_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path prog = dir.path() / "program";
    old_installation(prog);
    const auto before = snapshot(prog);
    ASSERT_TRUE(unpack(dir.path(), tar_gz(full_package())).ok());
    set_update_problem({});
    velms_calls_arm(0, c.cross ? (dir.path() / "staging").c_str() : nullptr, (prog / c.fail_under).c_str(), c.err, c.data_only);
    const auto out = swap_parts(dir.path() / "staging", prog);
    velms_calls_disarm();
    ASSERT_FALSE(out.status.ok());
    EXPECT_EQ(out.status.error_text().rfind(c.error_start, 0), 0u) << out.status.error_text();
    EXPECT_NE(out.status.error_text().find(c.cause), std::string::npos) << out.status.error_text();
    EXPECT_EQ(snapshot(prog), before);
    EXPECT_EQ(update_problem(), "");
  }
}

// The folder turns read-only while the installation runs: its undo is refused too. The error says
// both, the update screen is told, the journal stays, and the start after the folder is writable
// again puts the old version back.
TEST(Swap, AnUndoThatIsRefusedIsToldToTheScreen) {
  TempDir dir;
  const fs::path prog = dir.path() / "program";
  old_installation(prog);
  const auto before = snapshot(prog);
  ASSERT_TRUE(unpack(dir.path(), tar_gz(full_package())).ok());
  set_update_problem({});
  const auto out = swap_parts(dir.path() / "staging", prog, [&](std::string_view step) -> platform::Status {
    if (step != "install velms") return {};
    velms_calls_arm(0, nullptr, prog.c_str(), EROFS, false);
    return platform::make_error("injected");
  });
  velms_calls_disarm();
  ASSERT_FALSE(out.status.ok());
  const std::string read_only = std::error_code(EROFS, std::generic_category()).message();
  EXPECT_EQ(out.status.error_text().rfind("Failed to install new frontend: injected. The installation could not be undone: ", 0), 0u)
      << out.status.error_text();
  EXPECT_NE(out.status.error_text().find(read_only), std::string::npos) << out.status.error_text();
  const std::string problem = update_problem();
  EXPECT_EQ(problem.rfind("The last update could not be finished or undone: ", 0), 0u) << problem;
  EXPECT_NE(problem.find(read_only), std::string::npos) << problem;
  EXPECT_NE(problem.find("can be written to, then start Velms again"), std::string::npos) << problem;
  EXPECT_TRUE(present(prog / "velms-update.journal"));
  EXPECT_EQ(read_text(prog / "velms"), "old program") << "the program file was never replaced";

  // Still read-only at the next start: nothing changes, the screen is told again.
  set_update_problem({});
  velms_calls_arm(0, nullptr, prog.c_str(), EROFS, false);
  EXPECT_TRUE(cleanup_old_files_in(prog));
  velms_calls_disarm();
  EXPECT_NE(update_problem().find(read_only), std::string::npos) << update_problem();
  // Writable again: the old version is back and the screen has nothing to say.
  EXPECT_TRUE(cleanup_old_files_in(prog));
  EXPECT_EQ(update_problem(), "");
  EXPECT_EQ(snapshot(prog), before);
  // And an installation refuses to start on a folder the last one left unsettled.
  write_text(prog / "velms-update.journal", "installing\nadded velms\n");
  const auto refused = swap_parts(dir.path() / "staging", prog);
  EXPECT_EQ(refused.status.error_text(), "Failed to install the update: the last update could not be finished or undone. No changes made.");
  fs::remove(prog / "velms-update.journal");
  set_update_problem({});
}

// The same on a real small file system: the program folder on a tmpfs of 128 KiB of its own (in a
// mount namespace of a child, so nothing outside sees it; skipped where namespaces are not allowed),
// the updates folder on another volume. The program file's copy fills the disk; then the folder is
// made read-only, for an installation and for the undo of an unfinished one.
TEST(Swap, ARealFullDiskAndReadOnlyFolderGiveTheirCause) {
  TempDir dir;
  const fs::path volume = dir.path() / "volume";
  const fs::path prog = volume / "program";
  fs::create_directories(volume);
  std::vector<Entry> package = full_package();
  package.erase(std::remove_if(package.begin(), package.end(), [](const Entry& e) { return e.path == "velms"; }), package.end());
  package.push_back(testing::file("velms", std::string(256 * 1024, 'p'), 0755));
  ASSERT_TRUE(unpack(dir.path(), tar_gz(package)).ok());
  const fs::path report = dir.path() / "report.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=128k") != 0) {
      ::_exit(77);
    }
    std::string out;
    auto line = [&](const std::string& name, const std::string& text) { out += name + "\t" + text + "\n"; };
    old_installation(prog);
    const auto before = snapshot(prog);
    const auto full = swap_parts(dir.path() / "staging", prog);
    line("full", full.status.ok() ? "installed" : full.status.error_text());
    line("full unchanged", snapshot(prog) == before ? "yes" : "no");
    ::mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
    const auto refused = swap_parts(dir.path() / "staging", prog);
    line("read-only", refused.status.ok() ? "installed" : refused.status.error_text());
    // An unfinished installation's journal and a backup, then the folder read-only at the start.
    ::mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT, nullptr);
    write_text(prog / "velms-update.journal", "installing\n");
    fs::copy(prog / "velms-backend", prog / "velms-backend.old", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    ::mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
    set_update_problem({});
    (void)cleanup_old_files_in(prog);
    line("undo", update_problem());
    write_text(report, out);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a small file system here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::map<std::string, std::string> got;
  std::istringstream in(read_text(report));
  for (std::string l; std::getline(in, l);) got[l.substr(0, l.find('\t'))] = l.substr(l.find('\t') + 1);
  const std::string full = std::error_code(ENOSPC, std::generic_category()).message();
  const std::string read_only = std::error_code(EROFS, std::generic_category()).message();
  EXPECT_EQ(got["full"], "Failed to install new frontend (rolled back): " + full);
  EXPECT_EQ(got["full unchanged"], "yes");
  EXPECT_EQ(got["read-only"].rfind("Failed to backup current backend: the installation could not be recorded: ", 0), 0u) << got["read-only"];
  EXPECT_NE(got["read-only"].find("could not be written: " + read_only), std::string::npos) << got["read-only"];
  EXPECT_EQ(got["undo"].rfind("The last update could not be finished or undone: ", 0), 0u) << got["undo"];
  EXPECT_NE(got["undo"].find(read_only), std::string::npos) << got["undo"];
}

}  // namespace
}  // namespace updates
