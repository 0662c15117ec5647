#include "graphics/text_cell.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace kestro::graphics {
namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

Rgb rgb(int32_t c) {
  return {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
}

// a + (b - a) * n / d per channel, truncating toward zero as the engine always has.
Rgb lerp(const Rgb& a, const Rgb& b, int n, int d) {
  return {a.r + (b.r - a.r) * n / d, a.g + (b.g - a.g) * n / d, a.b + (b.b - a.b) * n / d};
}

enum Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

}  // namespace

void cell_gradient(const TextSlot& slot, int width, int height, std::vector<uint32_t>& out) {
  out.resize(size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
  if (out.empty()) return;
  const Rgb c1 = rgb(slot.colour1);
  const Rgb c2 = slot.colour2 == kSameAsColour1 ? c1 : rgb(slot.colour2);
  const Rgb m = lerp(c1, c2, 1, 2);
  // Screen corners for upright text, by direction: top-left, top-right, bottom-left,
  // bottom-right.
  const std::array<std::array<Rgb, 4>, 9> by_direction = {{
      {c1, c1, c1, c1},
      {c1, c1, c2, c2},
      {c2, c2, c1, c1},
      {c1, c2, c1, c2},
      {c2, c1, c2, c1},
      {c1, m, m, c2},
      {m, c1, c2, m},
      {c2, m, m, c1},
      {m, c2, c1, m},
  }};
  const auto& screen = by_direction[slot.direction <= 8 ? slot.direction : 0];
  // Which screen corner each cell corner lands on once the cell is turned (see draw_cell).
  static constexpr std::array<std::array<Corner, 4>, 4> lands_on = {{
      {kTopLeft, kTopRight, kBottomLeft, kBottomRight},
      {kTopRight, kBottomRight, kTopLeft, kBottomLeft},
      {kBottomRight, kBottomLeft, kTopRight, kTopLeft},
      {kBottomLeft, kTopLeft, kBottomRight, kTopRight},
  }};
  const auto& corner = lands_on[slot.orientation % 4];
  const Rgb tl = screen[corner[kTopLeft]], tr = screen[corner[kTopRight]];
  const Rgb bl = screen[corner[kBottomLeft]], br = screen[corner[kBottomRight]];
  // A one-row or one-column cell takes its first corner's colours (the formulas divide by
  // rows - 1 and columns - 1).
  const int row_span = std::max(1, height - 1), column_span = std::max(1, width - 1);
  uint32_t* p = out.data();
  for (int i = 0; i < height; ++i) {
    const Rgb left = lerp(tl, bl, i, row_span), right = lerp(tr, br, i, row_span);
    for (int j = 0; j < width; ++j) {
      const Rgb c = lerp(left, right, j, column_span);
      *p++ = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
    }
  }
}

bool draw_cell(PixelBuffer& target, const Glyph& glyph, const uint32_t* colours, int64_t x,
               int64_t y, int orientation, bool anti_alias, bool overlay) {
  const int w = glyph.cell_width, h = glyph.cell_height;
  const int turn = orientation % 4;
  const bool sideways = turn == 1 || turn == 3;
  const int64_t across = sideways ? h : w, down = sideways ? w : h;
  // The footprint of the turned cell must lie wholly inside (checking the upright size alone
  // would let a turned cell that is higher than wide write past the layer).
  if (!target || x < 0 || y < 0 || x > target.width() || y > target.height() ||
      x + across - 1 >= target.width() || y + down - 1 >= target.height())
    return false;
  if (w == 0 || h == 0) return true;
  const ptrdiff_t pitch = ptrdiff_t(target.pitch());
  uint8_t* origin = target.data();
  auto at = [&](int64_t px, int64_t py) { return origin + py * pitch + px * 4; };
  const uint8_t* cov = glyph.coverage.data();
  for (int i = 0; i < h; ++i) {
    // Where cell column 0 of row i lands and how one column further moves: 0 (x + j, y + i),
    // 1 (x + h - 1 - i, y + j), 2 (x + w - 1 - j, y + h - 1 - i), 3 (x + i, y + w - 1 - j).
    uint8_t* d;
    ptrdiff_t step;
    switch (turn) {
      case 0:
        d = at(x, y + i), step = 4;
        break;
      case 1:
        d = at(x + h - 1 - i, y), step = pitch;
        break;
      case 2:
        d = at(x + w - 1, y + h - 1 - i), step = -4;
        break;
      default:
        d = at(x + i, y + w - 1), step = -pitch;
        break;
    }
    const uint32_t* g = colours + size_t(i) * size_t(w);
    for (int j = 0; j < w; ++j, d += step) {
      const int alpha = cov[size_t(i) * size_t(w) + size_t(j)];
      const int gb = g[j] & 0xFF, gg = (g[j] >> 8) & 0xFF, gr = (g[j] >> 16) & 0xFF;
      if (!anti_alias) {
        if (alpha) {
          d[0] = uint8_t(gb), d[1] = uint8_t(gg), d[2] = uint8_t(gr), d[3] = 255;
        } else if (!overlay) {
          d[0] = d[1] = d[2] = 0, d[3] = 255;  // outside the ink the cell is opaque black
        }
      } else if (!overlay) {
        d[0] = uint8_t(gb), d[1] = uint8_t(gg), d[2] = uint8_t(gr), d[3] = uint8_t(alpha);
      } else {
        const int n = alpha + 1, a = d[3];
        const int a2 = n + a - ((n * a) >> 8) - 1;
        d[0] = uint8_t(d[0] + ((gb - d[0]) * n) / (a2 + 1));
        d[1] = uint8_t(d[1] + ((gg - d[1]) * n) / (a2 + 1));
        d[2] = uint8_t(d[2] + ((gr - d[2]) * n) / (a2 + 1));
        d[3] = uint8_t(a2);
      }
    }
  }
  return true;
}

}  // namespace kestro::graphics
