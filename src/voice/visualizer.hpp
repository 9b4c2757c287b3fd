#pragma once
// The visualizer window's commands: get_available_monitors lists the window system's monitors,
// create_visualizer_window opens the "/visualizer" page in a borderless window over one of them
// (replacing any earlier one), close_visualizer_window closes it. The window system is reached
// only through the application handle (platform::AppHandle), so tests give a fake one. There is at
// most one such window: the one labelled "visualizer"; the shell keeps no state about it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "model/record.hpp"
#include "platform/core/window.hpp"

namespace voice {

inline constexpr std::string_view kVisualizerLabel = "visualizer";

// One monitor of get_available_monitors: its place in the list counted from 1, its name, its
// physical size and position, and whether it is the first of the list.
struct MonitorInfo {
  std::uint64_t id = 0;
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool is_primary = false;

  static constexpr std::string_view record_name = "MonitorInfo";
  static constexpr auto fields() {
    using namespace model::field;
    using R = MonitorInfo;
    return std::tuple{required("id", &R::id),         required("name", &R::name), required("width", &R::width),
                      required("height", &R::height), required("x", &R::x),       required("y", &R::y),
                      required("is_primary", &R::is_primary)};
  }
};

struct MonitorsResponse {
  std::vector<MonitorInfo> monitors;

  static constexpr std::string_view record_name = "MonitorsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("monitors", &MonitorsResponse::monitors)};
  }
};

// The list as the interface sees it: ids from 1 in the window system's order, the first one
// named "Monitor 1 (Primary)" and the only primary one (the system's own primary flag is not
// consulted).
MonitorsResponse describe_monitors(const std::vector<platform::Monitor>& monitors);

// Where the window goes on a monitor, in logical pixels: position and size divided by the scale
// and rounded half away from zero; a monitor left of the first one (x below 0) gives 3 pixels
// less width, so that the window does not reach over onto its neighbour.
struct Placement {
  long x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Placement&) const = default;
};
Placement visualizer_placement(const platform::Monitor& monitor);

// The window's settings over monitor `index` (0-based) of the list. Where the window system
// cannot place windows it is full screen on that monitor instead.
platform::WindowSettings visualizer_window(const platform::Monitor& monitor, std::size_t index, bool places_windows);

struct VisualizerSeams {
  // The pause before each of the three placements after creation. Empty: a real sleep.
  std::function<void(std::chrono::milliseconds)> sleep;
};

void install_visualizer_commands(dispatch::CommandTable& table, VisualizerSeams seams = {});

}  // namespace voice
