#include <gtest/gtest.h>

#include "bridge/location.hpp"
#include "bridge_test_support.hpp"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using testing::FakeLauncher;
using testing::make_host;
using testing::TempDir;

std::string shown(const fs::path& p) { return p.generic_string(); }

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

TEST(FindPython, TriesPythonThenPyThenPython3) {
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
      EXPECT_EQ(*r, *c.answer);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error_text(), "Python not found");
    }
    EXPECT_EQ(launcher->programs(), c.tried);
    for (const auto& call : launcher->calls()) EXPECT_EQ(call.command.args, std::vector<std::string>{"--version"});
  }
}

TEST(FindPython, AnswersPythonEvenWhenItExitsWithAnError) {
  auto launcher = std::make_shared<FakeLauncher>(std::vector<std::string>{"python"}, 9);
  auto r = find_python(make_host(std::nullopt, std::nullopt, launcher));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "python");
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
  EXPECT_EQ(py.command.program, "py");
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
  EXPECT_EQ(missing.error_text(), "Python bridge not found at: " + shown(dir.path() / "work/gui_bridge.py"));

  // Python form: the script first; no HF_HOME even with the models folder.
  dir.write_file("work/gui_bridge.py", 1);
  dir.make_dir("prog/models/huggingface");
  auto python = backend_run_command(host, {"save-recorded-audio", "u1"});
  ASSERT_TRUE(python.ok());
  EXPECT_EQ(python->program, "python");
  EXPECT_EQ(python->args, (Args{(dir.path() / "work/gui_bridge.py").string(), "save-recorded-audio", "u1"}));
  EXPECT_EQ(python->working_dir, dir.path() / "work");
  EXPECT_TRUE(python->env.empty());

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

// A command's own run: the same command line, without HF_HOME and without a look for the script.
TEST(BackendRunCommand, AnOwnRunAddsNoModelFolderAndDoesNotLookForTheScript) {
  TempDir dir;
  const fs::path prog = dir.path() / "prog";
  fs::create_directories(prog);
  dir.make_dir("prog/models/huggingface");
  dir.make_dir("work");
  auto launcher = std::make_shared<FakeLauncher>(std::vector<std::string>{"python"});
  const auto host = make_host(prog / "velms", dir.path() / "work", launcher);
  using Args = std::vector<std::string>;

  auto python = backend_run_command(host, {"scan-wallet", "u1", "--wallet-address", "addr"}, kOwnRunSetup);
  ASSERT_TRUE(python.ok());
  EXPECT_EQ(python->program, "python");
  EXPECT_EQ(python->args,
            (Args{(dir.path() / "work/gui_bridge.py").string(), "scan-wallet", "u1", "--wallet-address", "addr"}));
  EXPECT_EQ(python->working_dir, dir.path() / "work");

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
