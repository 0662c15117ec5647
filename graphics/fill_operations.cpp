// Fills, the alpha fade, the trim box and rectangle copies.
#include "graphics/fill_operations.h"

#include <algorithm>
#include <cstring>

namespace kestro::graphics {

// Both ends of r are included and nothing is clipped here, so r must lie inside the image.
// Fill::colour forces alpha to 255: 0x112233 is stored as 33 22 11 ff.
void fill_rect(PixelBuffer& image, const Rect& r, Fill fill, int64_t value) {
  const uint32_t v = uint32_t(value);
  const uint32_t pixel = fill == Fill::colour ? 0xff000000u | (v & 0xffffff) : v;
  for (int64_t y = r.y0; y <= r.y1; ++y) {
    uint8_t* p = image.row(int(y)) + r.x0 * 4;
    for (int64_t x = r.x0; x <= r.x1; ++x, p += 4) {
      if (fill == Fill::alpha)
        p[3] = uint8_t(v);
      else
        std::memcpy(p, &pixel, 4);  // little-endian: B, G, R, A
    }
  }
}

// Scales the existing alpha from full at p to 0 at q, and clears what lies beyond q. Only the rows
// of r are used; the columns span the whole width. With p = 0 and q = 100, alpha 200 at x = 50
// becomes 200 * 128 / 255 = 100.
void horizontal_alpha_fade(PixelBuffer& image, const Rect& r, int64_t p, int64_t q) {
  const int64_t w = image.width();
  p = std::clamp<int64_t>(p, 0, w);
  q = std::clamp<int64_t>(q, 0, w);
  for (int64_t y = r.y0; y <= r.y1; ++y) {
    uint8_t* row = image.row(int(y));
    for (int64_t x = 0; x < w; ++x) {
      uint8_t& a = row[x * 4 + 3];
      if (p < q) {
        if (x > q)
          a = 0;
        else if (x >= p)
          a = uint8_t(a * (255 - (x - p) * 255 / (q - p)) / 255);
      } else if (q < p) {
        if (x < q)
          a = 0;
        else if (x <= p)
          a = uint8_t(a * ((x - q) * 255 / (p - q)) / 255);
      } else if (x > p) {
        // With p equal to q there is no ramp to divide by, just a hard edge after column p.
        a = 0;
      }
    }
  }
}

bool trim_box(const PixelBuffer& image, int threshold, int sides, Rect& box) {
  Rect found{image.width(), image.height(), -1, -1};
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* row = image.row(y);
    for (int x = 0; x < image.width(); ++x)
      if (row[x * 4 + 3] > threshold) found = unite(found, {x, y, x, y});
  }
  if (found.empty()) return false;
  // Bits 1, 2, 4 and 8 trim right, left, bottom and top; a side whose bit is clear keeps the
  // image's edge.
  box = {sides & 2 ? found.x0 : 0, sides & 8 ? found.y0 : 0,
         sides & 1 ? found.x1 : image.width() - 1, sides & 4 ? found.y1 : image.height() - 1};
  return true;
}

void copy_rect(const PixelBuffer& src, const Rect& r, PixelBuffer& out, int64_t x, int64_t y) {
  // Clips against out only, so r must lie inside src. The source start moves with the clipping: x
  // = -5 and r.x0 = 10 start reading at column 15.
  const Rect to = intersect({x, y, x + (r.x1 - r.x0), y + (r.y1 - r.y0)},
                            {0, 0, int64_t(out.width()) - 1, int64_t(out.height()) - 1});
  if (to.empty()) return;
  for (int64_t ty = to.y0; ty <= to.y1; ++ty)
    std::memcpy(out.row(int(ty)) + to.x0 * 4, src.row(int(r.y0 + ty - y)) + (r.x0 + to.x0 - x) * 4,
                size_t(to.x1 - to.x0 + 1) * 4);
}

}  // namespace kestro::graphics
