#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

namespace kestro::graphics {

// Everything that changes a character's coverage: the font list entry, size, height, bold,
// anti-aliasing and the character (its one or two Shift-JIS bytes). Colours, gradient,
// orientation, overlay and edges only change how the coverage is drawn, so they are not here.
struct GlyphKey {
  int32_t font = 0;
  int16_t size = 0;
  int16_t height = 0;
  bool bold = false;
  bool anti_alias = false;
  uint16_t code = 0;  // a single byte, or lead byte * 256 + trail byte
  bool operator==(const GlyphKey&) const = default;
};

// A rendered character: its measured width (the advance) and height, and the coverage of its
// size x height cell, row by row: 0..255 with anti-aliasing (min(255, 18 x ink of a 4 x 4 block)),
// else 255 for ink and 0 for none.
struct Glyph {
  int32_t width = 0;
  int32_t height = 0;
  int cell_width = 0;
  int cell_height = 0;
  std::vector<uint8_t> coverage;
};

// Rendered characters, so that redrawing a message costs copies and blends rather than
// rasterisation. Bounded by the bytes of coverage it holds; the least recently used characters
// go first.
class GlyphCache {
 public:
  // 16 MiB holds about 29 000 characters at size 24, a few hundred at size 256.
  static constexpr size_t kDefaultBound = 16u << 20;
  explicit GlyphCache(size_t bound_bytes = kDefaultBound) : bound_(bound_bytes) {}

  // The cached character, or null; a hit makes it the most recently used.
  const Glyph* find(const GlyphKey& key);
  // Stores a character (replacing one with the same key) and evicts the least recently used
  // ones until the bound holds again; the new one stays even when it alone is larger.
  const Glyph& insert(const GlyphKey& key, Glyph glyph);
  void clear();

  size_t bytes() const { return bytes_; }
  size_t count() const { return entries_.size(); }
  size_t bound() const { return bound_; }

 private:
  struct Hash {
    size_t operator()(const GlyphKey& k) const;
  };
  using Order = std::list<GlyphKey>;
  struct Entry {
    Glyph glyph;
    Order::iterator position;
  };
  static size_t cost(const Glyph& g) { return g.coverage.size() + sizeof(Entry) + 64; }

  size_t bound_;
  size_t bytes_ = 0;
  Order order_;  // most recently used first
  std::unordered_map<GlyphKey, Entry, Hash> entries_;
};

}  // namespace kestro::graphics
