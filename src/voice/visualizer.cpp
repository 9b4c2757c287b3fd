#include "voice/visualizer.hpp"

#include <cmath>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "dispatch/command_table.hpp"
#include "model/generic_success.hpp"

namespace voice {

using dispatch::CallContext;
using dispatch::CommandResult;

MonitorsResponse describe_monitors(const std::vector<platform::Monitor>& monitors) {
  MonitorsResponse out;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& m = monitors[i];
    const std::uint64_t id = i + 1;
    out.monitors.push_back(MonitorInfo{id, i == 0 ? fmt::format("Monitor {} (Primary)", id) : fmt::format("Monitor {}", id),
                                       m.width, m.height, m.x, m.y, i == 0});
  }
  return out;
}

Placement visualizer_placement(const platform::Monitor& monitor) {
  const double s = monitor.scale > 0 ? monitor.scale : 1.0;
  // std::lround rounds half away from zero.
  Placement p{std::lround(monitor.x / s), std::lround(monitor.y / s), std::lround(monitor.width / s),
              std::lround(monitor.height / s)};
  if (monitor.x < 0) p.width -= 3;
  return p;
}

platform::WindowSettings visualizer_window(const platform::Monitor& monitor, std::size_t index, bool places_windows) {
  const Placement p = visualizer_placement(monitor);
  platform::WindowSettings w;
  w.label = std::string(kVisualizerLabel);
  w.url = "visualizer";
  w.title = "Velms Visualizer";
  w.width = static_cast<double>(p.width);
  w.height = static_cast<double>(p.height);
  w.decorations = false;
  w.resizable = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.focus = false;
  w.visible_on_all_workspaces = true;
  w.visible = true;
  w.background_color = "#000000";  // black from the first frame, before the page has drawn
  if (places_windows) {
    w.x = static_cast<double>(p.x);
    w.y = static_cast<double>(p.y);
  } else {
    w.fullscreen = true;
    w.fullscreen_monitor = index;
  }
  return w;
}

namespace {

std::string success_text(std::string message) {
  return model::to_json(model::GenericSuccessResponse{true, std::move(message), std::nullopt});
}

platform::Error ended() { return platform::make_error("the application has ended"); }

CommandResult create_window(CallContext& ctx, std::uint64_t index, const VisualizerSeams& seams) {
  if (!ctx.app) return platform::make_error(fmt::format("Failed to get monitors: {}", ended().message));
  auto& app = *ctx.app;
  const std::string label(kVisualizerLabel);
  // The old window goes first, whatever comes next. The close is not intercepted for this page;
  // should it be, the window is destroyed so that the new one can take its label.
  if (app.has_window(label)) {
    (void)app.close_window(label);
    if (app.has_window(label)) (void)app.destroy_window(label);
  }
  auto monitors = app.monitors();
  if (!monitors) return platform::make_error(fmt::format("Failed to get monitors: {}", monitors.error_text()));
  const auto& list = monitors.value();
  if (index == 0 || index > list.size()) {
    return platform::make_error(fmt::format("Invalid monitor index: {} (valid range: 1-{})", index, list.size()));
  }
  const platform::Monitor& monitor = list[index - 1];
  const bool places = app.places_windows();
  const auto settings = visualizer_window(monitor, index - 1, places);
  if (auto st = app.create_window(settings); !st.ok()) {
    return platform::make_error(fmt::format("Failed to create visualizer window: {}", st.error_text()));
  }
  if (places) {
    // Window managers may move a new window once it maps: it is put back three times.
    for (int i = 0; i < 3; ++i) {
      seams.sleep(std::chrono::milliseconds(50));
      (void)app.set_window_position(label, *settings.x, *settings.y);
    }
  }
  return dispatch::WrittenJson{
      success_text(fmt::format("Visualizer window created on monitor {} at ({}, {})", index, monitor.x, monitor.y))};
}

CommandResult close_window(CallContext& ctx) {
  if (!ctx.app) return platform::make_error(fmt::format("Failed to close window: {}", ended().message));
  auto& app = *ctx.app;
  const std::string label(kVisualizerLabel);
  if (!app.has_window(label)) return dispatch::WrittenJson{success_text("No visualizer window to close")};
  if (auto st = app.close_window(label); !st.ok()) {
    return platform::make_error(fmt::format("Failed to close window: {}", st.error_text()));
  }
  return dispatch::WrittenJson{success_text("Visualizer window closed")};
}

}  // namespace

void install_visualizer_commands(dispatch::CommandTable& table, VisualizerSeams seams) {
  if (!seams.sleep) seams.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  auto shared = std::make_shared<VisualizerSeams>(std::move(seams));

  dispatch::install_handler(table, "get_available_monitors", [](CallContext& ctx) -> CommandResult {
    if (!ctx.app) return platform::make_error(fmt::format("Failed to get monitors: {}", ended().message));
    auto monitors = ctx.app->monitors();
    if (!monitors) return platform::make_error(fmt::format("Failed to get monitors: {}", monitors.error_text()));
    return dispatch::WrittenJson{model::to_json(describe_monitors(monitors.value()))};
  });
  dispatch::install_handler(table, "create_visualizer_window", {"monitorIndex"},
                            [shared](CallContext& ctx, std::uint64_t index) { return create_window(ctx, index, *shared); });
  dispatch::install_handler(table, "close_visualizer_window", [](CallContext& ctx) { return close_window(ctx); });
}

}  // namespace voice
