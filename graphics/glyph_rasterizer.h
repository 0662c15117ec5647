#pragma once
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/sjis.h"
#include "graphics/font_list.h"
#include "graphics/glyph_cache.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace kestro {
class ErrorReporter;
}

namespace kestro::graphics {

// Renders characters with FreeType into the 1-bit picture the text cells are read from, and
// measures them. Each text slot has its own surface (an open face at its pixel size); a surface
// is made again only when its slot's font, bold face or pixel size changes, so consecutive
// characters reuse it. The FreeType library and faces live as long as the rasteriser.
class GlyphRasterizer {
 public:
  GlyphRasterizer(const FontList& fonts, ErrorReporter& errors);
  ~GlyphRasterizer();
  GlyphRasterizer(const GlyphRasterizer&) = delete;
  GlyphRasterizer& operator=(const GlyphRasterizer&) = delete;

  // The side of the square 1-bit picture for a size: 32 x (size / 8) + 64 pixels. It holds the
  // character rendered at 4 x size with room to spare.
  static int picture_side(int size) { return 32 * (size / 8) + 64; }
  static constexpr int kMaxPictureSide = 32 * (256 / 8) + 64;

  // Renders `character` (its one or two Shift-JIS bytes) with the settings of `key` on the
  // surface of slot `surface` and fills `out`. False after error 102040 (the face cannot be
  // opened or sized; reported once until the slot's settings change) or 100010 (no memory).
  bool render(int surface, const GlyphKey& key, std::string_view character, Glyph& out);

  // How many characters FreeType has rendered (a cache hit renders none).
  uint64_t rendered() const { return rendered_; }

 private:
  struct Surface {
    FT_FaceRec_* face = nullptr;
    FontFile file;
    int pixel_size = -1;
    bool failed = false;  // these settings failed and were reported
  };
  bool prepare(Surface& s, const FontFile& file, int pixel_size);
  void close(Surface& s);
  // The first ink row and the rightmost ink column of the picture (left as they are when the
  // picture has no ink).
  void find_ink(int side, int& first_row, int& last_column) const;

  const FontList& fonts_;
  ErrorReporter& errors_;
  FT_LibraryRec_* library_ = nullptr;
  std::array<Surface, 8> surfaces_;
  SjisCharDecoder decoder_;
  std::vector<uint8_t> picture_;  // side x side bits, ink = 1, rows of side / 8 bytes
  std::array<uint8_t, 17> coverage_table_{};
  std::array<uint16_t, 256> ink_table_{};
  uint64_t rendered_ = 0;
};

}  // namespace kestro::graphics
