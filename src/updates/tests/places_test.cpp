// The places of the heavy update over temporary folders: the version file, the heavy-bundle test,
// the updates folder from the environment, the clean-up at start and the moves across volumes.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <set>

#include "bridge_test_support.hpp"
#include "fs_calls.h"
#include "platform/core/log.hpp"
#include "update_fixtures.hpp"
#include "updates/places.hpp"

namespace updates {
namespace {

using bridge::testing::TempDir;
using testing::read_text;
using testing::snapshot;
using testing::write_text;

// The bridge's host reports <folder>/velms as the program (none: no program path at all).
class ProgramAt {
 public:
  explicit ProgramAt(std::optional<fs::path> folder) {
    bridge::Host h;
    h.program_path = [folder]() -> std::optional<fs::path> {
      if (!folder) return std::nullopt;
      return *folder / "velms";
    };
    previous_ = bridge::set_host(h);
  }
  ~ProgramAt() { bridge::set_host(previous_); }

 private:
  bridge::Host previous_;
};

class Env {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Env() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(BackendVersion, IsTheTrimmedVersionFileOrTheDefault) {
  TempDir dir;
  ProgramAt program(dir.path());
  const fs::path file = dir.path() / "velms-backend" / "VERSION";
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
    std::string version;
  };
  const Case cases[] = {
      {"spaces and CRLF", std::string("  1.4.2 \r\n"), "1.4.2"},
      {"Unicode spaces", std::string("\xC2\xA0\xE3\x80\x80" "2.0.1\xE2\x80\xA8"), "2.0.1"},
      {"inner space kept", std::string(" 1.0 beta "), "1.0 beta"},
      {"empty file", std::string(""), ""},
      {"only white space", std::string(" \n\t"), ""},
      {"not UTF-8", std::string("1.2\xFF"), "0.0.0"},
      {"too large", std::string(70000, '1'), "0.0.0"},
      {"missing", std::nullopt, "0.0.0"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove(file, ec);
    if (c.content) write_text(file, *c.content);
    EXPECT_EQ(read_backend_version(), c.version) << c.name;
  }
  ProgramAt none(std::nullopt);
  EXPECT_EQ(read_backend_version(), "0.0.0");
}

TEST(HeavyBundle, NeedsTheExecutableInsideTheBackendFolder) {
  TempDir dir;
  ProgramAt program(dir.path());
  EXPECT_FALSE(is_heavy_bundle());
  write_text(dir.path() / "velms-backend-file", "x");
  fs::create_directories(dir.path() / "velms-backend");
  EXPECT_FALSE(is_heavy_bundle()) << "an empty backend folder";
  fs::create_directories(dir.path() / "velms-backend" / "velms-backend");
  EXPECT_TRUE(is_heavy_bundle()) << "anything at the path counts, a folder too";
  fs::remove(dir.path() / "velms-backend" / "velms-backend");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "velms-backend" / "velms-backend");
  EXPECT_TRUE(is_heavy_bundle()) << "a dangling link";
  ProgramAt none(std::nullopt);
  EXPECT_FALSE(is_heavy_bundle());
}

TEST(UpdatesDir, FollowsTheEnvironment) {
  struct Case {
    const char* name;
    const char* local;
    const char* xdg;
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"LOCALAPPDATA first", "/l", "/x", "/h", "/l/Velms/updates"},
      {"XDG data folder", nullptr, "/x", "/h", "/x/Velms/updates"},
      {"a relative XDG folder is ignored", nullptr, "rel", "/h", "/h/.local/share/Velms/updates"},
      {"HOME", nullptr, nullptr, "/h", "/h/.local/share/Velms/updates"},
      {"empty LOCALAPPDATA counts as unset", "", nullptr, "/h", "/h/.local/share/Velms/updates"},
      {"LOCALAPPDATA not UTF-8", "/l\xFF", nullptr, "/h", "/h/.local/share/Velms/updates"},
      {"nothing", nullptr, nullptr, nullptr, "./.local/share/Velms/updates"},
  };
  for (const auto& c : cases) {
    Env env;
    env.set("LOCALAPPDATA", c.local);
    env.set("XDG_DATA_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(updates_dir_path().string(), c.expected) << c.name;
  }
  TempDir dir;
  Env env;
  env.set("LOCALAPPDATA", dir.path().c_str());
  const auto made = updates_dir();
  ASSERT_TRUE(made.ok()) << made.error_text();
  EXPECT_TRUE(fs::is_directory(dir.path() / "Velms" / "updates"));
  write_text(dir.path() / "blocker", "");
  env.set("LOCALAPPDATA", (dir.path() / "blocker").c_str());
  const auto refused = updates_dir();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_text().rfind("Failed to create updates directory: ", 0), 0u) << refused.error_text();
}

TEST(Cleanup, RemovesBackupsAndPutsBackThoseWhosePartIsMissing) {
  TempDir dir;
  ProgramAt program(dir.path());
  const fs::path d = dir.path();
  EXPECT_TRUE(cleanup_old_files()) << "no leftovers";
  write_text(d / "velms-backend" / "VERSION", "2.0.0");
  write_text(d / "velms-backend.old" / "VERSION", "1.0.0");
  write_text(d / "covenant.old" / "c", "old covenant");  // its part is missing: the only copy
  write_text(d / "node" / "n", "new node");
  write_text(d / "node.old" / "n", "old node");
  write_text(d / "velms", "new program");
  write_text(d / "velms.old", "old program");
  EXPECT_TRUE(cleanup_old_files());
  EXPECT_FALSE(present(d / "velms-backend.old"));
  EXPECT_FALSE(present(d / "node.old"));
  EXPECT_FALSE(present(d / "velms.old"));
  EXPECT_FALSE(present(d / "covenant.old"));
  EXPECT_EQ(read_text(d / "covenant" / "c"), "old covenant");
  EXPECT_EQ(read_text(d / "velms-backend" / "VERSION"), "2.0.0");

  ProgramAt none(std::nullopt);
  write_text(d / "node.old" / "n", "old node");
  EXPECT_FALSE(cleanup_old_files());
  EXPECT_TRUE(present(d / "node.old")) << "nothing touched without a program folder";
}

// The clean-up in a child process, bounded (a start that hangs fails the test instead of hanging
// it): true when it ran to its end; the problem it left for the update screen in `problem`, and
// what it told of an undo in `notice` (when given).
bool cleanup_in_child(const fs::path& folder, std::string& problem, std::string* notice = nullptr) {
  const fs::path report = folder.parent_path() / "problem.txt";
  const fs::path told = folder.parent_path() / "notice.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    set_update_problem({});
    set_update_notice({});
    (void)cleanup_old_files_in(folder);
    write_text(report, update_problem());
    write_text(told, update_notice());
    ::_exit(0);
  }
  int status = 0;
  // A generous bound: the clean-up of these few files takes milliseconds.
  for (int waited = 0; waited < 60000; waited += 10) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      problem = read_text(report);
      if (notice) *notice = read_text(told);
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ::usleep(10 * 1000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return false;
}

// A program folder as an installation leaves it between its last rename and its journal's end: the
// new parts in place, the old ones as backups, a support folder added, a partial copy.
void mid_installation(const fs::path& d) {
  write_text(d / "velms-backend" / "velms-backend", "new backend");
  write_text(d / "velms-backend" / "VERSION", "2.0.0");
  write_text(d / "velms-backend.old" / "velms-backend", "old backend");
  write_text(d / "velms-backend.old" / "VERSION", "1.0.0");
  write_text(d / "covenant" / "c", "new covenant");
  write_text(d / "node.partial" / "n", "half a node");
  write_text(d / "velms", "new program");
  write_text(d / "velms.old", "old program");
}

// What the installation's journal says decides the clean-up: complete, the backups go; unfinished,
// every part is put back as it was (the part named as added removed); partial copies go in both
// cases. A journal this program did not write (a link, a FIFO, a huge file, lines it never writes)
// leaves every file as it is, ends, and leaves the update screen its sentence.
TEST(Cleanup, FollowsTheInstallationsJournalAndDistrustsAHostileOne) {
  enum class Then { new_kept, old_back, untouched };
  struct Case {
    const char* name;
    std::function<void(const fs::path& journal)> make;
    Then then;
    const char* why = "";  // in the problem's sentence
    const char* notice = "";  // what the update screen is told of an undo
  };
  const char* undone = "The update to 2.0.0 did not finish and was undone; 1.0.0 runs.";
  auto text = [](std::string t) { return [t](const fs::path& j) { write_text(j, t); }; };
  const Case cases[] = {
      {"complete", text("complete\nadded covenant\n"), Then::new_kept},
      {"complete, CRLF", text("complete\r\nadded covenant\r\n"), Then::new_kept},
      {"complete and a space", text("complete \n"), Then::new_kept},
      {"complete without a line end", text("complete"), Then::new_kept},
      {"complete, with its version", text("complete\nadded covenant\nversion 2.0.0\n"), Then::new_kept},
      {"unfinished", text("installing\nadded covenant\n"), Then::old_back, "",
       "The last update did not finish and was undone; 1.0.0 runs."},
      {"unfinished, with its version", text("installing\nadded covenant\nversion 2.0.0\n"), Then::old_back, "", undone},
      {"unfinished, CRLF", text("installing\r\nadded covenant\r\nversion 2.0.0\r\n"), Then::old_back, "", undone},
      {"a version that is no short text", text("installing\nversion 2.0.0 \x1b[31m\n"), Then::untouched,
       "is damaged (line 2 reads 'version 2.0.0 ?[31m')"},
      {"two versions", text("installing\nversion 2.0.0\nversion 3.0.0\n"), Then::untouched,
       "is damaged (line 3 reads 'version 3.0.0')"},
      {"the required parts as added", text("installing\nadded velms\nadded velms-backend\n"), Then::untouched,
       "is damaged (line 2 reads 'added velms')"},
      {"an unknown part as added", text("installing\nadded ../models\n"), Then::untouched, "is damaged (line 2 reads 'added ../models')"},
      {"damaged", text("instal"), Then::untouched, "is damaged (its first line reads 'instal')"},
      {"empty", text(""), Then::untouched, "is empty"},
      {"a link to /dev/zero", [](const fs::path& j) { fs::create_symlink("/dev/zero", j); }, Then::untouched, "is a link"},
      {"a link to a complete journal",
       [](const fs::path& j) {
         write_text(j.parent_path().parent_path() / "elsewhere", "complete\n");
         fs::create_symlink(j.parent_path().parent_path() / "elsewhere", j);
       },
       Then::untouched, "is a link"},
      {"a FIFO", [](const fs::path& j) { ASSERT_EQ(::mkfifo(j.c_str(), 0600), 0); }, Then::untouched, "is not a file"},
      {"a folder", [](const fs::path& j) { fs::create_directories(j); }, Then::untouched, "is not a file"},
      {"a huge file", text("installing\n" + std::string(8u << 20, '\n')), Then::untouched, "is larger than 4096 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path d = dir.path() / "program";
    mid_installation(d);
    c.make(d / "velms-update.journal");
    const auto before = snapshot(d);
    std::string problem;
    std::string notice;
    ASSERT_TRUE(cleanup_in_child(d, problem, &notice)) << "the clean-up did not end";
    EXPECT_EQ(notice, c.notice);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
    switch (c.then) {
      case Then::new_kept:
        EXPECT_EQ(names, (std::set<std::string>{"covenant", "velms", "velms-backend"}));
        EXPECT_EQ(read_text(d / "velms-backend" / "VERSION"), "2.0.0");
        EXPECT_EQ(read_text(d / "velms"), "new program");
        EXPECT_EQ(problem, "");
        break;
      case Then::old_back:
        EXPECT_EQ(names, (std::set<std::string>{"velms", "velms-backend"}));
        EXPECT_EQ(read_text(d / "velms-backend" / "VERSION"), "1.0.0");
        EXPECT_EQ(read_text(d / "velms"), "old program");
        EXPECT_EQ(problem, "");
        break;
      case Then::untouched:
        EXPECT_EQ(snapshot(d), before) << "every file stays as it is";
        EXPECT_EQ(problem.rfind("The last update could not be finished or undone: its record ", 0), 0u) << problem;
        EXPECT_NE(problem.find(std::string("velms-update.journal ") + c.why + "."), std::string::npos) << problem;
        EXPECT_NE(problem.find("install Velms again"), std::string::npos) << problem;
        break;
    }
  }
}

// A complete installation kept on trial keeps its backups, its journal and its trial's record at
// every start until the trial ends; one whose record counts two failures in a row is put back and
// told; a record beside no journal, or beside an unfinished one, is left over and goes.
TEST(Cleanup, KeepsATrialsBackupsAndPutsBackOneThatFailedTwice) {
  enum class Then { on_trial, new_kept, old_back };
  struct Case {
    const char* name;
    const char* journal;  // none: no journal
    const char* trial;
    Then then;
    const char* notice = "";
  };
  const char* twice = "The update to 2.0.0 failed to start twice in a row and was undone; 1.0.0 runs.";
  const Case cases[] = {
      {"on trial", "complete\nadded covenant\nversion 2.0.0\n", "trial\nversion 2.0.0\nfailures 0\n", Then::on_trial},
      {"on trial, one failure", "complete\nadded covenant\nversion 2.0.0\n", "trial\nversion 2.0.0\nfailures 1\n", Then::on_trial},
      {"a record it cannot read", "complete\nadded covenant\nversion 2.0.0\n", "trial\nfailures many\n", Then::on_trial},
      {"two failures", "complete\nadded covenant\nversion 2.0.0\n", "trial\nversion 2.0.0\nfailures 2\n", Then::old_back, twice},
      {"two failures, the version in the journal only", "complete\nadded covenant\nversion 2.0.0\n", "trial\nfailures 2\n",
       Then::old_back, twice},
      {"two failures, the put-back under way", "installing\nadded covenant\nversion 2.0.0\n", "trial\nversion 2.0.0\nfailures 2\n",
       Then::old_back, twice},
      {"an unfinished installation", "installing\nadded covenant\nversion 2.0.0\n", "trial\nversion 2.0.0\nfailures 0\n",
       Then::old_back, "The update to 2.0.0 did not finish and was undone; 1.0.0 runs."},
      {"no journal", nullptr, "trial\nversion 2.0.0\nfailures 1\n", Then::new_kept},
      // A record that is no file can be neither read nor written: the trial ends, once.
      {"the record a folder", "complete\nadded covenant\nversion 2.0.0\n", "<folder>", Then::new_kept},
      {"the record a link", "complete\nadded covenant\nversion 2.0.0\n", "<link>", Then::new_kept},
      {"the record a FIFO", "complete\nadded covenant\nversion 2.0.0\n", "<fifo>", Then::new_kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path d = dir.path() / "program";
    mid_installation(d);
    if (c.journal) write_text(d / "velms-update.journal", c.journal);
    const std::string_view trial = c.trial;
    if (trial == "<folder>") {
      write_text(d / "velms-update.trial" / "inside", "trial\nversion 2.0.0\nfailures 0\n");
    } else if (trial == "<link>") {
      write_text(dir.path() / "elsewhere", "trial\nversion 2.0.0\nfailures 0\n");
      fs::create_symlink(dir.path() / "elsewhere", d / "velms-update.trial");
    } else if (trial == "<fifo>") {
      ASSERT_EQ(::mkfifo((d / "velms-update.trial").c_str(), 0600), 0);
    } else {
      write_text(d / "velms-update.trial", c.trial);
    }
    auto before = snapshot(d);
    before.erase("node.partial");
    before.erase("node.partial/n");
    std::string problem;
    std::string notice;
    ASSERT_TRUE(cleanup_in_child(d, problem, &notice)) << "the clean-up did not end";
    EXPECT_EQ(problem, "");
    EXPECT_EQ(notice, c.notice);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
    switch (c.then) {
      case Then::on_trial:
        EXPECT_EQ(snapshot(d), before) << "everything stays but the partial copy";
        break;
      case Then::new_kept:
        EXPECT_EQ(names, (std::set<std::string>{"covenant", "velms", "velms-backend"}));
        EXPECT_EQ(read_text(d / "velms-backend" / "VERSION"), "2.0.0");
        EXPECT_FALSE(trial_in(d).has_value());
        if (trial == "<link>") {
          EXPECT_TRUE(present(dir.path() / "elsewhere")) << "only the link goes";
        }
        break;
      case Then::old_back:
        // A put-back of a trial keeps its notice on disk until the screen is told it.
        if (std::string_view(c.notice) == twice && std::string_view(c.journal).starts_with("complete")) {
          EXPECT_EQ(read_text(d / "velms-update.notice"), std::string(twice) + "\n");
          names.erase("velms-update.notice");
        }
        EXPECT_EQ(names, (std::set<std::string>{"velms", "velms-backend"}));
        EXPECT_EQ(read_text(d / "velms-backend" / "VERSION"), "1.0.0");
        EXPECT_EQ(read_text(d / "velms"), "old program");
        break;
    }
    // Nothing is left for a further start to do.
    update_notice_told(d);
    const auto settled = snapshot(d);
    std::string again_problem;
    ASSERT_TRUE(cleanup_in_child(d, again_problem));
    EXPECT_EQ(snapshot(d), settled);
  }
}

// An unfinished installation whose backup of a required part is not whole: nothing is put back
// (a part would be lost, or the folder mixed), and the screen is told.
TEST(Cleanup, NeverGivesUpARequiredPartForABackupThatIsNotWhole) {
  const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
      {"a backend backup without the backend", [](const fs::path& d) { fs::remove(d / "velms-backend.old" / "velms-backend"); }},
      {"an empty program backup", [](const fs::path& d) { write_text(d / "velms.old", ""); }},
      {"a program backup that is a folder", [](const fs::path& d) {
         fs::remove(d / "velms.old");
         fs::create_directories(d / "velms.old");
       }},
  };
  for (const auto& [name, spoil] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    const fs::path d = dir.path() / "program";
    mid_installation(d);
    fs::remove_all(d / "node.partial");
    write_text(d / "velms-update.journal", "installing\nadded covenant\n");
    spoil(d);
    const auto before = snapshot(d);
    std::string problem;
    ASSERT_TRUE(cleanup_in_child(d, problem));
    EXPECT_EQ(snapshot(d), before);
    EXPECT_EQ(problem.rfind("The last update could not be finished or undone: ", 0), 0u) << problem;
    EXPECT_NE(problem.find("is not a whole backup"), std::string::npos) << problem;
  }
}

// Only the self-update's temporary copies of the program file go.
// A backup that is its part's only copy and cannot be put back (the rename fails as a failing disk
// fails it) stays where it is, with its log line and the update screen's problem; the next start
// puts it back and the problem goes.
TEST(Cleanup, APutBackThatFailsKeepsItsProblemAndItsLogLine) {
  TempDir dir;
  const fs::path d = dir.path() / "program";
  write_text(d / "velms", "program");
  write_text(d / "velms-backend.old" / "velms-backend", "old backend");
  write_text(d / "velms-update.journal", "complete\n");
  std::vector<std::string> lines;
  auto previous = platform::log::set_sink([&](std::string_view line) { lines.emplace_back(line); });
  set_update_problem({});
  velms_calls_arm(0, nullptr, d.c_str(), EIO, 0);
  const bool answered = cleanup_old_files_in(d);
  velms_calls_disarm();
  platform::log::set_sink(previous);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(present(d / "velms-backend.old" / "velms-backend"));
  EXPECT_FALSE(present(d / "velms-backend"));
  const std::string problem = update_problem();
  EXPECT_EQ(problem.rfind("The last update could not be finished or undone: velms-backend could not be put back: Input/output error.", 0), 0u)
      << problem;
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[UPDATE] Could not restore velms-backend: velms-backend could not be put back: Input/output error"),
            lines.end());

  EXPECT_TRUE(cleanup_old_files_in(d));
  EXPECT_EQ(read_text(d / "velms-backend" / "velms-backend"), "old backend");
  EXPECT_FALSE(present(d / "velms-backend.old"));
  EXPECT_EQ(update_problem(), "");
}

TEST(Cleanup, RemovesAnInterruptedSelfUpdatesCopies) {
  TempDir dir;
  const fs::path d = dir.path();
  const char* kept[] = {"Velms.AppImage", "Velms.AppImage.update", "Velms.AppImage.0123abcd.update.keep",
                        "Velms.AppImage.0123abcg.update", "Velms.AppImage.123abcd.update", "Other.0123abcd.update"};
  for (const char* name : kept) write_text(d / name, "x");
  write_text(d / "Velms.AppImage.0123abcd.update", "a full program");
  write_text(d / "Velms.AppImage.FFFF0000.update", "another");
  fs::create_directories(d / "Velms.AppImage.00000000.update");  // not a file the installer wrote
  remove_self_update_leftovers(d / "Velms.AppImage");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
  std::set<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert("Velms.AppImage.00000000.update");
  EXPECT_EQ(names, expected);

  // At start, beside the AppImage the program runs from.
  Env env;
  write_text(d / "Velms.AppImage.0123abcd.update", "a full program");
  env.set("APPIMAGE", (d / "Velms.AppImage").c_str());
  ProgramAt program(d / "program");
  EXPECT_TRUE(cleanup_old_files());
  EXPECT_FALSE(present(d / "Velms.AppImage.0123abcd.update"));
}

// A run that ended while it unpacked or downloaded leaves nothing for the next start to keep;
// anything else in the updates folder stays.
TEST(Cleanup, RemovesAnInterruptedDownloadAndUnpacking) {
  TempDir dir;
  const fs::path d = dir.path() / "updates";
  write_text(d / "staging" / "velms-backend" / "VERSION", "2.0.0");
  write_text(d / "velms-backend-2.0.0.tar.gz.part", "half a download");
  write_text(d / "velms-backend-2.0.0.tar.gz", "a whole download");
  write_text(d / "notes.txt", "kept");
  fs::create_directories(d / "folder.part");  // not a download's file
  remove_update_leftovers(d);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"velms-backend-2.0.0.tar.gz", "notes.txt", "folder.part"}));
  remove_update_leftovers(dir.path() / "absent");  // no folder: nothing to do
}

// Moves behave the same whether the rename works or the target is on another volume (the rename
// reports the cross-volume error and the move copies): links stay links, permissions are kept.
TEST(Moves, AcrossVolumesGiveTheSameTreeAsARename) {
  for (const bool cross : {false, true}) {
    SCOPED_TRACE(cross ? "across volumes" : "rename");
    TempDir dir;
    const fs::path src = dir.path() / "src";
    write_text(src / "bin" / "tool", "#!/bin/sh\n");
    ::chmod((src / "bin" / "tool").c_str(), 0755);
    write_text(src / "lib" / "data", "data");
    fs::create_symlink("../lib/data", src / "bin" / "data-link");
    fs::create_symlink("/etc/hostname", src / "abs-link");
    const auto before = snapshot(src);
    RenameFn previous;
    if (cross) {
      previous = set_rename_for_moves([](const fs::path&, const fs::path&, std::error_code& ec) {
        ec = std::make_error_code(std::errc::cross_device_link);
      });
    }
    const auto moved = move_dir(src, dir.path() / "dst");
    write_text(dir.path() / "f", "file");
    const auto file_moved = move_file(dir.path() / "f", dir.path() / "g");
    if (cross) set_rename_for_moves(previous);
    ASSERT_TRUE(moved.ok()) << moved.error_text();
    ASSERT_TRUE(file_moved.ok()) << file_moved.error_text();
    EXPECT_FALSE(present(src));
    EXPECT_EQ(snapshot(dir.path() / "dst"), before);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "dst" / "bin" / "data-link")));
    EXPECT_FALSE(present(dir.path() / "f"));
    EXPECT_EQ(read_text(dir.path() / "g"), "file");
  }
}

TEST(Moves, ACopyThatFailsLeavesTheSourceAndNoPartialTarget) {
  TempDir dir;
  const fs::path src = dir.path() / "src";
  write_text(src / "a", "a");
  ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0600), 0);
  const auto before = snapshot(src);
  auto previous = set_rename_for_moves([](const fs::path&, const fs::path&, std::error_code& ec) {
    ec = std::make_error_code(std::errc::cross_device_link);
  });
  const auto moved = move_dir(src, dir.path() / "dst");
  set_rename_for_moves(previous);
  ASSERT_FALSE(moved.ok());
  EXPECT_NE(moved.error_text().find("neither a file, a folder nor a link"), std::string::npos) << moved.error_text();
  EXPECT_FALSE(present(dir.path() / "dst"));
  EXPECT_EQ(snapshot(src), before);

  // Any other rename error is returned as it is and nothing is copied.
  previous = set_rename_for_moves([](const fs::path&, const fs::path&, std::error_code& ec) {
    ec = std::make_error_code(std::errc::permission_denied);
  });
  const auto denied = move_dir(src, dir.path() / "dst");
  set_rename_for_moves(previous);
  ASSERT_FALSE(denied.ok());
  EXPECT_FALSE(present(dir.path() / "dst"));
}

}  // namespace
}  // namespace updates
