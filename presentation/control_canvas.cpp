/*
 * Draws filled rectangles and text into one 32-bit picture, held either in the canvas's own buffer
 * or in a vector of the caller. A begin call picks the target and fills it, and the drawing calls
 * then address that target through one pointer and width. Text takes two routes: text() has the
 * renderer draw straight into the own buffer, while text_on() copies finished pixels from a cache.
 * Both routes share slot 0, so each sets its colour before drawing.
 */
#include "presentation/control_canvas.h"

#include <algorithm>
#include <cstring>

#include "base/sjis.h"
#include "graphics/row_kernels.h"
#include "graphics/text_renderer.h"

namespace kestro {

ControlCanvas::ControlCanvas(graphics::TextRenderer& text) : text_(text) {
  graphics::TextSlot& s = text_.slot(0);
  s.size = s.height = kTextSize;
  s.overlay = 1;
}

// The pixel at (x, y) is addressed as y * width + x, so the buffer's rows must follow each other
// without padding.
bool ControlCanvas::begin(int width, int height, uint32_t colour) {
  if (width <= 0 || height <= 0 ||
      scratch_.source.reshape(width, height, true, false) != graphics::PixelBuffer::Result::ok)
    return false;
  scratch_.width = width;
  scratch_.height = height;
  start(reinterpret_cast<uint32_t*>(scratch_.source.row(0)), width, height, false, colour);
  return true;
}

// The canvas keeps a bare pointer into `target`, so the vector must stay alive and must not be
// resized while drawing goes on.
bool ControlCanvas::begin(std::vector<uint32_t>& target, int width, int height, uint32_t colour) {
  if (width <= 0 || height <= 0) return false;
  target.resize(size_t(width) * size_t(height));
  start(target.data(), width, height, true, colour);
  return true;
}

void ControlCanvas::start(uint32_t* target, int width, int height, bool external, uint32_t colour) {
  target_ = target;
  width_ = width;
  height_ = height;
  external_ = external;
  fill(0, 0, width, height, colour);
}

void ControlCanvas::fill(int x0, int y0, int x1, int y1, uint32_t colour) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width_);
  y1 = std::min(y1, height_);
  // A negative width would turn into a huge size_t below; an empty height just ends the loop at
  // once.
  if (x1 <= x0) return;
  for (int y = y0; y < y1; ++y)
    graphics::fill_row32(reinterpret_cast<uint8_t*>(target_ + size_t(y) * size_t(width_) + x0),
                         colour, size_t(x1 - x0));
}

void ControlCanvas::frame(int x0, int y0, int x1, int y1, uint32_t colour) {
  fill(x0, y0, x1, y0 + 1, colour);
  fill(x0, y1 - 1, x1, y1, colour);
  fill(x0, y0, x0 + 1, y1, colour);
  fill(x1 - 1, y0, x1, y1, colour);
}

// Adds up single characters, just as text() advances, so both agree on where a text ends. A lead
// byte at the very end counts as one byte.
int ControlCanvas::text_width(std::string_view sjis) {
  for (const auto& [text, width] : widths_)
    if (text == sjis) return width;
  int width = 0;
  for (size_t i = 0; i < sjis.size();) {
    const size_t n =
        is_sjis_lead(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
    width += text_.measure(0, sjis.substr(i, n)).width;
    i += n;
  }
  if (widths_.size() >= 256) widths_.erase(widths_.begin());
  widths_.emplace_back(std::string(sjis), width);
  return width;
}

// The reference holds until the next miss, which may erase or move entries.
const ControlCanvas::CachedText& ControlCanvas::cached(std::string_view sjis, uint32_t rgb,
                                                       uint32_t background) {
  // Looked up without building a key: a hit (every paint after the first) allocates nothing.
  for (const CachedText& c : cache_)
    if (c.rgb == rgb && c.background == background && c.text == sjis) return c;
  CachedText c;
  c.text = std::string(sjis);
  c.rgb = rgb;
  c.background = background;
  c.width = text_width(sjis);
  // With no width or no buffer the entry is still stored without pixels, so text_on() draws
  // nothing but still advances.
  if (c.width > 0 &&
      block_.source.allocate(c.width, kTextSize) == graphics::PixelBuffer::Result::ok) {
    block_.width = c.width;
    block_.height = kTextSize;
    for (int y = 0; y < kTextSize; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(block_.source.row(y));
      std::fill(row, row + c.width, background);
    }
    graphics::TextSlot& s = text_.slot(0);
    s.colour1 = s.colour2 = int32_t(rgb);
    text_.draw_string(block_, sjis, 0, 0, 0, 0);
    c.pixels.resize(size_t(c.width) * kTextSize);
    for (int y = 0; y < kTextSize; ++y)
      std::memcpy(&c.pixels[size_t(y) * size_t(c.width)], block_.source.row(y),
                  size_t(c.width) * 4);
  }
  if (cache_.size() >= 64) cache_.erase(cache_.begin());
  cache_.push_back(std::move(c));
  return cache_.back();
}

// With x = -3, a text 20 wide and a canvas 10 wide, columns 0 to 9 are copied from text column 3
// onward.
int ControlCanvas::text_on(std::string_view sjis, int x, int y, uint32_t rgb, uint32_t background) {
  const CachedText& c = cached(sjis, rgb, background);
  const int x0 = std::max(x, 0), x1 = std::min(x + c.width, width_);
  if (!c.pixels.empty() && x1 > x0)
    for (int r = std::max(0, -y); r < kTextSize && y + r < height_; ++r)
      std::memcpy(target_ + size_t(y + r) * size_t(width_) + size_t(x0),
                  &c.pixels[size_t(r) * size_t(c.width) + size_t(x0 - x)], size_t(x1 - x0) * 4);
  return x + c.width;
}

// A character is drawn whole or not at all: with 7-pixel characters from x = 0 and a clip end of
// 20, the third would end at 21 and is left out. Skipped ones still advance x.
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
    // The renderer draws into the canvas's own picture only.
    if (!external_ && x >= clip_x0 && x + w <= clip_x1) text_.draw_string(scratch_, c, x, y, 0, 0);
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
  // The text colour carries no alpha, so it is added for the fill. A composition wholly outside
  // the clip gives an empty span, which fill() ignores.
  if (!composition.empty())
    fill(std::max(composition_x, left), y + kTextSize + 1, std::min(x, right), y + kTextSize + 2,
         kCompositionText | 0xFF000000u);
  text(after, x, y, kEditText, left, right);
}

const uint32_t* ControlCanvas::pixels() const {
  return target_;
}

}  // namespace kestro
