#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "bridge/location.hpp"
#include "bridge_test_support.hpp"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using testing::FakeLauncher;
using testing::make_host;
using testing::TempDir;

std::string shown(const fs::path& p) { return p.generic_string(); }

// Places as a failed run lists them after "Looked for: ".
std::string joined(const std::vector<std::string>& places) {
  std::string out;
  for (const auto& place : places) out += (out.empty() ? "" : "; ") + place;
  return out;
}

TEST(LocateBackend, ProbesInOrderOverTemporaryFolders) {
  struct Case {
    const char* name;
    std::optional<std::size_t> in_folder;  // size of <dir>/velms-backend/velms-backend, if present
    std::optional<std::size_t> beside;     // size of <dir>/velms-backend, if present
    int found;                             // 0 none, 1 folder form, 2 beside
    std::vector<std::string> checked;      // with {d} for the program folder
  };
  const Case cases[] = {
      {"folder form", 10, std::nullopt, 1, {"{d}/velms-backend/velms-backend (exists: true)"}},
      {"folder form even when empty", 0, std::nullopt, 1, {"{d}/velms-backend/velms-backend (exists: true)"}},
      {"beside, 1025 bytes", std::nullopt, 1025, 2,
       {"{d}/velms-backend/velms-backend (exists: false)", "{d}/velms-backend (exists: true)"}},
      {"beside, 1024 bytes is a placeholder", std::nullopt, 1024, 0,
       {"{d}/velms-backend/velms-backend (exists: false)", "{d}/velms-backend (exists: true)",
        "{d}/velms-backend (skipped: file too small, likely placeholder)"}},
      {"nothing", std::nullopt, std::nullopt, 0,
       {"{d}/velms-backend/velms-backend (exists: false)", "{d}/velms-backend (exists: false)"}},
      // Both forms share the name here: a folder without the executable is probed as the file
      // beside the program, and a folder has no file size.
      {"folder without the executable", std::nullopt, 0, 0,
       {"{d}/velms-backend/velms-backend (exists: false)", "{d}/velms-backend (exists: true)",
        "{d}/velms-backend (skipped: file too small, likely placeholder)"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path d = dir.path() / "app";
    fs::create_directories(d);
    if (c.in_folder) dir.write_file("app/velms-backend/velms-backend", *c.in_folder);
    if (c.beside && std::string(c.name) == "folder without the executable") {
      dir.make_dir("app/velms-backend");
    } else if (c.beside) {
      dir.write_file("app/velms-backend", *c.beside);
    }
    const auto loc = locate_backend(make_host(d / "velms", std::nullopt, nullptr));
    std::vector<std::string> expected;
    for (auto e : c.checked) expected.push_back(e.replace(e.find("{d}"), 3, shown(d)));
    EXPECT_EQ(loc.paths_checked, expected) << c.name;
    EXPECT_EQ(loc.exe_path, shown(d / "velms")) << c.name;
    EXPECT_EQ(loc.exe_dir, shown(d)) << c.name;
    EXPECT_EQ(loc.sidecar_name, "velms-backend");
    EXPECT_FALSE(loc.is_dev_mode);
    std::optional<fs::path> want;
    if (c.found == 1) want = d / "velms-backend" / "velms-backend";
    if (c.found == 2) want = d / "velms-backend";
    EXPECT_EQ(loc.found_path, want) << c.name;
    EXPECT_EQ(loc.backend_path, want ? std::optional<std::string>(shown(*want)) : std::nullopt) << c.name;
    EXPECT_EQ(find_backend_exe(make_host(d / "velms", std::nullopt, nullptr)), want) << c.name;
  }
}

TEST(LocateBackend, ProbesNothingWithoutAProgramFolder) {
  const auto unknown = locate_backend(make_host(std::nullopt, std::nullopt, nullptr));
  EXPECT_TRUE(unknown.exe_path.empty());
  EXPECT_TRUE(unknown.exe_dir.empty());
  EXPECT_TRUE(unknown.paths_checked.empty());
  EXPECT_FALSE(unknown.found_path);
  const auto bare = locate_backend(make_host(fs::path("velms"), std::nullopt, nullptr));
  EXPECT_EQ(bare.exe_path, "velms");
  EXPECT_TRUE(bare.exe_dir.empty());
  EXPECT_TRUE(bare.paths_checked.empty());
}

TEST(LocateBackend, SeesABackendAddedWhileRunning) {
  TempDir dir;
  const auto host = make_host(dir.path() / "velms", std::nullopt, nullptr);
  EXPECT_FALSE(find_backend_exe(host));
  dir.write_file("velms-backend/velms-backend", 1);
  EXPECT_TRUE(find_backend_exe(host));
}

TEST(BackendDir, WalksUpFromTheCurrentFolder) {
  TempDir dir;
  const fs::path root = dir.path();
  dir.make_dir("gui/velms-gui/src/deep");
  dir.make_dir("named/Velms/a/b");
  dir.make_dir("lower/velms/a");
  dir.make_dir("VELMS-GUI/x");
  dir.write_file("script/gui_bridge.py", 1);
  dir.make_dir("script/sub/subsub");
  dir.make_dir("prog");
  struct Case {
    const char* name;
    std::optional<fs::path> cwd;
    fs::path expected;
  };
  const Case cases[] = {
      {"below velms-gui", root / "gui/velms-gui/src/deep", root / "gui"},
      {"velms-gui itself", root / "gui/velms-gui", root / "gui"},
      {"below Velms", root / "named/Velms/a/b", root / "named/Velms"},
      {"case differs: not recognised", root / "lower/velms/a", root / "lower/velms/a"},
      {"case differs: velms-gui", root / "VELMS-GUI/x", root / "VELMS-GUI/x"},
      {"gui_bridge.py above", root / "script/sub/subsub", root / "script"},
      {"no marker", root / "prog", root / "prog"},
      {"current folder unreadable", std::nullopt, fs::path(".")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backend_dir(make_host(root / "prog/velms", c.cwd, nullptr)), c.expected) << c.name;
  }
}

TEST(BackendDir, IsTheProgramFolderWhenThePackagedBackendExists) {
  TempDir dir;
  dir.write_file("prog/velms-backend/velms-backend", 1);
  dir.write_file("work/gui_bridge.py", 1);
  EXPECT_EQ(backend_dir(make_host(dir.path() / "prog/velms", dir.path() / "work", nullptr)), dir.path() / "prog");
}

// Each place above `from` (itself first) where the walk looks for the script, as it names them.
std::vector<std::string> places_up_from(const fs::path& from) {
  std::vector<std::string> places;
  for (fs::path at = from;; at = at.parent_path()) {
    places.push_back(shown(at / "gui_bridge.py"));
    if (!at.has_parent_path() || at.parent_path() == at) return places;
  }
}

// On the real file system: a script in a folder that everyone may write (plain or sticky), above
// the start folder, is not run but named with its reason, and the walk goes on; a script reached
// through a link counts where the link leads; one in the user's own tree above it is run.
TEST(BridgeScript, OneInAFolderOthersMayWriteIsSkippedAndNamedOneInTheUsersOwnTreeIsRun) {
  TempDir dir;
  const fs::path root = fs::weakly_canonical(dir.path());
  for (const char* shared : {"open", "sticky"}) {
    const fs::path folder = dir.make_dir(std::string(shared) + "/work/start").parent_path().parent_path();
    fs::permissions(folder, std::string(shared) == "open" ? fs::perms::all : fs::perms::all | fs::perms::sticky_bit);
  }
  dir.write_file("open/gui_bridge.py", 10);
  dir.write_file("sticky/gui_bridge.py", 10);
  dir.make_dir("own/linked/start");
  fs::create_symlink(root / "open/gui_bridge.py", root / "own/linked/gui_bridge.py");
  auto launcher = std::make_shared<FakeLauncher>(std::vector<std::string>{"python3"});
  const auto started_in = [&](const fs::path& cwd) { return make_host(root / "prog/velms", cwd, launcher); };

  struct Case {
    const char* name;
    fs::path start;
    std::vector<std::string> first_places;  // the start of looked_at; the rest are the places above
    fs::path rest_from;
  };
  const std::string open_skip = " (skipped: " + shown(root / "open") + " is writable by others)";
  const Case cases[] = {
      {"world-writable folder", root / "open/work/start",
       {shown(root / "open/work/start/gui_bridge.py"), shown(root / "open/work/gui_bridge.py"),
        shown(root / "open/gui_bridge.py") + open_skip},
       root},
      {"sticky world-writable folder", root / "sticky/work/start",
       {shown(root / "sticky/work/start/gui_bridge.py"), shown(root / "sticky/work/gui_bridge.py"),
        shown(root / "sticky/gui_bridge.py") + " (skipped: " + shown(root / "sticky") + " is writable by others)"},
       root},
      {"a link into such a folder", root / "own/linked/start",
       {shown(root / "own/linked/start/gui_bridge.py"), shown(root / "own/linked/gui_bridge.py") + open_skip},
       root / "own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto search = find_bridge_script(started_in(c.start));
    EXPECT_FALSE(search.script);
    EXPECT_EQ(search.folder, c.start);
    std::vector<std::string> expected = c.first_places;
    for (auto& above : places_up_from(c.rest_from)) expected.push_back(std::move(above));
    EXPECT_EQ(search.looked_at, expected);
    // The start screen names every place, the executable's first.
    std::vector<std::string> places{shown(root / "prog/velms-backend/velms-backend"), shown(root / "prog/velms-backend")};
    places.insert(places.end(), expected.begin(), expected.end());
    EXPECT_EQ(missing_backend_places(started_in(c.start)), places);
    // Neither the bridge's runs nor a command's own run hand the skipped script, or a place that
    // was only looked at, to the interpreter: both fail with every place looked at.
    const std::string not_found = "Python bridge not found at: " + shown(c.start / "gui_bridge.py") +
                                  ". Looked for: " + joined(expected);
    const auto run = backend_run_command(started_in(c.start), {"server"});
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error_text(), not_found);
    const auto own = backend_run_command(started_in(c.start), {"check-first-run"}, kOwnRunSetup);
    ASSERT_FALSE(own.ok());
    EXPECT_EQ(own.error_text(), not_found);
  }

  // Started in the world-writable folder itself: its script is refused for own runs as well.
  const auto in_open = backend_run_command(started_in(root / "open"), {"scan-wallet"}, kOwnRunSetup);
  ASSERT_FALSE(in_open.ok());
  EXPECT_EQ(in_open.error_text().substr(0, in_open.error_text().find(". Looked for: ")),
            "Python bridge not found at: " + shown(root / "open/gui_bridge.py") + open_skip);

  // A script of the user's own above the skipped one is found and run, from its folder.
  const fs::path own = dir.write_file("gui_bridge.py", 10);
  const auto search = find_bridge_script(started_in(root / "open/work/start"));
  EXPECT_EQ(search.script, fs::path(root / "gui_bridge.py"));
  EXPECT_EQ(search.folder, root);
  EXPECT_EQ(search.looked_at.back(), shown(root / "open/gui_bridge.py") + open_skip);
  EXPECT_FALSE(missing_backend_places(started_in(root / "open/work/start")));
  // It may import from the folders beside it: while another user may write one, it is not run,
  // and the first such folder is named. Those folders the user's alone (their scripts and the link
  // to one gone), it is.
  const auto refused = backend_run_command(started_in(root / "open/work/start"), {"server"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_text(),
            "Python bridge not run from " + shown(root) + ", since " + shown(root / "open") + " is writable by others");
  for (const char* shared : {"open", "sticky"}) {
    fs::remove(root / shared / "gui_bridge.py");
    fs::permissions(root / shared, fs::perms::owner_all);
  }
  fs::remove(root / "own/linked/gui_bridge.py");  // a link to nothing cannot be checked
  const auto run = backend_run_command(started_in(root / "open/work/start"), {"server"});
  ASSERT_TRUE(run.ok()) << run.error_text();
  EXPECT_EQ(run->args, (std::vector<std::string>{(root / "gui_bridge.py").string(), "server"}));
  EXPECT_EQ(run->working_dir, root);
  EXPECT_EQ(backend_dir(started_in(root / "open/work/start")), root);
  fs::permissions(root / "open", fs::perms::owner_all);
  fs::permissions(root / "sticky", fs::perms::owner_all);
}

// On the real file system, a table over the places a link can be: a script is judged where it was
// found (a link by the folder that holds it, and every folder above that place) and where it
// leads. One reached through a folder others may write is skipped with its reason; one the user's
// own tree leads to runs, in the folder of the script itself.
TEST(BridgeScript, IsJudgedWhereItWasFoundAndWhereItLeads) {
  TempDir dir;
  const fs::path root = fs::weakly_canonical(dir.path());
  const fs::path open = dir.make_dir("open");
  const fs::path script = dir.write_file("own/tree/gui_bridge.py", 10);  // the user's own script
  const fs::path other_script = dir.write_file("open/theirs/gui_bridge.py", 10);
  dir.make_dir("open/found/start");
  dir.make_dir("own/linked/start");
  dir.make_dir("own/on_the_way/start");
  dir.make_dir("own/through/start");
  dir.make_dir("own/via_open/start");
  dir.make_dir("own/tree/start");
  dir.make_dir("own/hop_target/start");
  // In the folder others may write: a link to the user's script, and a link to a folder of the
  // user's tree (on the way to a script found through it).
  fs::create_symlink(script, open / "found/gui_bridge.py");
  fs::create_symlink(root / "own/hop_target", open / "hop");
  fs::copy_file(script, root / "own/hop_target/gui_bridge.py");
  // In the user's tree: a link to the user's script, one into the open folder, one to a script
  // whose link path passes the open folder's link but that ends in the user's tree.
  fs::create_symlink(script, root / "own/linked/gui_bridge.py");
  fs::create_symlink(other_script, root / "own/via_open/gui_bridge.py");
  fs::create_symlink(open / "hop/gui_bridge.py", root / "own/through/gui_bridge.py");
  // A start folder of the user's tree named through a link in the open folder.
  fs::permissions(open, fs::perms::all);
  auto launcher = std::make_shared<FakeLauncher>(std::vector<std::string>{"python3"});
  const auto started_in = [&](const fs::path& cwd) { return make_host(root / "prog/velms", cwd, launcher); };

  const std::string open_skip = " (skipped: " + shown(open) + " is writable by others)";
  struct Case {
    const char* name;
    fs::path start;
    fs::path candidate;              // the place of the script the walk meets first
    std::optional<fs::path> runs;    // the script run (links resolved); none: skipped, open_skip
  };
  const Case cases[] = {
      {"a link in the found folder, others may write it, to the user's file", open / "found/start",
       open / "found/gui_bridge.py", std::nullopt},
      {"found through a link in a folder on the way that others may write", open / "hop/start",
       open / "hop/gui_bridge.py", std::nullopt},
      {"a link in the user's tree whose target's path is a folder others may write",
       root / "own/via_open/start", root / "own/via_open/gui_bridge.py", std::nullopt},
      {"a link in the user's tree to the user's file", root / "own/linked/start", root / "own/linked/gui_bridge.py",
       script},
      {"a link in the user's tree through a link in the open folder, ending in the user's tree",
       root / "own/through/start", root / "own/through/gui_bridge.py", std::nullopt},
      {"the user's own script, no link", root / "own/tree/start", script, script},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Host host = started_in(c.start);
    const auto search = find_bridge_script(host);
    ASSERT_FALSE(search.looked_at.empty());
    EXPECT_EQ(search.looked_at[0], shown(c.start / "gui_bridge.py"));
    const auto run = backend_run_command(host, {"server"});
    if (c.runs) {
      EXPECT_EQ(search.script, c.runs);
      EXPECT_EQ(search.folder, c.runs->parent_path());
      EXPECT_EQ(backend_dir(host), c.runs->parent_path());
      EXPECT_EQ(search.looked_at.size(), 1u) << search.looked_at.back();
      ASSERT_TRUE(run.ok()) << run.error_text();
      EXPECT_EQ(run->args, (std::vector<std::string>{c.runs->string(), "server"}));
      EXPECT_EQ(run->working_dir, c.runs->parent_path());
      EXPECT_FALSE(script_refusal(host, c.candidate));
    } else {
      ASSERT_GE(search.looked_at.size(), 2u);
      EXPECT_EQ(search.looked_at[1], shown(c.candidate) + open_skip);
      EXPECT_EQ(script_refusal(host, c.candidate), shown(open) + " is writable by others");
      EXPECT_FALSE(search.script);
      EXPECT_EQ(search.folder, c.start);
      ASSERT_FALSE(run.ok());
      EXPECT_EQ(run.error_text(), "Python bridge not found at: " + shown(c.start / "gui_bridge.py") +
                                      ". Looked for: " + joined(search.looked_at));
      const auto places = missing_backend_places(host);
      ASSERT_TRUE(places);
      EXPECT_NE(std::find(places->begin(), places->end(), shown(c.candidate) + open_skip), places->end());
    }
  }
  fs::permissions(open, fs::perms::owner_all);
}

// A link in the user's tree to the user's script, run for real: the script runs in its own folder.
TEST(BridgeScript, ALinkedScriptRunsInItsOwnFolder) {
  const char* path = std::getenv("PATH");
  if (!platform::proc::exists_on_path("python3", path ? path : "")) GTEST_SKIP() << "no python3";
  TempDir dir;
  const fs::path root = fs::weakly_canonical(dir.path());
  const fs::path script = dir.write_file("sources/gui_bridge.py", 0);
  {
    std::ofstream out(script);
    out << "import os, sys\nopen(sys.argv[1], 'w').write(os.getcwd())\n";
  }
  dir.make_dir("work/start");
  fs::create_symlink(script, root / "work/gui_bridge.py");
  Host host = make_host(root / "prog/velms", root / "work/start", platform::proc::posix_launcher(), std::string(path));
  const auto command = backend_run_command(host, {(root / "cwd.txt").string()});
  ASSERT_TRUE(command.ok()) << command.error_text();
  auto child = host.launcher->spawn(
      *command, platform::proc::StdioSetup{platform::proc::Stdio::Null, platform::proc::Stdio::Null, platform::proc::Stdio::Null});
  ASSERT_TRUE(child.ok()) << child.error_text();
  ASSERT_TRUE(platform::proc::wait_with_limit(**child, std::chrono::seconds(60)));
  EXPECT_EQ(testing::read_file(root / "cwd.txt"), (root / "sources").string());
}

// Who owns the script and each folder above it, and who may write them, over the seam (so that a
// run as root can show "owned by another user" too).
TEST(BridgeScript, RunsOnlyWhatTheUserOrRootOwnsAndNoOneElseMayWrite) {
  TempDir dir;
  const fs::path root = fs::weakly_canonical(dir.path());
  const fs::path script = dir.write_file("a/b/gui_bridge.py", 10);
  dir.make_dir("a/b/c");
  const fs::path a = root / "a";
  constexpr std::uint32_t kUser = 1000, kOther = 2000;
  struct Case {
    const char* name;
    std::uint32_t user;
    std::map<fs::path, std::optional<EntryOwner>> owners;  // the rest: the user's, 0755 or 0644
    std::string refusal;                                    // empty: run; {s}, {a}: the paths
  };
  const fs::path s = root / "a/b/gui_bridge.py";
  const auto file = [](std::uint32_t uid, unsigned mode) { return EntryOwner{uid, S_IFREG | mode}; };
  const auto folder = [](std::uint32_t uid, unsigned mode) { return EntryOwner{uid, S_IFDIR | mode}; };
  const Case cases[] = {
      {"all the user's own", kUser, {}, ""},
      {"root's folders above", kUser, {{a, folder(0, 0755)}, {"/", folder(0, 0755)}}, ""},
      {"root's script", kUser, {{s, file(0, 0644)}}, ""},
      {"read-only script", kUser, {{s, file(kUser, 0444)}}, ""},
      {"run as root, all root's", 0, {{s, file(0, 0600)}, {a, folder(0, 0700)}}, ""},
      {"script of another user", kUser, {{s, file(kOther, 0644)}}, "{s} is owned by another user"},
      {"folder of another user", kUser, {{a, folder(kOther, 0755)}}, "{a} is owned by another user"},
      {"run as root, the script a user's", 0, {{s, file(kUser, 0644)}}, "{s} is owned by another user"},
      {"group-writable script", kUser, {{s, file(kUser, 0664)}}, "{s} is writable by others"},
      {"world-writable script", kUser, {{s, file(kUser, 0646)}}, "{s} is writable by others"},
      {"group-writable folder", kUser, {{a, folder(kUser, 0775)}}, "{a} is writable by others"},
      {"sticky world-writable folder", kUser, {{a, folder(0, 01777)}}, "{a} is writable by others"},
      {"world-writable root", kUser, {{"/", folder(0, 0777)}}, "/ is writable by others"},
      {"not a regular file", kUser, {{s, folder(kUser, 0755)}}, "{s} is not a regular file"},
      {"a folder that cannot be read", kUser, {{a, std::nullopt}}, "{a} cannot be checked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host = make_host(root / "prog/velms", root / "a/b/c", nullptr);
    host.user_id = [user = c.user] { return user; };
    host.entry_owner = [&c, s, user = c.user](const fs::path& p) -> std::optional<EntryOwner> {
      if (const auto it = c.owners.find(p); it != c.owners.end()) return it->second;
      return EntryOwner{user, p == s ? S_IFREG | 0644u : S_IFDIR | 0755u};
    };
    std::string refusal = c.refusal;
    for (const auto& [mark, path] : {std::pair{"{s}", shown(s)}, std::pair{"{a}", shown(a)}}) {
      if (const auto at = refusal.find(mark); at != std::string::npos) refusal.replace(at, 3, path);
    }
    const auto search = find_bridge_script(host);
    if (refusal.empty()) {
      EXPECT_EQ(search.script, s);
      EXPECT_EQ(search.folder, root / "a/b");
      EXPECT_FALSE(script_refusal(host, script));
    } else {
      EXPECT_FALSE(search.script);
      EXPECT_EQ(search.folder, root / "a/b/c");
      EXPECT_EQ(script_refusal(host, script), refusal);
      ASSERT_GE(search.looked_at.size(), 2u);
      EXPECT_EQ(search.looked_at[1], shown(s) + " (skipped: " + refusal + ")");
    }
  }
}

// The walk of everything the interpreter may import from a folder ends at its bounds with a
// refusal that says so, never by passing what it did not look at; a link that leads back into the
// tree ends at the bound of depth.
TEST(ImportTree, IsJudgedWithinItsBoundsAndABoundPassedRefuses) {
  struct Case {
    const char* name;
    std::function<void(TempDir&)> make;  // below the folder "b"
    std::string refusal;                 // empty: nothing against it; {b}: the folder
  };
  const auto nested = [](TempDir& dir, int depth) {
    fs::path at = "b";
    for (int i = 0; i < depth; ++i) at /= "p" + std::to_string(i);
    (void)dir.write_file(at / "m.py", 1);
    return at;
  };
  const std::string deep_name = [] {
    std::string at = "{b}";
    for (int i = 0; i <= kDeepestImportFolder; ++i) at += "/p" + std::to_string(i);
    return at;
  }();
  // Every entry listed counts: "b" holds the script and "d", and "d" the rest.
  const Case cases[] = {
      {"as many entries as may be listed",
       [](TempDir& dir) {
         for (std::size_t i = 0; i + 2 < kMostImportEntries; ++i) (void)dir.write_file("b/d/f" + std::to_string(i), 0);
       },
       ""},
      {"one entry more",
       [](TempDir& dir) {
         for (std::size_t i = 0; i + 1 < kMostImportEntries; ++i) (void)dir.write_file("b/d/f" + std::to_string(i), 0);
       },
       "{b} holds more than " + std::to_string(kMostImportEntries) +
           " entries the interpreter may import from: too many to check"},
      {"folders as deep as may be entered", [&](TempDir& dir) { (void)nested(dir, kDeepestImportFolder); }, ""},
      {"one folder deeper", [&](TempDir& dir) { (void)nested(dir, kDeepestImportFolder + 1); },
       deep_name + " lies more than " + std::to_string(kDeepestImportFolder) + " folders below {b}: too deep to check"},
      {"a link back to the folder",
       [](TempDir& dir) {
         dir.make_dir("b/loop");
         fs::create_directory_symlink("..", dir.path() / "b/loop/again");
       },
       "too deep to check"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = fs::weakly_canonical(dir.path());
    (void)dir.write_file("b/gui_bridge.py", 10);
    c.make(dir);
    Host host = make_host(root / "prog/velms", root / "b", nullptr);
    host.user_id = [] { return 1000u; };
    host.entry_owner = [](const fs::path& p) -> std::optional<EntryOwner> {
      std::error_code ec;
      const auto st = fs::symlink_status(p, ec);
      if (ec) return std::nullopt;
      const unsigned kind = fs::is_symlink(st) ? S_IFLNK : fs::is_directory(st) ? S_IFDIR : S_IFREG;
      return EntryOwner{1000u, kind | (kind == S_IFDIR ? 0755u : 0644u)};
    };
    std::string refusal = c.refusal;
    for (auto at = refusal.find("{b}"); at != std::string::npos; at = refusal.find("{b}")) refusal.replace(at, 3, shown(root / "b"));
    const auto judged = import_tree_refusal(host, root / "b");
    if (refusal.empty()) {
      EXPECT_EQ(judged, std::nullopt);
    } else if (refusal == "too deep to check") {
      ASSERT_TRUE(judged);
      EXPECT_NE(judged->find(": too deep to check"), std::string::npos) << *judged;
    } else {
      EXPECT_EQ(judged, refusal);
    }
  }
}

TEST(FindPython, TriesPythonThenPyThenPython3ByTheirAbsolutePaths) {
  struct Case {
    std::vector<std::string> startable;
    std::optional<std::string> answer;
    std::vector<std::string> tried;
  };
  const Case cases[] = {
      {{"python", "py", "python3"}, "python", {"python"}},
      {{"py", "python3"}, "py", {"python", "py"}},
      {{"python3"}, "python3", {"python", "py", "python3"}},
      {{}, std::nullopt, {"python", "py", "python3"}},
  };
  for (const auto& c : cases) {
    auto launcher = std::make_shared<FakeLauncher>(c.startable);
    auto r = find_python(make_host(std::nullopt, std::nullopt, launcher));
    if (c.answer) {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(*r, testing::fake_program(*c.answer).string());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error_text().rfind("Python not found. Not taken: " + shown(testing::fake_program("python")) +
                                         " (it cannot be started: ",
                                     0),
                0u)
          << r.error_text();
    }
    EXPECT_EQ(launcher->programs(), c.tried);
    for (const auto& call : launcher->calls()) {
      EXPECT_EQ(call.command.args, std::vector<std::string>{"--version"});
      EXPECT_EQ(call.command.working_dir, fs::path("/")) << "a probe runs in a folder no one else may change";
    }
  }
  // Nothing on PATH at all: the plain text.
  auto launcher = std::make_shared<FakeLauncher>(std::vector<std::string>{"python"});
  const auto none = find_python(make_host(std::nullopt, std::nullopt, launcher, "/velms-no-such-folder"));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error_text(), "Python not found");
  EXPECT_TRUE(launcher->calls().empty());
}

// A start that fails (a shim answering "command not found") or prints no version is no
// interpreter: the next one is taken, and when none answers the text says why each was not.
TEST(FindPython, AProbeThatFailsOrPrintsNoVersionIsNotFound) {
  auto failing = std::make_shared<FakeLauncher>(std::vector<std::string>{"python", "py", "python3"}, 127);
  const auto r = find_python(make_host(std::nullopt, std::nullopt, failing));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "Python not found. Not taken: " + shown(testing::fake_program("python")) +
                                " (it ended with exit code: 127); " + shown(testing::fake_program("py")) +
                                " (it ended with exit code: 127); " + shown(testing::fake_program("python3")) +
                                " (it ended with exit code: 127)");
  // Real programs: "python" exits 0 but prints no version, "py" is a shim that fails, "python3"
  // answers.
  TempDir dir;
  const fs::path bin = dir.make_dir("bin");
  const auto script = [&](const char* name, const char* body) {
    std::ofstream(bin / name) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(bin / name, fs::perms::owner_all);
  };
  script("python", "exit 0");
  script("py", "echo \"pyenv: py: command not found\" >&2; exit 127");
  script("python3", "echo 'Python 3.11.2'");
  const auto found = find_python(make_host(std::nullopt, std::nullopt, platform::proc::posix_launcher(), bin.string()));
  ASSERT_TRUE(found.ok()) << found.error_text();
  EXPECT_EQ(*found, (bin / "python3").string());
  fs::remove(bin / "python3");
  const auto none = find_python(make_host(std::nullopt, std::nullopt, platform::proc::posix_launcher(), bin.string()));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error_text(), "Python not found. Not taken: " + shown(bin / "python") + " (it printed no version); " +
                                   shown(bin / "py") + " (it ended with exit code: 127)");
}

// The probes' verdicts are kept with the host: each interpreter answers "--version" once per PATH,
// one that fails as well as one that answers, so a probe that hangs costs its time once; another
// PATH probes again, and a host without a store probes at every search.
TEST(FindPython, EachInterpreterIsProbedOncePerPath) {
  TempDir dir;
  const fs::path bin = dir.make_dir("bin");
  const fs::path probes = dir.path() / "probes";
  const auto script = [&](const char* name, const char* body) {
    std::ofstream(bin / name) << "#!/bin/sh\necho " << name << " >> '" << probes.string() << "'\n" << body << "\n";
    fs::permissions(bin / name, fs::perms::owner_all);
  };
  script("python", "exit 3");
  script("python3", "echo 'Python 3.11.2'");
  Host host = make_host(std::nullopt, std::nullopt, platform::proc::posix_launcher(), bin.string());
  host.probes = std::make_shared<InterpreterProbes>();
  for (int i = 0; i < 3; ++i) {
    const auto found = find_python(host);
    ASSERT_TRUE(found.ok()) << found.error_text();
    EXPECT_EQ(*found, (bin / "python3").string());
  }
  EXPECT_EQ(testing::read_lines(probes), (std::vector<std::string>{"python", "python3"}));
  host.path_variable = [&] { return std::optional<std::string>(bin.string() + ":/velms-no-such-folder"); };
  ASSERT_TRUE(find_python(host).ok());
  EXPECT_EQ(testing::read_lines(probes), (std::vector<std::string>{"python", "python3", "python", "python3"}));
  host.probes.reset();
  ASSERT_TRUE(find_python(host).ok());
  EXPECT_EQ(testing::read_lines(probes).size(), 6u);
}

// The PATH entries that are never searched, named with why when none is found: empty and relative
// ones, and a folder others may write.
TEST(FindPython, SkipsEmptyRelativeAndSharedEntriesAndNamesThem) {
  TempDir dir;
  const fs::path root = fs::weakly_canonical(dir.path());
  const fs::path open = dir.make_dir("open");
  for (const fs::path& at : {open / "python", root / "start/python", root / "start/bin/py"}) {
    fs::create_directories(at.parent_path());
    std::ofstream(at) << "#!/bin/sh\necho 'Python 3.11.2'\n";
    fs::permissions(at, fs::perms::owner_all);
  }
  fs::permissions(open, fs::perms::all);
  auto launcher = std::make_shared<FakeLauncher>(std::vector<std::string>{});
  const auto r = find_python(make_host(std::nullopt, root / "start", launcher, ":.:bin:" + open.string() + ":"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "Python not found. PATH entries skipped: \"\" (an empty entry: the current folder); "
                            "\".\" (a relative entry: a folder of wherever the program is started); "
                            "\"bin\" (a relative entry: a folder of wherever the program is started); \"" +
                                open.string() + "\" (" + open.string() + " is writable by others)");
  EXPECT_TRUE(launcher->calls().empty()) << "nothing was started";
  fs::permissions(open, fs::perms::owner_all);
}

TEST(FindPython, FindsARealInterpreterOnThisMachine) {
  if (!platform::proc::exists_on_path("python3", std::getenv("PATH") ? std::getenv("PATH") : "")) GTEST_SKIP();
  auto r = find_python(real_host());
  ASSERT_TRUE(r.ok());
}

TEST(BackendCommand, PackagedAndPythonForms) {
  TempDir dir;
  auto launcher = std::make_shared<FakeLauncher>(std::vector<std::string>{"py"});
  const auto python_host = make_host(dir.path() / "velms", dir.path(), launcher);
  auto py = backend_command(python_host);
  EXPECT_FALSE(py.packaged);
  EXPECT_EQ(py.command.program, testing::fake_program("py").string());
  EXPECT_TRUE(py.command.args.empty());
  EXPECT_FALSE(py.command.working_dir);
  EXPECT_TRUE(py.command.env.empty());
  EXPECT_EQ(py.command.creation_flags, platform::proc::CREATE_NO_WINDOW);

  auto none = backend_command(make_host(dir.path() / "velms", dir.path(), std::make_shared<FakeLauncher>(std::vector<std::string>{})));
  EXPECT_EQ(none.command.program, "python");  // no interpreter: the start fails later

  const auto exe = dir.write_file("velms-backend/velms-backend", 1);
  auto packaged = backend_command(python_host);
  EXPECT_TRUE(packaged.packaged);
  EXPECT_EQ(packaged.command.program, exe.string());
  EXPECT_TRUE(packaged.command.args.empty());
  EXPECT_FALSE(packaged.command.working_dir);
}

// The bridge's own runs: the subcommand and its values after the script in the Python form, HF_HOME
// only for the packaged form with the models folder, a missing script refused before the start.
TEST(BackendRunCommand, TheBridgesRunsSetHfHomeOnlyForThePackagedFormWithTheFolder) {
  TempDir dir;
  const fs::path prog = dir.path() / "prog";
  fs::create_directories(prog);
  auto launcher = std::make_shared<FakeLauncher>(std::vector<std::string>{"python"});
  const auto host = make_host(prog / "velms", dir.path() / "work", launcher);
  dir.make_dir("work");
  using Args = std::vector<std::string>;
  using Env = std::vector<std::pair<std::string, std::string>>;

  // Python form without the script.
  auto missing = backend_run_command(host, {"server"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_text(), "Python bridge not found at: " + shown(dir.path() / "work/gui_bridge.py") +
                                      ". Looked for: " + joined(places_up_from(dir.path() / "work")));

  // Python form: the script first; no HF_HOME even with the models folder.
  dir.write_file("work/gui_bridge.py", 1);
  dir.make_dir("prog/models/huggingface");
  auto python = backend_run_command(host, {"save-recorded-audio", "u1"});
  ASSERT_TRUE(python.ok());
  EXPECT_EQ(python->program, testing::fake_program("python").string());
  EXPECT_EQ(python->args, (Args{(dir.path() / "work/gui_bridge.py").string(), "save-recorded-audio", "u1"}));
  EXPECT_EQ(python->working_dir, dir.path() / "work");
  // The interpreter's compiled files only in its own folder.
  EXPECT_EQ(python->env, (Env{{"PYTHONPYCACHEPREFIX", fs::canonical(testing::fake_path_folder() / "bytecode").string()}}));

  // Packaged form with the folder: HF_HOME holds its full path; working folder is the program's.
  const auto exe = dir.write_file("prog/velms-backend/velms-backend", 2048);
  auto packaged = backend_run_command(host, {"server"});
  ASSERT_TRUE(packaged.ok());
  EXPECT_EQ(packaged->program, exe.string());
  EXPECT_EQ(packaged->args, Args{"server"});
  EXPECT_EQ(packaged->working_dir, prog);
  EXPECT_EQ(packaged->env, (Env{{"HF_HOME", (prog / "models/huggingface").string()}}));

  // Without the folder nothing is added.
  fs::remove_all(prog / "models");
  auto bare = backend_run_command(host, {});
  ASSERT_TRUE(bare.ok());
  EXPECT_TRUE(bare->args.empty());
  EXPECT_TRUE(bare->env.empty());
}

// A command's own run: the same command line without HF_HOME, its script from the same search (none
// found: it fails as the bridge's runs do, and nothing is to be started).
TEST(BackendRunCommand, AnOwnRunAddsNoModelFolderAndTakesItsScriptFromTheSearch) {
  TempDir dir;
  const fs::path prog = dir.path() / "prog";
  fs::create_directories(prog);
  dir.make_dir("prog/models/huggingface");
  dir.make_dir("work");
  auto launcher = std::make_shared<FakeLauncher>(std::vector<std::string>{"python"});
  const auto host = make_host(prog / "velms", dir.path() / "work", launcher);
  using Args = std::vector<std::string>;
  using Env = std::vector<std::pair<std::string, std::string>>;

  auto missing = backend_run_command(host, {"scan-wallet", "u1", "--wallet-address", "addr"}, kOwnRunSetup);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_text(), "Python bridge not found at: " + shown(dir.path() / "work/gui_bridge.py") +
                                      ". Looked for: " + joined(places_up_from(dir.path() / "work")));

  dir.write_file("work/gui_bridge.py", 1);
  auto python = backend_run_command(host, {"scan-wallet", "u1", "--wallet-address", "addr"}, kOwnRunSetup);
  ASSERT_TRUE(python.ok()) << python.error_text();
  EXPECT_EQ(python->program, testing::fake_program("python").string());
  EXPECT_EQ(python->args,
            (Args{(dir.path() / "work/gui_bridge.py").string(), "scan-wallet", "u1", "--wallet-address", "addr"}));
  EXPECT_EQ(python->working_dir, dir.path() / "work");
  // The interpreter's compiled files only in its own folder.
  EXPECT_EQ(python->env, (Env{{"PYTHONPYCACHEPREFIX", fs::canonical(testing::fake_path_folder() / "bytecode").string()}}));

  const auto exe = dir.write_file("prog/velms-backend/velms-backend", 2048);
  auto packaged = backend_run_command(host, {"check-first-run"}, kOwnRunSetup);
  ASSERT_TRUE(packaged.ok());
  EXPECT_EQ(packaged->program, exe.string());
  EXPECT_EQ(packaged->args, Args{"check-first-run"});
  EXPECT_EQ(packaged->working_dir, prog);
  EXPECT_TRUE(packaged->env.empty());
}

TEST(SidecarName, IsTheLinuxExecutableName) { EXPECT_EQ(sidecar_name(), "velms-backend"); }

}  // namespace
}  // namespace bridge
