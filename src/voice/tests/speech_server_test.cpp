// The speech server's start-up over the host's seams: its module is run only from a backend folder
// that no one else may change, with the module's parts there; any other start is left out and the
// log names the folder and the reason.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "bridge_test_support.hpp"
#include "voice/speech_server.hpp"

namespace voice {
namespace {

namespace fs = std::filesystem;
using bridge::EntryOwner;
using bridge::testing::FakeLauncher;
using bridge::testing::LogCapture;
using bridge::testing::TempDir;

TEST(SpeechServerStart, RunsTheModuleOnlyFromAFolderNoOneElseMayChange) {
  constexpr std::uint32_t kUser = 1000, kOther = 2000;
  const auto file = [](std::uint32_t uid, unsigned mode) { return EntryOwner{uid, S_IFREG | mode}; };
  const auto folder = [](std::uint32_t uid, unsigned mode) { return EntryOwner{uid, S_IFDIR | mode}; };
  // The marks of the paths in `owners` and `refusal`: {r} the temporary root, {b} the backend's
  // folder, {a} its package "audio", {i} the package's "__init__.py", {m} the module's file; for
  // the module as a package of its own, {p} its folder and {n} its "__main__.py"; {t} and {c} the
  // "__pycache__" of the backend's folder and of "audio", {x} an extension module beside the file.
  // Beside them, every layout holds the user's other modules: {h} "helper.py" beside the script,
  // {l} a package "lib" with {k} its "codec.py", {v} "voices.py" in "audio" (when it is there), and
  // what is never imported: {d} a data file "notes.txt" and {g} a folder ".git".
  enum Layout { module_file, module_package, with_cached };
  struct Case {
    const char* name;
    std::map<std::string, std::optional<EntryOwner>> owners;  // the rest: the user's, 0755 or 0644
    std::string refusal;                                       // empty: started
    bool with_package = true;
    bool with_python = true;
    Layout layout = module_file;
  };
  const Case cases[] = {
      {"all the user's own", {}, ""},
      {"root's folders above", {{"{r}", folder(0, 0755)}, {"/", folder(0, 0755)}}, ""},
      {"root's module file", {{"{m}", file(0, 0644)}}, ""},
      {"no package there", {}, "", false},
      {"the folder writable by everyone", {{"{b}", folder(kUser, 0777)}}, "{b} is writable by others"},
      {"the folder sticky and writable by everyone", {{"{b}", folder(0, 01777)}}, "{b} is writable by others"},
      {"the folder of another user", {{"{b}", folder(kOther, 0755)}}, "{b} is owned by another user"},
      {"the folder of another user, no package", {{"{b}", folder(kOther, 0755)}}, "{b} is owned by another user",
       false},
      {"a folder above writable by its group", {{"{r}", folder(kUser, 0775)}}, "{r} is writable by others"},
      {"the package writable by everyone", {{"{a}", folder(kUser, 0777)}}, "{a} is writable by others"},
      {"the package of another user", {{"{a}", folder(kOther, 0755)}}, "{a} is owned by another user"},
      {"the package's __init__.py writable by its group", {{"{i}", file(kUser, 0664)}}, "{i} is writable by others"},
      {"the module file of another user", {{"{m}", file(kOther, 0644)}}, "{m} is owned by another user"},
      {"the module file writable by everyone", {{"{m}", file(kUser, 0666)}}, "{m} is writable by others"},
      {"the package cannot be checked", {{"{a}", std::nullopt}}, "{a} cannot be checked"},
      {"the package not a folder", {{"{a}", file(kUser, 0644)}}, "{a} is not a folder"},
      {"no interpreter: nothing, silently", {{"{b}", folder(kUser, 0777)}}, "", true, false},
      {"the module a package, all the user's own", {}, "", true, true, module_package},
      {"the module's package writable by everyone", {{"{p}", folder(kUser, 0777)}}, "{p} is writable by others", true,
       true, module_package},
      {"the module's package of another user", {{"{p}", folder(kOther, 0755)}}, "{p} is owned by another user", true,
       true, module_package},
      {"the module's __main__.py writable by everyone", {{"{n}", file(kUser, 0666)}}, "{n} is writable by others", true,
       true, module_package},
      {"the module's __main__.py of another user", {{"{n}", file(kOther, 0644)}}, "{n} is owned by another user", true,
       true, module_package},
      {"compiled files, all the user's own", {}, "", true, true, with_cached},
      {"the package's __pycache__ writable by everyone", {{"{c}", folder(kUser, 0777)}}, "{c} is writable by others",
       true, true, with_cached},
      {"the package's __pycache__ of another user", {{"{c}", folder(kOther, 0755)}}, "{c} is owned by another user",
       true, true, with_cached},
      {"the folder's __pycache__ writable by its group", {{"{t}", folder(kUser, 0775)}}, "{t} is writable by others",
       true, true, with_cached},
      {"an extension module beside the file writable by everyone", {{"{x}", file(kUser, 0666)}},
       "{x} is writable by others", true, true, with_cached},
      {"a module beside the script writable by everyone", {{"{h}", file(kUser, 0666)}}, "{h} is writable by others"},
      {"a module beside the script of another user", {{"{h}", file(kOther, 0644)}}, "{h} is owned by another user"},
      {"a module beside the script of another user, no package", {{"{h}", file(kOther, 0644)}},
       "{h} is owned by another user", false},
      {"a sub-folder writable by everyone", {{"{l}", folder(kUser, 0777)}}, "{l} is writable by others"},
      {"a module in a sub-folder of another user", {{"{k}", file(kOther, 0644)}}, "{k} is owned by another user"},
      {"a second module in audio writable by everyone", {{"{v}", file(kUser, 0666)}}, "{v} is writable by others"},
      {"a second module in audio of another user", {{"{v}", file(kOther, 0644)}}, "{v} is owned by another user"},
      {"a data file writable by everyone: never imported", {{"{d}", file(kUser, 0666)}}, ""},
      {"a folder with a dot in its name writable by everyone: never imported", {{"{g}", folder(kUser, 0777)}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = fs::weakly_canonical(dir.path());
    const fs::path backend = dir.make_dir("backend");
    (void)dir.write_file("backend/gui_bridge.py", 10);
    (void)dir.write_file("backend/helper.py", 10);
    (void)dir.write_file("backend/lib/__init__.py", 0);
    (void)dir.write_file("backend/lib/codec.py", 10);
    (void)dir.write_file("backend/notes.txt", 10);
    (void)dir.write_file("backend/.git/config", 10);
    if (c.with_package) {
      (void)dir.write_file("backend/audio/__init__.py", 0);
      (void)dir.write_file("backend/audio/voices.py", 10);
      if (c.layout == module_package) {
        (void)dir.write_file("backend/audio/tts_server/__init__.py", 0);
        (void)dir.write_file("backend/audio/tts_server/__main__.py", 10);
      } else {
        (void)dir.write_file("backend/audio/tts_server.py", 10);
      }
      if (c.layout == with_cached) {
        (void)dir.write_file("backend/__pycache__/gui_bridge.cpython-311.pyc", 10);
        (void)dir.write_file("backend/audio/__pycache__/tts_server.cpython-311.pyc", 10);
        (void)dir.write_file("backend/audio/tts_server.cpython-311-x86_64-linux-gnu.so", 10);
      }
    }
    const std::map<std::string, fs::path> marks = {{"{r}", root},
                                                   {"{b}", root / "backend"},
                                                   {"{a}", root / "backend/audio"},
                                                   {"{i}", root / "backend/audio/__init__.py"},
                                                   {"{m}", root / "backend/audio/tts_server.py"},
                                                   {"{p}", root / "backend/audio/tts_server"},
                                                   {"{n}", root / "backend/audio/tts_server/__main__.py"},
                                                   {"{t}", root / "backend/__pycache__"},
                                                   {"{c}", root / "backend/audio/__pycache__"},
                                                   {"{x}", root / "backend/audio/tts_server.cpython-311-x86_64-linux-gnu.so"},
                                                   {"{h}", root / "backend/helper.py"},
                                                   {"{l}", root / "backend/lib"},
                                                   {"{k}", root / "backend/lib/codec.py"},
                                                   {"{v}", root / "backend/audio/voices.py"},
                                                   {"{d}", root / "backend/notes.txt"},
                                                   {"{g}", root / "backend/.git"}};
    std::map<fs::path, std::optional<EntryOwner>> owners;
    for (const auto& [mark, owner] : c.owners) owners[marks.count(mark) ? marks.at(mark) : fs::path(mark)] = owner;
    std::string refusal = c.refusal;
    for (const auto& [mark, path] : marks) {
      if (const auto at = refusal.find(mark); at != std::string::npos) refusal.replace(at, 3, path.generic_string());
    }

    auto launcher = std::make_shared<FakeLauncher>(c.with_python ? std::vector<std::string>{"python3"}
                                                                 : std::vector<std::string>{});
    bridge::Host host = bridge::testing::make_host(root / "prog/velms", backend, launcher);
    host.user_id = [] { return kUser; };
    host.entry_owner = [&owners](const fs::path& p) -> std::optional<EntryOwner> {
      if (const auto it = owners.find(p); it != owners.end()) return it->second;
      std::error_code ec;
      return EntryOwner{kUser, fs::is_directory(fs::symlink_status(p, ec)) ? S_IFDIR | 0755u : S_IFREG | 0644u};
    };

    LogCapture log;
    launch_tts_server(host);
    if (!c.with_python) {
      EXPECT_EQ(launcher->launches(), std::vector<std::string>{});
      EXPECT_EQ(log.lines(), std::vector<std::string>{});
    } else if (refusal.empty()) {
      EXPECT_EQ(launcher->launches(), std::vector<std::string>{"python3 -m audio.tts_server start @" + backend.string()});
      EXPECT_EQ(log.lines(), std::vector<std::string>{});
      EXPECT_EQ(speech_server_folder(host).value(), backend);
      // Compiled files are read and written only in the interpreter's own folder.
      const auto calls = launcher->calls();
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back().command.env,
                (std::vector<std::pair<std::string, std::string>>{
                    {"PYTHONPYCACHEPREFIX", fs::canonical(bridge::testing::fake_path_folder() / "bytecode").string()}}));
    } else {
      EXPECT_EQ(launcher->launches(), std::vector<std::string>{});
      std::string reason = "not run from " + backend.generic_string() + ", since " + refusal;
      // A refusal of the folder is the backend's script's too: no script was found, and the
      // server's folder is never one where a script was only looked for.
      const bridge::ScriptSearch search = bridge::find_bridge_script(host);
      if (!search.script) {
        const std::string not_found = bridge::missing_script_text(search);
        EXPECT_NE(not_found.find(backend.generic_string() + "/gui_bridge.py (skipped: " + refusal + ")"), std::string::npos)
            << not_found;
        reason = "not run from " + backend.generic_string() + ", since " + not_found;
      }
      EXPECT_EQ(log.lines(), std::vector<std::string>{"Failed to start TTS server: " + reason});
      const auto refused = speech_server_folder(host);
      EXPECT_FALSE(refused.ok());
      if (!refused.ok()) {
        EXPECT_EQ(refused.error_text(), reason);
      }
    }
  }
}

// On the real file system: the module is judged where the folder was found as well as where it
// leads. With the backend's script reached through a link of the user's own, the server runs in
// the script's own folder; a folder named through a link in a folder others may write is refused.
TEST(SpeechServerStart, FollowsTheBackendsScriptAndRefusesAFolderReachedThroughAnOpenOne) {
  TempDir dir;
  const fs::path root = fs::weakly_canonical(dir.path());
  const fs::path sources = dir.make_dir("own/sources");
  (void)dir.write_file("own/sources/gui_bridge.py", 10);
  (void)dir.write_file("own/sources/audio/__init__.py", 0);
  (void)dir.write_file("own/sources/audio/tts_server.py", 10);
  dir.make_dir("own/work");
  fs::create_symlink(sources / "gui_bridge.py", root / "own/work/gui_bridge.py");
  const fs::path open = dir.make_dir("open");
  fs::create_symlink(sources, open / "hop");
  fs::permissions(open, fs::perms::all);
  auto launcher = std::make_shared<FakeLauncher>(std::vector<std::string>{"python3"});
  {
    LogCapture log;
    launch_tts_server(bridge::testing::make_host(root / "prog/velms", root / "own/work", launcher));
    EXPECT_EQ(launcher->launches(), std::vector<std::string>{"python3 -m audio.tts_server start @" + sources.string()});
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
  }
  {
    auto refusing = std::make_shared<FakeLauncher>(std::vector<std::string>{"python3"});
    LogCapture log;
    const bridge::Host host = bridge::testing::make_host(root / "prog/velms", open / "hop", refusing);
    launch_tts_server(host);
    EXPECT_EQ(refusing->launches(), std::vector<std::string>{});
    // The script there is skipped for the same reason, and nothing else is looked at as its folder.
    const std::string skipped = (open / "hop/gui_bridge.py").generic_string() + " (skipped: " +
                                open.generic_string() + " is writable by others)";
    const std::string reason = "not run from " + (open / "hop").generic_string() +
                               ", since Python bridge not found at: " + skipped + ". Looked for: " + skipped + "; ";
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("Failed to start TTS server: " + reason, 0), 0u) << log.lines()[0];
  }
  fs::permissions(open, fs::perms::owner_all);
}

}  // namespace
}  // namespace voice
