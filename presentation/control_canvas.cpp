#include "presentation/control_canvas.h"

#include <algorithm>

#include "base/sjis.h"
#include "graphics/text_renderer.h"

namespace kestro {

ControlCanvas::ControlCanvas(graphics::TextRenderer& text) : text_(text) {
  graphics::TextSlot& s = text_.slot(0);
  s.size = s.height = kTextSize;
  s.overlay = 1;
}

bool ControlCanvas::begin(int width, int height, uint32_t colour) {
  if (width <= 0 || height <= 0 ||
      scratch_.source.allocate(width, height) != graphics::PixelBuffer::Result::ok)
    return false;
  scratch_.width = width;
  scratch_.height = height;
  fill(0, 0, width, height, colour);
  return true;
}

void ControlCanvas::fill(int x0, int y0, int x1, int y1, uint32_t colour) {
  graphics::PixelBuffer& p = scratch_.source;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, p.width());
  y1 = std::min(y1, p.height());
  for (int y = y0; y < y1; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(p.row(y));
    std::fill(row + x0, row + std::max(x0, x1), colour);
  }
}

void ControlCanvas::frame(int x0, int y0, int x1, int y1, uint32_t colour) {
  fill(x0, y0, x1, y0 + 1, colour);
  fill(x0, y1 - 1, x1, y1, colour);
  fill(x0, y0, x0 + 1, y1, colour);
  fill(x1 - 1, y0, x1, y1, colour);
}

int ControlCanvas::text_width(std::string_view sjis) {
  int width = 0;
  for (size_t i = 0; i < sjis.size();) {
    const size_t n =
        is_sjis_lead(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
    width += text_.measure(0, sjis.substr(i, n)).width;
    i += n;
  }
  return width;
}

int ControlCanvas::text(std::string_view sjis, int x, int y, uint32_t rgb, int clip_x0,
                        int clip_x1) {
  graphics::TextSlot& s = text_.slot(0);
  s.colour1 = s.colour2 = int32_t(rgb);
  // Character by character, so that the ones outside the clip are left out.
  for (size_t i = 0; i < sjis.size();) {
    const size_t n =
        is_sjis_lead(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
    const std::string_view c = sjis.substr(i, n);
    const int w = text_.measure(0, c).width;
    if (x >= clip_x0 && x + w <= clip_x1) text_.draw_string(scratch_, c, x, y, 0, 0);
    x += w;
    i += n;
  }
  return x;
}

void ControlCanvas::edit_line(std::string_view before, std::string_view composition,
                              std::string_view after, int x, int y, int left, int right) {
  x = text(before, x, y, kEditText, left, right);
  const int composition_x = x;
  x = text(composition, x, y, kCompositionText, left, right);
  if (!composition.empty())
    fill(std::max(composition_x, left), y + kTextSize + 1, std::min(x, right), y + kTextSize + 2,
         kCompositionText | 0xFF000000u);
  text(after, x, y, kEditText, left, right);
}

const uint32_t* ControlCanvas::pixels() const {
  return reinterpret_cast<const uint32_t*>(scratch_.source.row(0));
}

}  // namespace kestro
