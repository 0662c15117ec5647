#include "graphics/text_renderer.h"

#include <algorithm>
#include <cstdint>

#include "base/sjis.h"
#include "graphics/text_cell.h"

namespace kestro::graphics {
namespace {

// The length of the character at the start of `text`: 2 for a lead byte with a byte after it.
size_t character_length(std::string_view text) {
  return text.size() >= 2 && is_sjis_lead(static_cast<unsigned char>(text[0])) ? 2 : 1;
}

// Positions come from scripts as any 64-bit value; sums saturate instead of wrapping.
int64_t add(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}

}  // namespace

TextRenderer::TextRenderer(const FontList& fonts, ErrorReporter& errors, size_t cache_bound)
    : fonts_(fonts), rasterizer_(fonts, errors), cache_(cache_bound) {
  const int font = fonts.default_font();
  for (TextSlot& s : slots_) s.font = font;
}

const Glyph* TextRenderer::glyph(int slot_number, std::string_view character) {
  const TextSlot& s = slot(slot_number);
  GlyphKey key;
  key.font = s.font;
  key.size = int16_t(std::clamp<int32_t>(s.size, 0, kMaxTextSize));
  key.height = int16_t(std::clamp<int32_t>(s.height, 0, kMaxTextSize));
  key.bold = s.bold == 1;
  key.anti_alias = s.anti_alias == 1;
  key.code = character.size() == 2 ? uint16_t(uint8_t(character[0]) << 8 | uint8_t(character[1]))
                                   : uint16_t(uint8_t(character[0]));
  if (const Glyph* g = cache_.find(key)) return g;
  if (!rasterizer_.render(slot_number & 7, key, character, scratch_)) return nullptr;
  return &cache_.insert(key, std::move(scratch_));
}

TextRenderer::Extent TextRenderer::measure(int slot_number, std::string_view sjis) {
  if (sjis.empty()) return {};
  const Glyph* g = glyph(slot_number, sjis.substr(0, character_length(sjis)));
  return g ? Extent{g->width, g->height} : Extent{};
}

int64_t TextRenderer::draw_string(LayerRecord& target, std::string_view sjis, int64_t x, int64_t y,
                                  int64_t edge, int slot_number) {
  const TextSlot& s = slot(slot_number);
  const int size = std::clamp<int32_t>(s.size, 0, kMaxTextSize);
  const int height = std::clamp<int32_t>(s.height, 0, kMaxTextSize);
  cell_gradient(s, size, height, gradient_);
  target.has_alpha = 1;

  // The copies drawn before the character itself, then the character at (0, 0).
  struct Offset {
    int64_t dx, dy;
  };
  std::array<Offset, 10> copies{};
  size_t count = 0;
  // An offset this large puts every copy outside any layer; the bound keeps the sums finite.
  edge = std::min<int64_t>(edge, int64_t(1) << 40);
  if (edge >= 1 && edge <= 10) {
    for (int64_t dx : {edge, int64_t(0), -edge})
      for (int64_t dy : {-edge, int64_t(0), edge}) copies[count++] = {dx, dy};
  } else if (edge >= 11) {
    const int64_t d = edge - 10;
    copies[count++] = {d, 0};
    copies[count++] = {0, d};
    copies[count++] = {d, d};
  }
  copies[count++] = {0, 0};

  const bool anti_alias = s.anti_alias == 1, overlay = s.overlay == 1;
  while (!sjis.empty()) {
    const size_t n = character_length(sjis);
    if (const Glyph* g = glyph(slot_number, sjis.substr(0, n))) {
      for (size_t c = 0; c < count; ++c)
        draw_cell(target.source, *g, gradient_.data(), add(x, copies[c].dx), add(y, copies[c].dy),
                  s.orientation, anti_alias, overlay);
      x = add(x, g->width);
    }
    sjis.remove_prefix(n);
  }
  return x;
}

}  // namespace kestro::graphics
