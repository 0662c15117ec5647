#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graphics/layer_record.h"

namespace kestro {

namespace graphics {
class TextRenderer;
}

// Where the engine draws its own controls (the dialogs' fields and buttons, the text-entry box):
// a picture of plain rectangles and text in the system font, through the text renderer's slot 0
// (the renderer is the controls' own, so the scripts' text slots are never touched).
class ControlCanvas {
 public:
  static constexpr int kTextSize = 14;

  explicit ControlCanvas(graphics::TextRenderer& text);

  // Starts a picture of width x height filled with `colour` (BGRA); false when it cannot be had.
  bool begin(int width, int height, uint32_t colour);
  // The same, drawing straight into `target` (resized to width x height), which then holds the
  // picture: no copy out. Only fill, frame and text_on draw there.
  bool begin(std::vector<uint32_t>& target, int width, int height, uint32_t colour);
  void fill(int x0, int y0, int x1, int y1, uint32_t colour);
  // A one-pixel frame inside the rectangle.
  void frame(int x0, int y0, int x1, int y1, uint32_t colour);
  // Text (Shift-JIS) with its top-left corner at (x, y), in 0xRRGGBB, clipped to [clip_x0,
  // clip_x1) horizontally. Returns the x after it.
  int text(std::string_view sjis, int x, int y, uint32_t rgb, int clip_x0 = 0,
           int clip_x1 = 1 << 30);
  int text_width(std::string_view sjis);
  // The same text on a plain background of `background` (BGRA): drawn once, then copied from a
  // small cache, since menus and fields draw the same few texts frame after frame.
  int text_on(std::string_view sjis, int x, int y, uint32_t rgb, uint32_t background);
  // A line of an edit field: the text before the caret, the input method's composition
  // (underlined, in its own colour) and the text after it, from x, clipped to [left, right).
  void edit_line(std::string_view before, std::string_view composition, std::string_view after,
                 int x, int y, int left, int right);
  static constexpr uint32_t kEditText = 0x000000, kCompositionText = 0x1E3C8C;
  // The finished picture, width x height BGRA.
  const uint32_t* pixels() const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  struct CachedText {
    std::string text;
    uint32_t rgb = 0, background = 0;
    int width = 0;
    std::vector<uint32_t> pixels;  // width x kTextSize
  };
  const CachedText& cached(std::string_view sjis, uint32_t rgb, uint32_t background);
  void start(uint32_t* target, int width, int height, bool external, uint32_t colour);

  graphics::TextRenderer& text_;
  graphics::LayerRecord scratch_;
  uint32_t* target_ = nullptr;  // the picture being drawn: scratch_'s pixels or the caller's
  int width_ = 0, height_ = 0;
  bool external_ = false;
  graphics::LayerRecord block_;    // where a cached text is drawn
  std::vector<CachedText> cache_;  // oldest first
  std::vector<std::pair<std::string, int>> widths_;
};

}  // namespace kestro
