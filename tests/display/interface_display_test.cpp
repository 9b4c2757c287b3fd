// The real program with the real interface under Xvfb, beside the fake backend: the splash page
// and then the main page come from the embedded files, and the main page shows the sign-in
// screen. The pages' reports arrive through the program's test switch VELMS_TEST_PAGE_PROBE.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <signal.h>

#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "display_support.hpp"
#include "program_folder.hpp"

namespace velms_display {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

struct PageReport {
  std::string window;
  json state;
};

std::vector<PageReport> read_reports(const std::filesystem::path& file) {
  std::vector<PageReport> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    json state = json::parse(line.substr(tab + 1), nullptr, false);
    if (!state.is_discarded()) out.push_back({line.substr(0, tab), std::move(state)});
  }
  return out;
}

TEST(Interface, SplashThenMainFromTheEmbeddedFilesAndTheMainPageShowsSignIn) {
  auto x = XSession::open();
  ASSERT_TRUE(x) << "no display";
  ProgramFolder folder("velms-interface");
  const auto probe = folder.dir / "pages.txt";
  Process::Options opts;
  opts.program = (folder.dir / "velms").string();
  opts.set_env = {{"HOME", (folder.dir / "home").string()},
                  {"XDG_DATA_HOME", (folder.dir / "data").string()},
                  {"XDG_CACHE_HOME", (folder.dir / "cache").string()},
                  {"XDG_CONFIG_HOME", (folder.dir / "config").string()},
                  {"FAKE_BACKEND_LOG", (folder.dir / "backend.log").string()},
                  {"VELMS_TEST_PAGE_PROBE", probe.string()},
                  {"VELMS_TEST_PAGE_PROBE_EVERY_PAGE", "1"}};
  auto app = Process::start(opts);
  ASSERT_TRUE(app);

  auto shows = [&](const std::string& window, const std::function<bool(const json&)>& what) {
    for (const auto& r : read_reports(probe)) {
      if (r.window == window && what(r.state)) return true;
    }
    return false;
  };
  // The end state first: the main page shown on the sign-in screen (the fake backend answers no
  // first-run check, so no setup flow starts), and the splash gone. On a busy machine the splash
  // may have come and gone before any look at the window: the probe's record is the witness.
  ASSERT_TRUE(wait_until([&] { return x->find_viewable(app->pid(), "main").has_value(); }, 60s))
      << app->stderr_text();
  ASSERT_TRUE(wait_until(
      [&] {
        return shows("main", [](const json& s) {
          return s["href"] == "app://localhost/index.html" && s["screen"] == "LoginScreen" &&
                 s["text"].get<std::string>().find("Sign In") != std::string::npos;
        });
      },
      60s, 50ms))
      << app->stderr_text();
  EXPECT_TRUE(wait_until([&] { return !x->find_viewable(app->pid(), "splashscreen").has_value(); }, 30s));
  // The splash page came first, from the embedded files, with its own content.
  EXPECT_TRUE(shows("splashscreen", [](const json& s) {
    return s["href"] == "app://localhost/splashscreen.html" && !s["text"].get<std::string>().empty();
  })) << std::string(std::istreambuf_iterator<char>(std::ifstream(probe).rdbuf()), {}) << app->stderr_text();

  // The persistent backend was started beside the program.
  EXPECT_THAT(app->stderr_text(), ::testing::HasSubstr("[SIDECAR] Backend is ready"));

  // Closing main: the page's exit check finds no open session and ends the program.
  auto main = x->find_viewable(app->pid(), "main");
  ASSERT_TRUE(main);
  ASSERT_TRUE(x->send_close(main->id));
  const auto code = app->wait_for_exit(20s);
  ASSERT_TRUE(code.has_value()) << app->stderr_text();
  EXPECT_EQ(*code, 0) << app->stderr_text();
}

// Whether the process runs (a zombie, or a process gone, counts as ended).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// However the program ends, by SIGTERM (it stops the backend as on a normal exit) or by SIGKILL
// (the kernel's parent-death signal ends the backend), no backend is left running.
TEST(Interface, NoBackendOutlivesTheProgramEndedBySignal) {
  for (const int sig : {SIGTERM, SIGKILL}) {
    ProgramFolder folder("velms-interface");
    const auto pid_file = folder.dir / "backend.pid";
    Process::Options opts;
    opts.program = (folder.dir / "velms").string();
    opts.set_env = {{"HOME", (folder.dir / "home").string()},
                    {"XDG_DATA_HOME", (folder.dir / "data").string()},
                    {"XDG_CACHE_HOME", (folder.dir / "cache").string()},
                    {"XDG_CONFIG_HOME", (folder.dir / "config").string()},
                    {"FAKE_BACKEND_LOG", (folder.dir / "backend.log").string()},
                    {"FAKE_BACKEND_PID_FILE", pid_file.string()}};
    auto app = Process::start(opts);
    ASSERT_TRUE(app);
    pid_t backend = -1;
    ASSERT_TRUE(wait_until(
        [&] {
          std::ifstream f(pid_file);
          f >> backend;
          return backend > 0 && app->stderr_text().find("[SIDECAR] Backend is ready") != std::string::npos;
        },
        30s, 50ms))
        << app->stderr_text();
    ASSERT_TRUE(running(backend));
    ASSERT_EQ(::kill(app->pid(), sig), 0);
    const auto code = app->wait_for_exit(20s);
    ASSERT_TRUE(code.has_value()) << app->stderr_text();
    EXPECT_EQ(*code, 128 + sig) << app->stderr_text();
    EXPECT_TRUE(wait_until([&] { return !running(backend); }, 30s)) << "signal " << sig << "\n" << app->stderr_text();
    if (sig == SIGTERM) {
      // As on a normal exit: the shutdown line reached the backend.
      std::ifstream log(folder.dir / "backend.log");
      std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
      EXPECT_THAT(text, ::testing::HasSubstr(R"({"id":"shutdown","command":"shutdown"})"));
      EXPECT_THAT(app->stderr_text(), ::testing::HasSubstr("[SIDECAR] Shutting down..."));
    }
  }
}

}  // namespace
}  // namespace velms_display
