// Rotation about the image centre in 16.16 fixed point, with the exact cases 0 and 180 copied.
#include "graphics/rotate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kestro::graphics {

void rotate_image(const PixelBuffer& src, int64_t degrees, RotateVariant variant,
                  PixelBuffer& out) {
  const int w = src.width(), h = src.height();
  int64_t angle = degrees % 360;
  if (angle < 0) angle += 360;  // a negative remainder turns the same way as its positive one
  if (angle == 0) {
    for (int y = 0; y < h; ++y) std::memcpy(out.row(y), src.row(y), src.pitch());
    return;
  }
  if (angle == 180) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        std::memcpy(out.row(h - 1 - y) + (w - 1 - x) * 4, src.row(y) + x * 4, 4);
    return;
  }
  const double theta = double(angle) * 3.1415926535 / 180;
  const int64_t a = int64_t(std::cos(theta) * 65536), b = int64_t(std::sin(theta) * 65536);
  const int64_t cx = w / 2, cy = h / 2;
  const bool right_angle = angle == 90 || angle == 270;
  auto in_image = [&](int64_t x, int64_t y) { return x >= 0 && x < w && y >= 0 && y < h; };
  for (int j = 0; j < h; ++j) {
    // Stepping from the row start by A and B per pixel gives these same integers.
    int64_t x = (cx << 16) - cx * a + (cy - j) * b;
    int64_t y = (cy << 16) - cx * b + (j - cy) * a;
    uint8_t* o = out.row(j);
    for (int i = 0; i < w; ++i, x += a, y += b) {
      uint8_t* q = o + i * 4;
      const int64_t sx = x >> 16, sy = y >> 16;
      if (variant == RotateVariant::interpolated && !right_angle) {
        const int64_t sx1 = (x + std::abs(a)) >> 16, sy1 = (y + std::abs(b)) >> 16;
        if (!in_image(sx, sy)) {
          std::memset(q, 0, 4);
          continue;
        }
        if (!in_image(sx1, sy1)) continue;  // an edge pixel without all four samples
        const uint8_t* s00 = src.row(int(sy)) + sx * 4;
        const uint8_t* s10 = src.row(int(sy)) + sx1 * 4;
        const uint8_t* s01 = src.row(int(sy1)) + sx * 4;
        const uint8_t* s11 = src.row(int(sy1)) + sx1 * 4;
        const int fx = int((x >> 8) & 255), fy = int((y >> 8) & 255);
        for (int c = 0; c < 4; ++c) {
          const int top = s00[c] + (((s10[c] - s00[c]) * fx) >> 8);
          const int bottom = s01[c] + (((s11[c] - s01[c]) * fx) >> 8);
          q[c] = uint8_t(top + (((bottom - top) * fy) >> 8));
        }
        continue;
      }
      if (in_image(sx, sy))
        std::memcpy(q, src.row(int(sy)) + sx * 4, 4);
      else if (variant != RotateVariant::overlay || right_angle)
        std::memset(q, 0, 4);
    }
  }
}

}  // namespace kestro::graphics
