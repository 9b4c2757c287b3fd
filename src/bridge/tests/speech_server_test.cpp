/*
 * Checks which commands stop the speech server and how they are started, without running a real
 * process. Each test gives make_host a temporary folder, a FakeLauncher told which programs it can
 * start, and the names to be found on the path. The first test inspects the built commands; the
 * other two read back what the launcher recorded.
 */
#include <gtest/gtest.h>

#include "bridge/speech_server.hpp"
#include "bridge_test_support.hpp"

namespace bridge {
namespace {

using testing::FakeLauncher;
using testing::make_host;
using testing::TempDir;

// The arguments are the same whether python or py was chosen, so one constant serves both cases.
const std::vector<std::string> kPythonStop = {"-m", "audio.tts_server", "stop"};
const std::vector<std::string> kWslStop = {"-d", "Ubuntu-22.04", "--", "pkill", "-f", "tts_server.py"};

TEST(SpeechServerStop, CommandsFollowWhatIsAvailable) {
  TempDir dir;
  // The backend folder, work, differs from the program's own, prog, so the working directory check
  // below can tell the two apart.
  dir.write_file("work/gui_bridge.py", 1);
  struct Case {
    const char* name;
    std::vector<std::string> startable;
    std::vector<std::string> on_path;
    std::vector<std::string> programs;
  };
  const Case cases[] = {
      {"python and wsl", {"python"}, {"wsl"}, {"python", "wsl"}},
      {"py only", {"py"}, {}, {"py"}},
      {"no interpreter, wsl", {}, {"wsl"}, {"wsl"}},
      {"nothing", {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto launcher = std::make_shared<FakeLauncher>(c.startable);
    const auto cmds = speech_server_stop_commands(make_host(dir.path() / "prog/velms", dir.path() / "work", launcher, c.on_path));
    std::vector<std::string> programs;
    for (const auto& cmd : cmds) {
      programs.push_back(cmd.program);
      EXPECT_EQ(cmd.creation_flags, proc::CREATE_NO_WINDOW);
      EXPECT_TRUE(cmd.env.empty());
      if (cmd.program == "wsl") {
        EXPECT_EQ(cmd.args, kWslStop);
        EXPECT_FALSE(cmd.working_dir);
      } else {
        EXPECT_EQ(cmd.args, kPythonStop);
        EXPECT_EQ(cmd.working_dir, dir.path() / "work") << "runs in backend_dir";
      }
    }
    // Comparing whole vectors checks the order too: the interpreter's command comes before the one
    // for wsl.
    EXPECT_EQ(programs, c.programs) << c.name;
  }
}

TEST(SpeechServerStop, StartsDetachedWithOutputDiscarded) {
  TempDir dir;
  auto launcher = std::make_shared<FakeLauncher>(std::vector<std::string>{"python", "wsl"});
  const auto host = make_host(dir.path() / "velms", dir.path(), launcher, {"wsl"});
  start_speech_server_stop_commands(host);
  const auto calls = launcher->calls();
  ASSERT_EQ(calls.size(), 3u);  // the version query, then the two stop commands
  EXPECT_EQ(calls[0].command.args, std::vector<std::string>{"--version"});
  // Starts at 1 because call 0 is the version query, whose streams are not checked here.
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(calls[i].stdio.in, proc::Stdio::Inherit);
    EXPECT_EQ(calls[i].stdio.out, proc::Stdio::Null);
    EXPECT_EQ(calls[i].stdio.err, proc::Stdio::Null);
  }
  EXPECT_EQ(calls[1].command.args, kPythonStop);
  EXPECT_EQ(calls[2].command.args, kWslStop);
}

TEST(SpeechServerStop, NothingRunsBesideAPackagedBackend) {
  TempDir dir;
  dir.write_file("velms-backend/velms-backend", 1);
  auto launcher = std::make_shared<FakeLauncher>(std::vector<std::string>{"python", "wsl"});
  stop_backend_processes_on_exit(make_host(dir.path() / "velms", dir.path(), launcher, {"wsl"}));
  EXPECT_TRUE(launcher->calls().empty());

  // With no packaged backend and only wsl startable, the launcher's record includes the failed
  // attempts: python, py and python3 are tried in turn before the wsl command.
  auto without = std::make_shared<FakeLauncher>(std::vector<std::string>{"wsl"});
  TempDir plain;
  stop_backend_processes_on_exit(make_host(plain.path() / "velms", plain.path(), without, {"wsl"}));
  const auto programs = without->programs();
  EXPECT_EQ(programs, (std::vector<std::string>{"python", "py", "python3", "wsl"}));
}

}  // namespace
}  // namespace bridge
