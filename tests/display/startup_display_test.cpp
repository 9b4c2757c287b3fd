// The real program under Xvfb: the splash first, "main" 1.5 s or more later, exit code 0 once
// "main" is closed.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "display_support.hpp"

namespace velms_display {
namespace {

using namespace std::chrono_literals;

struct TempHome {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("velms-display-" + std::to_string(::getpid()));
  TempHome() { std::filesystem::create_directories(dir); }
  ~TempHome() { remove_tree(dir); }
};

TEST(Startup, SplashFirstThenMainMaximizedAndClosingMainExitsWithZero) {
  auto x = XSession::open();
  ASSERT_TRUE(x) << "no display";
  TempHome home;
  Process::Options opts;
  opts.set_env = {{"XDG_DATA_HOME", (home.dir / "data").string()}, {"XDG_CACHE_HOME", (home.dir / "cache").string()}};
  const auto started = std::chrono::steady_clock::now();
  auto app = Process::start(opts);
  ASSERT_TRUE(app);

  std::optional<XWindowInfo> splash;
  ASSERT_TRUE(wait_until([&] { return (splash = x->find_viewable(app->pid(), "splashscreen")).has_value(); }, 30s))
      << app->stderr_text();

  // Only the splash is visible: framed by nothing, fixed 700 x 520, above others, no taskbar button.
  EXPECT_FALSE(x->find_viewable(app->pid(), "main").has_value());
  EXPECT_EQ(splash->width, 700);
  EXPECT_EQ(splash->height, 520);
  EXPECT_EQ(splash->title, "Velms");
  EXPECT_FALSE(splash->decorated());
  ASSERT_TRUE(splash->min_size && splash->max_size);
  EXPECT_EQ(*splash->min_size, std::make_pair(700, 520));
  EXPECT_EQ(*splash->max_size, std::make_pair(700, 520));
  EXPECT_TRUE(splash->has_state("_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(splash->has_state("_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_FALSE(splash->has_state("_NET_WM_STATE_MAXIMIZED_VERT"));
  // Centred on the 1920 x 1080 screen of the test server (when it has that size).
  if (splash->x > 0) {
    EXPECT_NEAR(splash->x + splash->width / 2, 960, 2);
  }

  std::optional<XWindowInfo> main;
  ASSERT_TRUE(wait_until([&] { return (main = x->find_viewable(app->pid(), "main")).has_value(); }, 30s))
      << app->stderr_text();
  // Measured from the start, which comes before the splash's 1.5 s begin, so a late look at the
  // splash on a busy machine cannot make main seem early; the exact wait is a unit test's.
  const auto switch_after =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_GE(switch_after.count(), 1500) << "main came too early";
  EXPECT_LE(switch_after.count(), 30000) << "main came too late";
  EXPECT_TRUE(main->decorated());
  EXPECT_TRUE(main->has_state("_NET_WM_STATE_MAXIMIZED_VERT"));
  EXPECT_TRUE(main->has_state("_NET_WM_STATE_MAXIMIZED_HORZ"));
  EXPECT_FALSE(main->has_state("_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_FALSE(main->has_state("_NET_WM_STATE_ABOVE"));
  EXPECT_EQ(main->title, "Velms");

  // The splash goes right after "main" is shown.
  EXPECT_TRUE(wait_until([&] { return !x->find_viewable(app->pid(), "splashscreen").has_value(); }, 30s));

  ASSERT_TRUE(x->send_close(main->id));
  const auto code = app->wait_for_exit(30s);
  ASSERT_TRUE(code.has_value()) << "still running after main was closed\n" << app->stderr_text();
  EXPECT_EQ(*code, 0) << app->stderr_text();
}

// Both windows are dark from their first frame: no white window while the web views start.
TEST(Startup, NoWhiteFrameBeforeThePagesPaint) {
  auto x = XSession::open();
  ASSERT_TRUE(x) << "no display";
  TempHome home;
  Process::Options opts;
  opts.set_env = {{"XDG_DATA_HOME", (home.dir / "data").string()}, {"XDG_CACHE_HOME", (home.dir / "cache").string()}};
  auto app = Process::start(opts);
  ASSERT_TRUE(app);
  double worst_splash = 0, worst_main = 0;
  int splash_frames = 0, main_frames = 0;
  std::optional<XWindowInfo> main;
  // Looks at every window of the program as often as it can until "main" has been up for 1.5 s.
  std::optional<std::chrono::steady_clock::time_point> main_since;
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& w : x->windows_of(app->pid())) {
          const auto share = x->light_share(w.id);
          if (!share) continue;
          if (w.role == "splashscreen") {
            worst_splash = std::max(worst_splash, *share);
            ++splash_frames;
          } else if (w.role == "main") {
            worst_main = std::max(worst_main, *share);
            ++main_frames;
            if (!main_since) main_since = std::chrono::steady_clock::now();
          }
        }
        return main_since && std::chrono::steady_clock::now() - *main_since > 1500ms;
      },
      30s, 5ms))
      << app->stderr_text();
  EXPECT_GT(splash_frames, 0);
  EXPECT_GT(main_frames, 0);
  // The splash shows a light banner picture in its middle; a white window would be all light.
  EXPECT_LT(worst_splash, 0.2) << "the splash window showed a white frame";
  EXPECT_LT(worst_main, 0.05) << "the main window showed a white frame";
  main = x->find_viewable(app->pid(), "main");
  ASSERT_TRUE(main);
  ASSERT_TRUE(x->send_close(main->id));
  EXPECT_EQ(app->wait_for_exit(15s), 0);
}

TEST(Startup, ClosingTheSplashEarlyStillShowsMain) {
  auto x = XSession::open();
  ASSERT_TRUE(x) << "no display";
  TempHome home;
  Process::Options opts;
  opts.set_env = {{"XDG_DATA_HOME", (home.dir / "data").string()}, {"XDG_CACHE_HOME", (home.dir / "cache").string()}};
  auto app = Process::start(opts);
  ASSERT_TRUE(app);
  std::optional<XWindowInfo> splash;
  ASSERT_TRUE(wait_until([&] { return (splash = x->find_viewable(app->pid(), "splashscreen")).has_value(); }, 30s));
  ASSERT_TRUE(x->send_close(splash->id));
  EXPECT_TRUE(wait_until([&] { return !x->find_viewable(app->pid(), "splashscreen").has_value(); }, 30s));
  EXPECT_FALSE(app->wait_for_exit(100ms).has_value()) << "the hidden main window keeps the program running";
  std::optional<XWindowInfo> main;
  ASSERT_TRUE(wait_until([&] { return (main = x->find_viewable(app->pid(), "main")).has_value(); }, 30s))
      << app->stderr_text();
  ASSERT_TRUE(x->send_close(main->id));
  EXPECT_EQ(app->wait_for_exit(30s), 0);
}

}  // namespace
}  // namespace velms_display
