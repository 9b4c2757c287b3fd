// The program's own start-up and exit services over a recording launcher: the local speech server
// is started at start-up and stopped when "main" is destroyed, only when the backend runs from
// its sources and from a folder no one else may change, and nothing is launched into WSL on this
// platform.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge_test_support.hpp"
#include "shell/program_services.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

using bridge::testing::FakeLauncher;
using platform::proc::Stdio;

TEST(ProgramServices, TheSpeechServerStartsWithTheProgramAndStopsWithMain) {
  struct Case {
    const char* name;
    bool packaged;
    std::vector<std::string> at_start;
    std::vector<std::string> at_exit;
    const char* shared = nullptr;  // the part of the backend's folder that everyone may write
  };
  bridge::testing::TempDir dir;
  const std::string at = " @" + dir.path().string();
  const Case cases[] = {
      {"from the Python sources", false, {"python3 -m audio.tts_server start" + at},
       {"python3 -m audio.tts_server stop" + at}},
      {"a packaged backend", true, {}, {}},
      {"a folder everyone may write", false, {}, {}, "."},
      {"a package everyone may write", false, {}, {}, "audio"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge::testing::TempDir program;
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    (void)dir.write_file("gui_bridge.py", 10);
    (void)dir.write_file("audio/tts_server.py", 10);
    if (c.shared) fs::permissions(dir.path() / c.shared, fs::perms::all);
    if (c.packaged) (void)program.write_file("velms-backend/velms-backend", 2048);
    // Only the Linux interpreter name can be started, as on a Debian machine.
    auto launcher = std::make_shared<FakeLauncher>(std::vector<std::string>{"python3"});
    const bridge::Host previous = bridge::set_host(bridge::testing::make_host(program.path() / "velms", dir.path(), launcher));

    LifecycleServices services = program_services();
    services.launch_ollama = [] {};
    services.start_sidecar_on_launch = [](std::shared_ptr<platform::AppHandle>) {};
    std::vector<std::function<void()>> threads;
    services.spawn = [&](std::function<void()> body) -> platform::Status {
      threads.push_back(std::move(body));
      return {};
    };
    services.sleep_for = [](std::chrono::nanoseconds) {};

    auto app = std::make_shared<bridge::testing::RecordingApp>();
    bridge::testing::LogCapture log;
    ASSERT_TRUE(setup_app(app, services).ok());
    for (auto& t : threads) t();
    EXPECT_EQ(launcher->launches(), c.at_start);
    std::vector<std::string> logged;
    if (c.shared) {
      const fs::path part = fs::weakly_canonical(dir.path() / c.shared);
      logged.push_back("Failed to start TTS server: not run from " + dir.path().generic_string() + ", since " +
                       part.generic_string() + " is writable by others");
    }
    std::vector<std::string> speech_lines;  // the splash switch logs its own lines here
    for (const auto& line : log.lines()) {
      if (line.find("TTS server") != std::string::npos) speech_lines.push_back(line);
    }
    EXPECT_EQ(speech_lines, logged);
    for (const auto& call : launcher->calls()) {
      if (call.command.args.size() < 2 || call.command.args[0] != "-m") continue;
      // Nothing waits for the server: input inherited, output discarded.
      EXPECT_EQ(call.stdio.in, Stdio::Inherit);
      EXPECT_EQ(call.stdio.out, Stdio::Null);
      EXPECT_EQ(call.stdio.err, Stdio::Null);
    }

    on_window_event("splashscreen", platform::WindowEvent{platform::WindowEvent::Kind::Destroyed}, services);
    EXPECT_EQ(launcher->launches(), c.at_start) << "only the main window's end stops it";
    on_window_event("main", platform::WindowEvent{platform::WindowEvent::Kind::Destroyed}, services);
    std::vector<std::string> all = c.at_start;
    all.insert(all.end(), c.at_exit.begin(), c.at_exit.end());
    EXPECT_EQ(launcher->launches(), all);
    for (const auto& program_name : launcher->programs()) EXPECT_NE(program_name, "wsl");
    if (c.shared) fs::permissions(dir.path() / c.shared, fs::perms::owner_all);
    bridge::set_host(previous);
  }
}

}  // namespace
}  // namespace shell
