// The visualizer window's commands through the dispatcher over a fake window system: the monitor
// list and its arithmetic, the window's settings and placement, replacing and closing it, and the
// failures with their texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "command_fixture.hpp"
#include "dispatch/command_table.hpp"
#include "shell/commands/table.hpp"
#include "voice/visualizer.hpp"

namespace {

using nlohmann::json;
using platform::Monitor;

// A window system with scripted monitors that records what the commands ask of it.
struct FakeWindows final : platform::AppHandle {
  std::vector<Monitor> monitor_list;
  std::optional<std::string> monitors_error, create_error, close_error;
  bool places = true;
  bool keeps_closed_window = false;  // a close request that leaves the window (intercepted)
  std::vector<std::string> windows;
  std::vector<platform::WindowSettings> created;
  std::vector<std::string> log;

  bool has_window(std::string_view label) const override {
    return std::find(windows.begin(), windows.end(), label) != windows.end();
  }
  void request_exit(int) override {}
  platform::Status emit(std::string_view, const json&) override { return {}; }
  platform::Status emit_to(std::string_view, std::string_view, const json&) override { return {}; }

  platform::Result<std::vector<Monitor>> monitors() override {
    log.push_back("monitors");
    if (monitors_error) return platform::make_error(*monitors_error);
    return monitor_list;
  }
  bool places_windows() override { return places; }
  platform::Status create_window(const platform::WindowSettings& s) override {
    log.push_back("create:" + s.label);
    if (create_error) return platform::make_error(*create_error);
    if (has_window(s.label)) return platform::make_error("a window labelled \"" + s.label + "\" already exists");
    windows.push_back(s.label);
    created.push_back(s);
    return {};
  }
  platform::Status close_window(std::string_view label) override {
    log.push_back("close:" + std::string(label));
    if (close_error) return platform::make_error(*close_error);
    if (!keeps_closed_window) std::erase(windows, std::string(label));
    return {};
  }
  platform::Status destroy_window(std::string_view label) override {
    log.push_back("destroy:" + std::string(label));
    std::erase(windows, std::string(label));
    return {};
  }
  platform::Status set_window_position(std::string_view label, double x, double y) override {
    log.push_back(fmt::format("position:{}:{},{}", label, x, y));
    return has_window(label) ? platform::Status{} : platform::make_error("window not found");
  }
};

class Visualizer : public ::testing::Test {
 protected:
  void SetUp() override {
    table = shell::command_rows();
    voice::install_visualizer_commands(table, voice::VisualizerSeams{[this](std::chrono::milliseconds d) {
      fake->log.push_back(fmt::format("sleep:{}", d.count()));
    }});
  }

  platform::Answer call(const std::string& command, json body = json::object()) {
    return shell::testing::call_through(table, runner, limiter, fake, command, std::move(body));
  }

  std::shared_ptr<FakeWindows> fake = std::make_shared<FakeWindows>();
  dispatch::CommandTable table;
  shell::testing::ManualRunner runner;
  shell::testing::ManualClock clock;
  dispatch::RateLimiter limiter{clock.reader()};
};

// The first monitor at the origin, the second left of it at scale 1.25.
const std::vector<Monitor> kTwo = {{1920, 1080, 0, 0, 1.0}, {2560, 1440, -2560, 0, 1.25}};

TEST_F(Visualizer, MonitorsAreNumberedFromOneAndTheFirstIsPrimary) {
  fake->monitor_list = kTwo;
  const auto answer = call("get_available_monitors");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.result_text(),
            R"j({"monitors":[{"id":1,"name":"Monitor 1 (Primary)","width":1920,"height":1080,"x":0,"y":0,"is_primary":true},)j"
            R"j({"id":2,"name":"Monitor 2","width":2560,"height":1440,"x":-2560,"y":0,"is_primary":false}]})j");

  fake->monitor_list.clear();
  EXPECT_EQ(call("get_available_monitors").result_text(), R"({"monitors":[]})");

  fake->monitors_error = "display gone";
  const auto failed = call("get_available_monitors");
  ASSERT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "Failed to get monitors: display gone");
}

TEST(VisualizerPlacement, LogicalPlaceAndSizeOfAMonitor) {
  const struct {
    Monitor monitor;
    voice::Placement expected;
  } cases[] = {
      {{1920, 1080, 0, 0, 1.0}, {0, 0, 1920, 1080}},               // at x 0: the full width
      {{2560, 1440, -2560, 0, 1.25}, {-2048, 0, 2045, 1152}},      // left of the first: 3 px less
      {{1366, 768, 0, 0, 1.5}, {0, 0, 911, 512}},                  // 910.67 rounds up
      {{1280, 1024, 1920, 0, 1.0}, {1920, 0, 1280, 1024}},         // right of the first: full width
      {{1000, 600, -1001, -301, 2.0}, {-501, -151, 497, 300}},     // halves round away from zero
      {{1001, 601, 3, 5, 2.0}, {2, 3, 501, 301}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(voice::visualizer_placement(c.monitor), c.expected) << c.monitor.x << "," << c.monitor.width;
  }
}

TEST_F(Visualizer, OpensOnTheChosenMonitorAndIsPutBackThreeTimes) {
  fake->monitor_list = kTwo;
  const auto answer = call("create_visualizer_window", {{"monitorIndex", 2}});
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.result_text(),
            R"j({"success":true,"message":"Visualizer window created on monitor 2 at (-2560, 0)","error":null})j");
  ASSERT_EQ(fake->created.size(), 1u);
  const auto& w = fake->created[0];
  EXPECT_EQ(w.label, "visualizer");
  EXPECT_EQ(w.url, "visualizer");
  EXPECT_EQ(w.title, "Velms Visualizer");
  EXPECT_EQ(w.x, -2048.0);
  EXPECT_EQ(w.y, 0.0);
  EXPECT_EQ(w.width, 2045.0);
  EXPECT_EQ(w.height, 1152.0);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.resizable);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_FALSE(w.always_on_bottom);
  EXPECT_TRUE(w.skip_taskbar);
  EXPECT_FALSE(w.focus);
  EXPECT_TRUE(w.visible_on_all_workspaces);
  EXPECT_TRUE(w.visible);
  EXPECT_FALSE(w.transparent);
  EXPECT_FALSE(w.maximized);
  EXPECT_FALSE(w.fullscreen);
  EXPECT_FALSE(w.center);
  EXPECT_TRUE(w.closable && w.minimizable && w.maximizable);
  EXPECT_EQ(fake->log, (std::vector<std::string>{"monitors", "create:visualizer", "sleep:50",
                                                 "position:visualizer:-2048,0", "sleep:50",
                                                 "position:visualizer:-2048,0", "sleep:50",
                                                 "position:visualizer:-2048,0"}));
}

TEST_F(Visualizer, WhereWindowsCannotBePlacedItIsFullScreenOnTheMonitor) {
  fake->monitor_list = kTwo;
  fake->places = false;
  ASSERT_TRUE(call("create_visualizer_window", {{"monitorIndex", 2}}).ok);
  ASSERT_EQ(fake->created.size(), 1u);
  EXPECT_TRUE(fake->created[0].fullscreen);
  EXPECT_EQ(fake->created[0].fullscreen_monitor, std::optional<std::size_t>(1));
  EXPECT_FALSE(fake->created[0].x.has_value());
  EXPECT_EQ(fake->log, (std::vector<std::string>{"monitors", "create:visualizer"}));
}

TEST_F(Visualizer, ASecondCallReplacesTheWindow) {
  fake->monitor_list = kTwo;
  ASSERT_TRUE(call("create_visualizer_window", {{"monitorIndex", 2}}).ok);
  fake->log.clear();
  const auto again = call("create_visualizer_window", {{"monitorIndex", 1}});
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(fake->log.front(), "close:visualizer");
  EXPECT_EQ(fake->created.back().x, 0.0);
  EXPECT_EQ(fake->created.back().width, 1920.0);  // x 0: no correction
  EXPECT_EQ(fake->windows, std::vector<std::string>{"visualizer"});

  // A close that leaves the window standing: it is destroyed so that the new one gets its label.
  fake->keeps_closed_window = true;
  fake->log.clear();
  ASSERT_TRUE(call("create_visualizer_window", {{"monitorIndex", 2}}).ok);
  EXPECT_EQ((std::vector<std::string>(fake->log.begin(), fake->log.begin() + 4)),
            (std::vector<std::string>{"close:visualizer", "destroy:visualizer", "monitors", "create:visualizer"}));
}

TEST_F(Visualizer, FailuresOfCreationAndTheirTexts) {
  const struct {
    const char* name;
    json body;
    std::vector<Monitor> monitors;
    std::optional<std::string> monitors_error, create_error;
    std::string error;
    bool old_window_closed;
  } cases[] = {
      {"index 0", {{"monitorIndex", 0}}, {kTwo[0]}, {}, {}, "Invalid monitor index: 0 (valid range: 1-1)", true},
      {"index beyond", {{"monitorIndex", 3}}, kTwo, {}, {}, "Invalid monitor index: 3 (valid range: 1-2)", true},
      {"no monitors", {{"monitorIndex", 1}}, {}, {}, {}, "Invalid monitor index: 1 (valid range: 1-0)", true},
      {"no monitor list", {{"monitorIndex", 1}}, kTwo, "no display", {}, "Failed to get monitors: no display", true},
      {"refused", {{"monitorIndex", 1}}, kTwo, {}, "out of memory", "Failed to create visualizer window: out of memory", true},
      {"negative: the argument is refused first", {{"monitorIndex", -1}}, kTwo, {}, {},
       "invalid args `monitorIndex` for command `create_visualizer_window`: invalid value: integer `-1`, expected u64", false},
      {"fraction", {{"monitorIndex", 1.5}}, kTwo, {}, {},
       "invalid args `monitorIndex` for command `create_visualizer_window`: invalid type: floating point `1.5`, expected u64",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake = std::make_shared<FakeWindows>();
    fake->windows = {"main", "visualizer"};  // an old visualizer window is open
    fake->monitor_list = c.monitors;
    fake->monitors_error = c.monitors_error;
    fake->create_error = c.create_error;
    const auto answer = call("create_visualizer_window", c.body);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.error);
    EXPECT_EQ(fake->has_window("visualizer"), !c.old_window_closed);
    EXPECT_TRUE(fake->created.empty());
    EXPECT_TRUE(fake->has_window("main"));
  }
}

TEST_F(Visualizer, ClosingTheWindow) {
  fake->windows = {"main", "visualizer"};
  EXPECT_EQ(call("close_visualizer_window").result_text(),
            R"({"success":true,"message":"Visualizer window closed","error":null})");
  EXPECT_EQ(fake->windows, std::vector<std::string>{"main"});
  // Gone: asked again, nothing to close.
  EXPECT_EQ(call("close_visualizer_window").result_text(),
            R"({"success":true,"message":"No visualizer window to close","error":null})");

  fake->windows.push_back("visualizer");
  fake->close_error = "window manager busy";
  const auto refused = call("close_visualizer_window");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Failed to close window: window manager busy");
}

}  // namespace
