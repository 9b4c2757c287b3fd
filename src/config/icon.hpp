#pragma once
// The default window icon: 256 x 256 pixels of 8-bit RGBA, rows from the top, drawn at compile
// time (a rounded square with a colour gradient and a white "V").

#include <cstddef>
#include <cstdint>

namespace config {

inline constexpr std::uint32_t kIconSize = 256;
inline constexpr std::size_t kIconBytes = std::size_t{kIconSize} * kIconSize * 4;

// kIconBytes bytes, constant for the program's life.
const std::uint8_t* default_icon_rgba();

}  // namespace config
