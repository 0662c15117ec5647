// Drawing one layer onto another: draw over (the receiver's alpha kept as coverage), draw over
// with both opacities, crossfade, and the two comparisons.
#include "graphics/layer_blends.h"

#include <algorithm>
#include <cstring>

#include "graphics/layer_record.h"

namespace kestro::graphics {

namespace {

// The part of a w x h picture placed at (x, y) that falls inside a receiver of rw x rh, in the
// receiver's coordinates; empty when nothing overlaps.
Rect overlap(int w, int h, int rw, int rh, int64_t x, int64_t y) {
  return intersect({x, y, x + w - 1, y + h - 1}, {0, 0, int64_t(rw) - 1, int64_t(rh) - 1});
}

void draw_over_pixel(const uint8_t* s, uint8_t* d, int o) {
  const int as = s[3], ad = d[3];
  const int t = ad * as / 255;
  const int a = o >= 256 ? ad + as - t : ad + (((as - t) * o) >> 8);
  const int w = a == 0 ? 0 : as * 256 / a;
  for (int c = 0; c < 3; ++c) {
    const int diff = s[c] - d[c];
    d[c] = uint8_t(o >= 256 ? d[c] + ((diff * w) >> 8) : d[c] + ((diff * w * o) >> 16));
  }
  d[3] = uint8_t(a);
}

void draw_over_both_pixel(const uint8_t* s, uint8_t* d, int o, int od) {
  d[3] = uint8_t((d[3] * od) >> 8);
  if (o >= 256) {
    draw_over_pixel(s, d, 256);
    return;
  }
  const int as = s[3], ad = d[3];
  const int a = ad + ((o * (as - ((ad * (as + 1)) >> 8))) >> 8);
  for (int c = 0; c < 3; ++c) d[c] = uint8_t(d[c] + (as * (((s[c] - d[c]) * o) >> 8)) / (a + 1));
  d[3] = uint8_t(a);
}

}  // namespace

void blend_layer(LayerBlend blend, const PixelBuffer& source, int source_opacity,
                 PixelBuffer& receiver, int receiver_opacity, int64_t x, int64_t y) {
  const Rect r =
      overlap(source.width(), source.height(), receiver.width(), receiver.height(), x, y);
  if (r.empty()) return;
  for (int64_t ry = r.y0; ry <= r.y1; ++ry) {
    const uint8_t* s = source.row(int(ry - y)) + (r.x0 - x) * 4;
    uint8_t* d = receiver.row(int(ry)) + r.x0 * 4;
    for (int64_t rx = r.x0; rx <= r.x1; ++rx, s += 4, d += 4) {
      switch (blend) {
        case LayerBlend::draw_over:
          draw_over_pixel(s, d, source_opacity);
          break;
        case LayerBlend::draw_over_both_opacities:
          draw_over_both_pixel(s, d, source_opacity, receiver_opacity);
          break;
        case LayerBlend::keep_differences:
          if (std::memcmp(s, d, 4) == 0)
            std::memset(d, 0, 4);
          else
            std::memcpy(d, s, 4);
          break;
        case LayerBlend::keep_equal:
          if (std::memcmp(s, d, 4) != 0) std::memset(d, 0, 4);
          break;
      }
    }
  }
}

void crossfade_layers(const PixelBuffer& from, const PixelBuffer& to, int64_t level,
                      PixelBuffer& out, int64_t x, int64_t y) {
  const int w = level < 256 ? int(std::max<int64_t>(level, -1) + 1) : 256;
  const Rect r = overlap(std::min(from.width(), to.width()), std::min(from.height(), to.height()),
                         out.width(), out.height(), x, y);
  if (r.empty()) return;
  // The row kernel handles whole pairs of pixels with its rounded half and mirrored upper
  // weights; a last odd pixel goes through the plain formula. Games see both, so both stay.
  const size_t bytes = size_t(r.x1 - r.x0 + 1) * 4;
  const size_t paired = bytes - bytes % 8;
  for (int64_t ry = r.y0; ry <= r.y1; ++ry) {
    const uint8_t* t = from.row(int(ry - y)) + (r.x0 - x) * 4;
    const uint8_t* d = to.row(int(ry - y)) + (r.x0 - x) * 4;
    uint8_t* o = out.row(int(ry)) + r.x0 * 4;
    for (size_t i = 0; i < bytes; ++i) {
      const int a = t[i], b = d[i];
      int v;
      if (i < paired && w == 128)
        v = (a + b + 1) >> 1;
      else if (i < paired && w > 128)
        v = b + (((a - b) * (256 - w)) >> 8);
      else
        v = a + (((b - a) * w) >> 8);
      o[i] = uint8_t(v);
    }
  }
}

}  // namespace kestro::graphics
