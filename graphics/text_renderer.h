#pragma once
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "graphics/font_list.h"
#include "graphics/glyph_cache.h"
#include "graphics/glyph_rasterizer.h"
#include "graphics/layer_record.h"
#include "graphics/text_slot.h"

namespace kestro {
class ErrorReporter;
}

namespace kestro::graphics {

// The engine's text drawing: the eight text slots, the current-slot number, measuring and
// drawing Shift-JIS strings into layers. One per engine; it keeps the font list it was given
// (which must outlive it), its FreeType objects and a cache of rendered characters.
//
// What the caller does:
//   - the text-settings command edits slot(i) fields (validating ranges and font indexes
//     against fonts()), keeps the current slot and the message record's mirror of slot 0;
//     fonts().find() resolves a face name (none: leave the font as it is);
//   - the text-information command reads slot(0) and fonts(), and measure() for a character;
//   - the layer-operation command's text operation calls draw_string() and then marks the
//     layer changed (LayerTree::mark_whole): draw_string writes pixels and sets has_alpha, but
//     knows nothing of the tree.
// Errors go to the error reporter: 102040 when a slot's font cannot be opened or sized
// (reported once until that slot's settings change), 100010 when memory runs out; the
// character is then not drawn, advances nothing and measures 0 x 0.
class TextRenderer {
 public:
  TextRenderer(const FontList& fonts, ErrorReporter& errors,
               size_t cache_bound = GlyphCache::kDefaultBound);

  const FontList& fonts() const { return fonts_; }

  // Slot i (0..7; other numbers are taken modulo 8, the command checks them first). Every slot
  // starts with the default settings and the list's default font.
  TextSlot& slot(int i) { return slots_[size_t(i) & 7]; }
  const TextSlot& slot(int i) const { return slots_[size_t(i) & 7]; }
  int current_slot() const { return current_slot_; }
  void set_current_slot(int i) { current_slot_ = i & 7; }

  struct Extent {
    int32_t width = 0;
    int32_t height = 0;
  };
  // Width (the advance) and height of the first character of `sjis` with slot `slot`'s settings:
  // proportional fonts by the ink of the rendered character, fixed-pitch fonts by the size
  // (size for a two-byte character, size / 2 for one byte), other pitches 4 at most.
  Extent measure(int slot, std::string_view sjis);

  // Draws `sjis` with slot `slot`'s settings into target.source, one character cell after the
  // other from (x, y); returns x advanced past the last character. A lead byte (0x81..0x9f,
  // 0xe0..0xfc) and the byte after it are one character; a lead byte at the very end is one
  // single-byte character. `edge` 1..10 first draws the cell at the nine offsets of an outline
  // that far out, 11 and above at the three offsets of a shadow edge - 10 pixels away; all in the
  // slot's own colours. A cell (or copy) that does not lie wholly inside the layer is skipped,
  // but x still advances.
  int64_t draw_string(LayerRecord& target, std::string_view sjis, int64_t x, int64_t y,
                      int64_t edge, int slot);

  // The rendered-character cache; dropping it makes the next draw render again.
  GlyphCache& cache() { return cache_; }
  // How many characters FreeType rendered so far.
  uint64_t rendered_characters() const { return rasterizer_.rendered(); }

 private:
  const Glyph* glyph(int slot, std::string_view character);

  const FontList& fonts_;
  std::array<TextSlot, kTextSlotCount> slots_{};
  int current_slot_ = 0;
  GlyphRasterizer rasterizer_;
  GlyphCache cache_;
  Glyph scratch_;                   // a character rendered while the cache holds none
  std::vector<uint32_t> gradient_;  // the cell colours of the string being drawn
};

}  // namespace kestro::graphics
