// The program's own start-up and exit services over a recording launcher: the local speech server
// is started at start-up and stopped when "main" is destroyed, only when the backend runs from
// its sources and from a folder no one else may change, and nothing is launched into WSL on this
// platform.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bridge_test_support.hpp"
#include "shell/commands/rows.hpp"
#include "shell/program_services.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

using bridge::testing::FakeLauncher;
using platform::proc::Stdio;

// The program's services install the shell's own event names: the backend, writing a stream line
// under each of them (and under the reserved prefixes), reaches no page with it, and each name
// refused is logged once; its own events still arrive, in the order written.
class OwnEventsFromTheBackend : public bridge::testing::FakeBackendTest {};

TEST_F(OwnEventsFromTheBackend, NoneReachesAPageAndEachNameIsLoggedOnce) {
  const LifecycleServices services = program_services(std::make_shared<bridge::BackendLife>());
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  std::vector<std::string> refused = shell_only_event_names();
  for (const char* name : {"app-exit-requested", "app-exit-begun", "window:close-requested", "backend-stop-waiting",
                           "app-", "app-anything", "window:focus", "window:", "updater-download-progress"}) {
    if (std::find(refused.begin(), refused.end(), name) == refused.end()) refused.emplace_back(name);
  }
  log.clear();
  const auto line = [&](const std::string& name) {
    const bridge::SidecarReply r = request("stream", {name, "null", "reply"});
    ASSERT_TRUE(r.outcome.ok()) << name << ": " << r.outcome.error_text();
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& name : refused) {
      SCOPED_TRACE(name);
      line(name);
    }
  }
  line("tts-text-token");
  line("tool_call");
  line("application-note");  // "app" alone is no prefix of the shell's
  // Each stream line was read before its request's reply: only the backend's own events came.
  std::vector<std::string> delivered;
  for (const auto& e : app->events()) delivered.push_back(e.event);
  EXPECT_EQ(delivered, (std::vector<std::string>{"tts-text-token", "tool-call-event", "application-note"}));
  std::vector<std::string> expected_log;
  for (const auto& name : refused) {
    expected_log.push_back("[SIDECAR] Dropped a stream line named '" + name + "': the name is the shell's own");
  }
  EXPECT_EQ(log.lines(), expected_log);
}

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

    LifecycleServices services = program_services(std::make_shared<bridge::BackendLife>());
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
      // A folder others may write holds no script that may run: the server is not run from it either.
      const bridge::ScriptSearch search = bridge::find_bridge_script();
      const std::string reason = search.script ? part.generic_string() + " is writable by others"
                                               : bridge::missing_script_text(search);
      logged.push_back("Failed to start TTS server: not run from " + dir.path().generic_string() + ", since " + reason);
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
