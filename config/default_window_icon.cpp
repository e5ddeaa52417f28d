/*
 * Draws the window icon at compile time, as rows of four bytes per pixel: red, green, blue, alpha.
 * The first pass fills a dark rounded square into an array that starts as zeros, and the second
 * paints five bars over it, so the passes cannot change places. The function at the end only wraps
 * the finished array with its width and height.
 */
#include "config/default_window_icon.h"

#include <array>
#include <cstdint>

namespace talvora {
namespace {

constexpr int kSize = 32;
constexpr int kRadius = 6;

// Distance test against the rounded corner's circle, in doubled pixel units to hit pixel centres.
constexpr bool inside_rounded_square(int x, int y) {
  // Clamping to 6..25 finds the nearest point of the inner square, the centre to measure from.
  // Pixel (1, 1) gives 100 + 100 > 169 and is outside; (2, 2) gives 64 + 64 and is inside.
  const int lo = kRadius, hi = kSize - 1 - kRadius;
  const int cx = x < lo ? lo : (x > hi ? hi : x);
  const int cy = y < lo ? lo : (y > hi ? hi : y);
  const int dx = 2 * (x - cx), dy = 2 * (y - cy);
  return dx * dx + dy * dy <= (2 * kRadius + 1) * (2 * kRadius + 1);
}

constexpr bool on_edge(int x, int y) {
  return !inside_rounded_square(x - 1, y) || !inside_rounded_square(x + 1, y) ||
         !inside_rounded_square(x, y - 1) || !inside_rounded_square(x, y + 1) || x == 0 || y == 0 ||
         x == kSize - 1 || y == kSize - 1;
}

struct Bar {
  int x, height;
};
constexpr std::array<Bar, 5> kBars{{{9, 8}, {13, 14}, {16, 18}, {19, 12}, {22, 6}}};

// The difference may be negative, so the sum is done in int: mix(211, 92, 2, 4) is 211 - 59 = 152.
constexpr std::uint8_t mix(int from, int to, int step, int steps) {
  return static_cast<std::uint8_t>(from + (to - from) * step / steps);
}

constexpr std::array<std::uint8_t, kSize * kSize * 4> make_pixels() {
  std::array<std::uint8_t, kSize * kSize * 4> px{};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      std::uint8_t* p = &px[static_cast<std::size_t>((y * kSize + x) * 4)];
      if (!inside_rounded_square(x, y)) continue;  // fully transparent outside the corners
      p[0] = 14, p[1] = 16, p[2] = 22;
      p[3] = on_edge(x, y) ? 200 : 255;
    }
  }
  for (int i = 0; i < static_cast<int>(kBars.size()); ++i) {
    const Bar bar = kBars[static_cast<std::size_t>(i)];
    // Centres the bar vertically: height 18 covers rows 7 to 24.
    const int top = kSize / 2 - bar.height / 2;
    for (int y = top; y < top + bar.height; ++y) {
      for (int x = bar.x; x < bar.x + 2; ++x) {
        std::uint8_t* p = &px[static_cast<std::size_t>((y * kSize + x) * 4)];
        // Cyan (34, 211, 238) on the left to violet (139, 92, 246) on the right.
        p[0] = mix(34, 139, i, 4), p[1] = mix(211, 92, i, 4), p[2] = mix(238, 246, i, 4),
        p[3] = 255;
      }
    }
  }
  return px;
}

constexpr auto kPixels = make_pixels();
static_assert(kPixels[3] == 0 && kPixels[(kSize * kSize - 1) * 4 + 3] == 0, "corners are clear");

}  // namespace

Icon default_window_icon() {
  return Icon{kPixels, kSize, kSize};
}

}  // namespace talvora
