#include "graphics/glyph_rasterizer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "base/errors.h"
#include "graphics/text_slot.h"

namespace kestro::graphics {
namespace {

constexpr int kFontCreationError = 102040;
constexpr int kNoMemoryError = 100010;
constexpr int kAntiAliasScale = 4;  // anti-aliased characters render at 4 x size

}  // namespace

GlyphRasterizer::GlyphRasterizer(const FontList& fonts, ErrorReporter& errors)
    : fonts_(fonts), errors_(errors) {
  if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  for (int n = 0; n <= 16; ++n) coverage_table_[n] = uint8_t(std::min(255, 18 * n));
  // One lookup counts the ink of two neighbouring 4-pixel groups: high group * 256 + low group.
  for (int b = 0; b < 256; ++b)
    ink_table_[b] =
        uint16_t(256 * std::popcount(unsigned(b >> 4)) + std::popcount(unsigned(b & 15)));
}

GlyphRasterizer::~GlyphRasterizer() {
  for (Surface& s : surfaces_) close(s);
  if (library_) FT_Done_FreeType(library_);
}

void GlyphRasterizer::close(Surface& s) {
  if (s.face) FT_Done_Face(s.face);
  s.face = nullptr;
  s.pixel_size = -1;
}

bool GlyphRasterizer::prepare(Surface& s, const FontFile& file, int pixel_size) {
  const bool same_file = s.file.path == file.path && s.file.index == file.index;
  if (same_file && s.pixel_size == pixel_size) return !s.failed;
  if (!same_file || !s.face) {
    close(s);
    s.file = file;
    s.failed = !library_ || file.path.empty() ||
               FT_New_Face(library_, file.path.c_str(), file.index, &s.face) != 0;
    if (s.failed) s.face = nullptr;
  }
  s.pixel_size = pixel_size;
  if (!s.failed) {
    // The size is the cell height (ascent + descent), as a Windows font of that height has.
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = FT_Long(pixel_size) * 64;
    s.failed = FT_Request_Size(s.face, &request) != 0;
  }
  if (s.failed) errors_.report_error_at(kFontCreationError, false);
  return !s.failed;
}

void GlyphRasterizer::find_ink(int side, int& first_row, int& last_column) const {
  const size_t row_bytes = size_t(side) / 8;
  // Rows are a whole number of 32-bit words (the side is a multiple of 32): OR them together
  // a word at a time; byte order within a word does not matter for an OR.
  const size_t words = row_bytes / 4;
  std::array<uint32_t, kMaxPictureSide / 32> columns{};
  for (int y = 0; y < side; ++y) {
    const uint8_t* row = &picture_[size_t(y) * row_bytes];
    uint32_t any = 0;
    for (size_t k = 0; k < words; ++k) {
      uint32_t w;
      std::memcpy(&w, row + 4 * k, 4);
      columns[k] |= w;
      any |= w;
    }
    if (any && first_row < 0) first_row = y;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(columns.data());
  for (size_t k = row_bytes; k-- > 0;)
    if (bytes[k]) {
      last_column = int(k) * 8 + 7 - std::countr_zero(unsigned(bytes[k]));
      break;
    }
}

bool GlyphRasterizer::render(int surface, const GlyphKey& key, std::string_view character,
                             Glyph& out) {
  out = Glyph{};
  if (key.font < 0 || size_t(key.font) >= fonts_.size()) {
    errors_.report_error_at(kFontCreationError, false);
    return false;
  }
  const FontEntry& entry = fonts_[size_t(key.font)];
  // Outside 0..256 the picture and the row formulas have no meaning; clamp so nothing leaves it.
  const int size = std::clamp<int>(key.size, 0, kMaxTextSize);
  const int height = std::clamp<int>(key.height, 0, kMaxTextSize);
  const int scale = key.anti_alias ? kAntiAliasScale : 1;
  const int side = picture_side(size);
  const size_t row_bytes = size_t(side) / 8;

  // Ink extent in the picture, as a scan of the whole picture would find it.
  int first_row = -1, last_column = -1;
  if (size > 0) {
    const bool own_bold = key.bold && !entry.bold.path.empty();
    Surface& s = surfaces_[size_t(surface) % surfaces_.size()];
    if (!prepare(s, own_bold ? entry.bold : entry.regular, size * scale)) return false;
    try {
      picture_.assign(row_bytes * size_t(side), 0);
    } catch (const std::bad_alloc&) {
      errors_.report_error_at(kNoMemoryError, false);
      return false;
    }
    FT_Face face = s.face;
    FT_UInt index = FT_Get_Char_Index(face, decoder_.decode(character));
    // A character the font lacks draws the font's missing-glyph box (glyph 0).
    FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO);
    if (error && index != 0) error = FT_Load_Glyph(face, 0, FT_LOAD_TARGET_MONO);
    if (!error && key.bold && !own_bold) FT_GlyphSlot_Embolden(face->glyph);
    const FT_GlyphSlot g = face->glyph;
    // The top of the character cell is row 0 and the baseline lies at the ascent, where a
    // Windows text call at (0, 0) puts them.
    const int ascent = int((face->size->metrics.ascender + 63) >> 6);
    ++rendered_;
    if (!error && g->format == FT_GLYPH_FORMAT_OUTLINE) {
      // Outlines render straight into the picture (the bitmap's origin is its bottom-left
      // corner, so the baseline moves up by side - ascent): no glyph bitmap to allocate and
      // copy, and the same monochrome rasteriser as FT_Render_Glyph.
      FT_Outline_Translate(&g->outline, 0, FT_Pos(side - ascent) * 64);
      FT_Bitmap target{};
      target.rows = unsigned(side);
      target.width = unsigned(side);
      target.pitch = int(row_bytes);
      target.buffer = picture_.data();
      target.pixel_mode = FT_PIXEL_MODE_MONO;
      target.num_grays = 2;
      if (FT_Outline_Get_Bitmap(library_, &g->outline, &target) == 0)
        find_ink(side, first_row, last_column);
      error = 1;  // nothing to copy
    } else if (!error && g->format != FT_GLYPH_FORMAT_BITMAP) {
      error = FT_Render_Glyph(g, FT_RENDER_MODE_MONO);
    }
    if (!error) {
      // A bitmap glyph (embedded, or from another format's renderer) is copied in.
      const FT_Bitmap& b = g->bitmap;
      const int left = g->bitmap_left;
      const int top = ascent - g->bitmap_top;
      for (unsigned r = 0; r < b.rows; ++r) {
        const int y = top + int(r);
        if (y < 0) continue;
        if (y >= side) break;
        uint8_t* dst = &picture_[size_t(y) * row_bytes];
        const uint8_t* src = b.buffer + ptrdiff_t(r) * b.pitch;
        uint8_t any = 0;
        const unsigned bytes = (b.width + 7) / 8;
        const uint8_t last_mask = (b.width & 7) ? uint8_t(0xFF << (8 - (b.width & 7))) : 0xFF;
        if (b.pixel_mode == FT_PIXEL_MODE_MONO && bytes > 0 && left >= 0 &&
            left + int(b.width) <= side) {
          // The usual case, a row wholly inside: shift whole bytes in and find the row's ink
          // from the source as it goes.
          uint8_t* out_row = dst + (left >> 3);
          const int shift = left & 7;
          uint8_t carry = 0;
          unsigned last = 0;
          for (unsigned k = 0; k < bytes; ++k) {
            const uint8_t v = k + 1 == bytes ? uint8_t(src[k] & last_mask) : src[k];
            out_row[k] |= uint8_t(v >> shift) | carry;
            carry = shift ? uint8_t(v << (8 - shift)) : 0;
            any |= v;
            last = v ? k : last;
          }
          if (carry) out_row[bytes] |= carry;  // left + width <= side keeps it inside the row
          if (!any) continue;
          if (first_row < 0) first_row = y;
          const uint8_t v = last + 1 == bytes ? uint8_t(src[last] & last_mask) : src[last];
          last_column =
              std::max(last_column, left + int(last) * 8 + 7 - std::countr_zero(unsigned(v)));
          continue;
        }
        if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
          for (unsigned k = 0; k < bytes; ++k) {
            uint8_t v = k + 1 == bytes ? uint8_t(src[k] & last_mask) : src[k];
            if (!v) continue;
            int column = left + int(k) * 8;
            if (column >= side) break;
            if (column < 0) {
              if (column <= -8) continue;
              v = uint8_t(v << -column);
              column = 0;
            }
            const size_t at = size_t(column) >> 3;
            const int shift = column & 7;
            dst[at] |= uint8_t(v >> shift);
            if (shift && at + 1 < row_bytes) dst[at + 1] |= uint8_t(v << (8 - shift));
          }
        } else if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
          // Embedded grey bitmaps and emboldened ones: half coverage counts as ink.
          for (unsigned c = 0; c < b.width; ++c) {
            const int x = left + int(c);
            if (x < 0 || src[c] < 128) continue;
            if (x >= side) break;
            dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
          }
        }
        for (size_t k = 0; k < row_bytes; ++k) any |= dst[k];
        if (!any) continue;
        if (first_row < 0) first_row = y;
        for (size_t k = row_bytes; k-- > 0;)
          if (dst[k]) {
            last_column =
                std::max(last_column, int(k) * 8 + 7 - std::countr_zero(unsigned(dst[k])));
            break;
          }
      }
    }
  }

  switch (entry.pitch) {
    case kPitchProportional: {
      const int e = last_column < 0 ? 0 : last_column;
      const int q = first_row < 0 ? 0 : side - first_row;
      out.width = std::min(size, e / scale + 4);
      out.height = std::min(height, q / scale + 4);
      break;
    }
    case kPitchFixed:
      out.width = key.code > 0xFF ? size : size / 2;
      out.height = height;
      break;
    default:
      out.width = std::min(size, 4);
      out.height = std::min(height, 4);
      break;
  }

  out.cell_width = size;
  out.cell_height = height;
  try {
    out.coverage.assign(size_t(size) * size_t(height), 0);
  } catch (const std::bad_alloc&) {
    errors_.report_error_at(kNoMemoryError, false);
    out = Glyph{};
    return false;
  }
  if (size == 0 || height == 0 || first_row < 0) return true;
  // Cell row i reads picture row i x size / height, written as the engine always computed it;
  // the divisor is kept at least 1 (a cell much lower than its size made it 0) and rows past the
  // picture count as blank (a low cell at a large size read past it).
  const int divisor = std::max(1, (100 * height) / size);
  uint8_t* cov = out.coverage.data();
  for (int i = 0; i < height; ++i, cov += size) {
    if (key.anti_alias) {
      const int row0 = (400 * i) / divisor;
      if (row0 >= side) continue;
      const int rows = std::min(4, side - row0);
      // Picture byte k holds the 4 x 4 blocks of cell columns 2k (high bits) and 2k + 1.
      for (int k = 0; 2 * k < size; ++k) {
        unsigned sum = 0;
        for (int r = 0; r < rows; ++r)
          sum += ink_table_[picture_[size_t(row0 + r) * row_bytes + k]];
        cov[2 * k] = coverage_table_[sum >> 8];
        if (2 * k + 1 < size) cov[2 * k + 1] = coverage_table_[sum & 0xFF];
      }
    } else {
      const int row = (100 * i) / divisor;
      if (row >= side) continue;
      const uint8_t* src = &picture_[size_t(row) * row_bytes];
      for (int j = 0; j < size; ++j) cov[j] = (src[j >> 3] & (0x80 >> (j & 7))) ? 255 : 0;
    }
  }
  return true;
}

}  // namespace kestro::graphics
