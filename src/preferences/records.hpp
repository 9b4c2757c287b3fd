#pragma once
// The reply records of the preference commands: one velm's visualizer settings, which the shell
// reads, and the per-user configuration objects, which it hands through as they came.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "model/record.hpp"

namespace preferences {

// The reply of get-visualizer-settings. Every field but output_monitor is required; a reply
// without output_monitor (also an array of eight elements) means the overlay, 0. The shell
// checks no range and no choice.
struct VisualizerSettingsResponse {
  bool enabled = false;
  std::int32_t waveform_style = 0;
  std::string color_theme;
  std::string gradient_style;
  std::int32_t sensitivity = 0;
  std::string animation_smoothness;
  std::int32_t audio_offset_ms = 0;
  std::int32_t frequency_range = 0;
  std::int32_t output_monitor = 0;

  bool operator==(const VisualizerSettingsResponse&) const = default;

  static constexpr std::string_view record_name = "VisualizerSettingsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = VisualizerSettingsResponse;
    return std::tuple{required("enabled", &R::enabled),
                      required("waveform_style", &R::waveform_style),
                      required("color_theme", &R::color_theme),
                      required("gradient_style", &R::gradient_style),
                      required("sensitivity", &R::sensitivity),
                      required("animation_smoothness", &R::animation_smoothness),
                      required("audio_offset_ms", &R::audio_offset_ms),
                      required("frequency_range", &R::frequency_range),
                      defaulted("output_monitor", &R::output_monitor)};
  }
};

// A per-user configuration (the decision or the recall configuration): the backend's object as it
// stores it, which the interface lays over its own defaults.
struct UserConfigResponse {
  bool success = false;
  std::optional<model::json> config;
  std::optional<std::string> error;

  bool operator==(const UserConfigResponse&) const = default;

  static constexpr std::string_view record_name = "UserConfigResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = UserConfigResponse;
    return std::tuple{required("success", &R::success), optional("config", &R::config), optional("error", &R::error)};
  }
};

}  // namespace preferences
