#include "config/icon.hpp"

#include <array>

namespace config {
namespace {

constexpr long sq(long v) { return v * v; }

// Squared distance, times 16, from (px, py) to the segment (ax, ay)-(bx, by).
constexpr long seg_dist2(long px, long py, long ax, long ay, long bx, long by) {
  const long dx = bx - ax, dy = by - ay;
  const long len2 = dx * dx + dy * dy;
  long t = ((px - ax) * dx + (py - ay) * dy) * 16;
  if (t < 0) t = 0;
  if (t > len2 * 16) t = len2 * 16;
  // closest point = a + d * t / (16 * len2), computed in 1/16 pixel units
  const long cx = ax * 16 + dx * t / len2;
  const long cy = ay * 16 + dy * t / len2;
  return sq(px * 16 - cx) + sq(py * 16 - cy);
}

constexpr std::array<std::uint8_t, kIconBytes> draw_icon() {
  std::array<std::uint8_t, kIconBytes> px{};
  constexpr long n = kIconSize, margin = 8, radius = 48;
  for (long y = 0; y < n; ++y) {
    for (long x = 0; x < n; ++x) {
      const std::size_t i = static_cast<std::size_t>((y * n + x) * 4);
      // Rounded square: inside when the distance to the inner rectangle is within the radius.
      const long lo = margin + radius, hi = n - 1 - margin - radius;
      const long qx = x < lo ? lo - x : (x > hi ? x - hi : 0);
      const long qy = y < lo ? lo - y : (y > hi ? y - hi : 0);
      if (x < margin || y < margin || x > n - 1 - margin || y > n - 1 - margin || sq(qx) + sq(qy) > sq(radius)) {
        continue;  // transparent
      }
      // Gradient from violet (top left) to teal (bottom right).
      const long t = (x + y) * 255 / (2 * (n - 1));
      px[i + 0] = static_cast<std::uint8_t>(108 + (0 - 108) * t / 255);
      px[i + 1] = static_cast<std::uint8_t>(92 + (184 - 92) * t / 255);
      px[i + 2] = static_cast<std::uint8_t>(231 + (148 - 231) * t / 255);
      px[i + 3] = 255;
      // The "V": two strokes 28 px wide meeting at the bottom.
      constexpr long half = 14;
      if (seg_dist2(x, y, 68, 64, 128, 196) <= sq(half * 16) || seg_dist2(x, y, 188, 64, 128, 196) <= sq(half * 16)) {
        px[i + 0] = px[i + 1] = px[i + 2] = 255;
      }
    }
  }
  return px;
}

constinit const std::array<std::uint8_t, kIconBytes> kIcon = draw_icon();

}  // namespace

const std::uint8_t* default_icon_rgba() { return kIcon.data(); }

}  // namespace config
