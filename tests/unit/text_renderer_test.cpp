// The text renderer: font list answers, measuring, and characters drawn into layers, with the
// font files pinned (IPAGothic from fonts-ipafont-gothic) so that the pictures do not depend on
// what else is installed. Golden pictures: tests/golden/text-*.png (KESTRO_UPDATE_GOLDEN=1).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/sjis.h"
#include "graphics/font_list.h"
#include "graphics/glyph_cache.h"
#include "graphics/text_renderer.h"
#include "tests/support/golden.h"

namespace kestro::graphics {
namespace {

constexpr const char* kGothicFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr const char* kProportionalGothicFile =
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";

std::string sjis(const char* utf8) {
  return utf8_to_sjis(utf8);
}

// The pinned list: IPAGothic as the fixed-pitch default face, its proportional sibling, a face
// whose file is missing, and one with the "other" pitch.
enum PinnedFont { kGothic, kProportionalGothic, kBroken, kOtherPitch };
FontList pinned_fonts() {
  std::vector<FontEntry> e(4);
  e[kGothic] = {"IPAGothic",     {sjis("IPAゴシック")}, kPitchFixed,
                kScriptJapanese, {kGothicFile, 0},      {}};
  e[kProportionalGothic] = {
      "IPAPGothic", {}, kPitchProportional, kScriptJapanese, {kProportionalGothicFile, 0}, {}};
  e[kBroken] = {"Broken", {}, kPitchProportional, kScriptOther, {"/nonexistent/font.ttf", 0}, {}};
  e[kOtherPitch] = {"Other Pitch", {}, kPitchOther, kScriptOther, {kGothicFile, 0}, {}};
  return FontList(std::move(e));
}

constexpr uint32_t kRed = 0xff4020, kBlue = 0x2040ff;

struct TextTest : ::testing::Test {
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  std::vector<int> reported;
  FontList fonts = pinned_fonts();
  TextRenderer text{fonts, errors};
  LayerRecord layer;

  TextTest() {
    errors.set_log_sink(
        [this](int n, const std::string&, const ErrorLocation&) { reported.push_back(n); });
    canvas(48, 48);
  }
  void canvas(int w, int h, bool pattern = false) {
    layer.source.allocate(w, h);
    layer.width = w, layer.height = h;
    if (!pattern) return;
    // Half-transparent stripes, so that overlay arithmetic shows against colour and alpha.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = layer.source.row(y) + x * 4;
        p[0] = uint8_t(40 * (x / 6 % 4)), p[1] = 160, p[2] = uint8_t(6 * y),
        p[3] = y < h / 2 ? 128 : 255;
      }
  }
  TextSlot& slot0() { return text.slot(0); }
  uint32_t pixel(int x, int y) const {
    uint32_t v;
    std::memcpy(&v, layer.source.row(y) + x * 4, 4);
    return v;  // 0xAARRGGBB
  }
  std::vector<uint8_t> bytes() const {
    const uint8_t* p = layer.source.row(0);
    return {p, p + layer.source.pitch() * size_t(layer.source.height())};
  }
  test::PngPicture picture() const {
    // Colour under alpha 0 is invisible and does not survive a PNG round trip: compare it as 0.
    test::PngPicture p{layer.source.width(), layer.source.height(), bytes()};
    for (size_t i = 0; i < p.bgra.size(); i += 4)
      if (p.bgra[i + 3] == 0) p.bgra[i] = p.bgra[i + 1] = p.bgra[i + 2] = 0;
    return p;
  }
};

// --- font list ------------------------------------------------------------------------------

TEST(FontList, InstalledListAnswersRealFacesAliasesAndNothingForUnknownNames) {
  const FontList fonts = FontList::installed();
  ASSERT_GT(fonts.size(), 0u);
  auto face = [&](const char* utf8) -> std::optional<std::string> {
    auto i = fonts.find(sjis(utf8));
    if (!i) return std::nullopt;
    return fonts[size_t(*i)].face;
  };
  EXPECT_EQ(face("IPAGothic"), "IPAGothic");
  EXPECT_EQ(face("ipagothic"), "IPAGothic");      // faces match without regard to case
  EXPECT_EQ(face("IPAゴシック"), "IPAGothic");    // the family's Japanese name
  EXPECT_EQ(face("ＭＳ ゴシック"), "IPAGothic");  // a Windows face through the alias table
  EXPECT_EQ(face("ＭＳゴシック"), "IPAGothic");   // ... whatever its spacing
  EXPECT_EQ(face("ＭＳ Ｐゴシック"), "IPAPGothic");
  EXPECT_EQ(face("ＭＳ 明朝"), "IPAMincho");
  EXPECT_TRUE(face("Arial").has_value());  // a Western look-alike is installed
  EXPECT_EQ(face("No Such Face Anywhere"), std::nullopt);
  EXPECT_EQ(face(""), std::nullopt);
  EXPECT_EQ(fonts[size_t(fonts.default_font())].face, "IPAGothic");

  // A Japanese family is listed for both scripts, the Japanese entry first; IPAGothic's dual
  // width is fixed pitch.
  const int gothic = *fonts.find("IPAGothic");
  EXPECT_EQ(fonts[size_t(gothic)].script, kScriptJapanese);
  EXPECT_EQ(fonts[size_t(gothic)].pitch, kPitchFixed);
  ASSERT_LT(size_t(gothic) + 1, fonts.size());
  EXPECT_EQ(fonts[size_t(gothic) + 1].face, "IPAGothic");
  EXPECT_EQ(fonts[size_t(gothic) + 1].script, kScriptOther);
  const auto dejavu = fonts.find("DejaVu Sans");
  if (dejavu) {
    EXPECT_EQ(fonts[size_t(*dejavu)].script, kScriptOther);
    EXPECT_EQ(fonts[size_t(*dejavu)].pitch, kPitchProportional);
    EXPECT_FALSE(fonts[size_t(*dejavu)].bold.path.empty());  // DejaVu Sans Bold
  }
}

TEST(FontList, GivenListWithoutFontconfigUsesTheAliasTableAndDefaultsToTheFirstEntry) {
  const FontList fonts = pinned_fonts();
  EXPECT_EQ(fonts.find(sjis("ＭＳ ゴシック")), kGothic);
  EXPECT_EQ(fonts.find(sjis("ＭＳ Ｐゴシック")), kProportionalGothic);
  EXPECT_EQ(fonts.find("Arial"), std::nullopt);  // none of its look-alikes is in this list
  EXPECT_EQ(fonts.default_font(), kGothic);

  const FontList western({{"Western", {}, kPitchProportional, kScriptOther, {}, {}},
                          {"Other", {}, kPitchProportional, kScriptOther, {}, {}}});
  EXPECT_EQ(western.default_font(), 0);
  EXPECT_EQ(western.find("other"), 1);
}

// --- pictures -------------------------------------------------------------------------------

struct PictureCase {
  const char* name;
  uint8_t orientation = 0;
  uint8_t direction = 1;
  uint8_t anti_alias = 1;
  uint8_t overlay = 0;
  int32_t bold = 0;
  int32_t height = 24;
  int64_t edge = 0;
  bool pattern = false;
  int32_t font = kGothic;
};

class TextPicture : public TextTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(TextPicture, EqualsItsGolden) {
  const PictureCase& c = GetParam();
  canvas(48, 48, c.pattern);
  TextSlot& s = slot0();
  s.font = c.font, s.size = 24, s.height = c.height, s.bold = c.bold;
  s.colour1 = kRed, s.colour2 = kBlue, s.direction = c.direction, s.orientation = c.orientation;
  s.anti_alias = c.anti_alias, s.overlay = c.overlay;
  text.draw_string(layer, sjis("字"), 10, 8, c.edge, 0);
  EXPECT_TRUE(test::matches_golden(std::string("text-") + c.name + ".png", picture()));
  EXPECT_TRUE(reported.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextPicture,
    ::testing::Values(
        PictureCase{.name = "upright"}, PictureCase{.name = "turned-90", .orientation = 1},
        PictureCase{.name = "turned-180", .orientation = 2},
        PictureCase{.name = "turned-270", .orientation = 3},
        PictureCase{.name = "direction-5", .direction = 5},
        PictureCase{.name = "direction-5-turned-90", .orientation = 1, .direction = 5},
        PictureCase{.name = "direction-8-turned-270", .orientation = 3, .direction = 8},
        PictureCase{.name = "no-anti-alias", .anti_alias = 0},
        PictureCase{
            .name = "no-anti-alias-overlay", .anti_alias = 0, .overlay = 1, .pattern = true},
        PictureCase{.name = "overlay", .overlay = 1, .pattern = true},
        PictureCase{.name = "outline", .overlay = 1, .edge = 2, .pattern = true},
        PictureCase{.name = "shadow", .overlay = 1, .edge = 12, .pattern = true},
        PictureCase{.name = "bold", .bold = 1}, PictureCase{.name = "stretched", .height = 36},
        PictureCase{.name = "proportional", .font = kProportionalGothic}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == '-') ch = '_';
      return n;
    });

// The gradient must run the same way on screen whichever way the character is turned: with
// direction 1 the top of the drawn square is colour 1 and its bottom colour 2, with direction 3
// its left is colour 1 and its right colour 2.
TEST_F(TextTest, GradientRunsTheSameScreenDirectionInEveryOrientation) {
  for (uint8_t direction : {1, 3})
    for (uint8_t orientation = 0; orientation < 4; ++orientation) {
      canvas(48, 48);
      TextSlot& s = slot0();
      s.anti_alias = 0, s.overlay = 1, s.size = s.height = 24;
      s.colour1 = 0xff0000, s.colour2 = 0x0000ff, s.direction = direction;
      s.orientation = orientation;
      text.draw_string(layer, sjis("■"), 8, 8, 0, 0);
      int first = -1, last = -1;  // the first and last ink pixel along the gradient
      for (int k = 0; k < 48 * 48; ++k) {
        const int x = direction == 1 ? k % 48 : k / 48, y = direction == 1 ? k / 48 : k % 48;
        if (pixel(x, y) >> 24) last = k, first = first < 0 ? k : first;
      }
      ASSERT_GE(first, 0);
      auto at = [&](int k) {
        return direction == 1 ? pixel(k % 48, k / 48) : pixel(k / 48, k % 48);
      };
      SCOPED_TRACE(testing::Message()
                   << "direction " << int(direction) << " orientation " << int(orientation));
      EXPECT_GT((at(first) >> 16) & 0xff, at(first) & 0xff);  // red end first
      EXPECT_GT(at(last) & 0xff, (at(last) >> 16) & 0xff);    // blue end last
    }
}

TEST_F(TextTest, DirectionZeroOrColourTwoMinusOneDrawColourOneOnly) {
  const std::pair<uint8_t, int32_t> cases[] = {{0, int32_t(kBlue)}, {5, kSameAsColour1}};
  for (auto [direction, colour2] : cases) {
    canvas(48, 48);
    TextSlot& s = slot0();
    s.anti_alias = 0, s.overlay = 1, s.colour1 = kRed, s.colour2 = colour2;
    s.direction = direction;
    text.draw_string(layer, sjis("■"), 8, 8, 0, 0);
    int ink = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x)
        if (pixel(x, y) >> 24) {
          ++ink;
          EXPECT_EQ(pixel(x, y), 0xff000000 | kRed);
        }
    EXPECT_GT(ink, 100);
  }
}

// --- advance, placement and odd input ---------------------------------------------------------

TEST_F(TextTest, AdvanceFollowsThePitchOfTheFont) {
  struct Case {
    int32_t font;
    const char* text;
    int64_t advance;
  };
  for (const Case& c : {Case{kGothic, "あa", 24 + 12}, Case{kOtherPitch, "あa", 4 + 4},
                        Case{kProportionalGothic, " ", 4}}) {
    slot0().font = c.font, slot0().size = slot0().height = 24;
    EXPECT_EQ(text.draw_string(layer, sjis(c.text), 100, 0, 0, 0), 100 + c.advance) << c.text;
  }
  // Proportional advances come from the ink: narrow letters advance less than wide ones.
  slot0().font = kProportionalGothic;
  const auto i = text.measure(0, "i"), w = text.measure(0, "W");
  EXPECT_LT(i.width, w.width);
  EXPECT_LE(w.width, 24);
  EXPECT_EQ(text.measure(0, sjis("あ")).height, 24);
}

TEST_F(TextTest, CellNotWhollyInsideIsSkippedButStillAdvances) {
  struct Case {
    int64_t x, y;
    uint8_t orientation;
    int32_t height;
    bool drawn;
  };
  // A 40 x 40 layer and cells of size 24.
  for (const Case& c : {Case{16, 16, 0, 24, true}, Case{-1, 0, 0, 24, false},
                        Case{17, 0, 0, 24, false}, Case{0, 17, 0, 24, false},
                        // turned a quarter, an 8-high cell stands 24 high: it must fit as turned
                        Case{0, 20, 1, 8, false}, Case{0, 16, 3, 8, true}, Case{32, 0, 1, 8, true},
                        Case{33, 0, 0, 8, false}}) {
    canvas(40, 40);
    slot0().size = 24, slot0().height = c.height, slot0().orientation = c.orientation;
    const auto before = bytes();
    EXPECT_EQ(text.draw_string(layer, sjis("あ"), c.x, c.y, 0, 0), c.x + 24);
    EXPECT_EQ(bytes() != before, c.drawn)
        << c.x << "," << c.y << " orientation " << int(c.orientation);
  }
}

TEST_F(TextTest, ExtremeSizesAndHeightsStayInsideTheirBuffers) {
  struct Case {
    int32_t size, height;
    int32_t width_measured, height_measured;
  };
  canvas(300, 300);
  for (uint8_t aa : {0, 1})
    for (const Case& c : {Case{0, 20, 0, 20}, Case{20, 0, 20, 0}, Case{0, 0, 0, 0},
                          Case{256, 256, 256, 256}, Case{256, 1, 256, 1}, Case{256, 10, 256, 10},
                          Case{1, 256, 1, 256}, Case{300, -5, 256, 0}}) {
      slot0().size = c.size, slot0().height = c.height, slot0().anti_alias = aa;
      slot0().overlay = 1;
      SCOPED_TRACE(testing::Message() << c.size << " x " << c.height << " aa " << int(aa));
      const auto m = text.measure(0, sjis("字"));  // fixed pitch: size x height
      EXPECT_EQ(m.width, c.width_measured);
      EXPECT_EQ(m.height, c.height_measured);
      text.draw_string(layer, sjis("字a"), 0, 0, 1, 0);
    }
  EXPECT_TRUE(reported.empty());
}

TEST_F(TextTest, LoneLeadByteAndMissingGlyphDrawTheMissingGlyphBox) {
  // A lead byte at the end is one single-byte character (half the size at fixed pitch); the
  // user-defined area has no glyph in IPAGothic. Both draw the font's missing-glyph box.
  for (const std::string& s : {std::string("\x82"), std::string("\xF0\x40")}) {
    canvas(48, 48);
    slot0().size = slot0().height = 24;
    const int64_t advance = text.draw_string(layer, s, 8, 8, 0, 0) - 8;
    EXPECT_EQ(advance, s.size() == 1 ? 12 : 24);
    int ink = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) ink += (pixel(x, y) >> 24) != 0;
    EXPECT_GT(ink, 20) << "missing-glyph box";
  }
  EXPECT_EQ(text.draw_string(layer, sjis("あ") + "\x82", 0, 0, 0, 0), 24 + 12);
  EXPECT_TRUE(reported.empty());
}

TEST_F(TextTest, FontThatCannotBeOpenedReportsOnceAndDrawsNothing) {
  for (int32_t font : {int32_t(kBroken), 99}) {
    reported.clear();
    slot0().font = font;
    const auto before = bytes();
    EXPECT_EQ(text.draw_string(layer, sjis("あいう"), 8, 8, 0, 0), 8);
    EXPECT_EQ(text.measure(0, sjis("あ")).width, 0);
    EXPECT_EQ(text.measure(0, sjis("あ")).height, 0);
    EXPECT_EQ(bytes(), before);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported[0], 102040);
    if (font == kBroken) {
      EXPECT_EQ(reported.size(), 1u);  // once until the settings change
    }
  }
  EXPECT_EQ(stop.load(), 0);
}

// --- the glyph cache ----------------------------------------------------------------------------

TEST_F(TextTest, CacheRendersAgainOnlyWhenTheCoverageChanges) {
  struct Case {
    const char* change;
    void (*apply)(TextSlot&);
    bool renders;
  };
  const Case cases[] = {
      {"colours", [](TextSlot& s) { s.colour1 = 0x123456, s.colour2 = 0x654321; }, false},
      {"orientation", [](TextSlot& s) { s.orientation = 2; }, false},
      {"overlay", [](TextSlot& s) { s.overlay = 1; }, false},
      {"bold", [](TextSlot& s) { s.bold = 1; }, true},
      {"height", [](TextSlot& s) { s.height = 30; }, true},
      {"size", [](TextSlot& s) { s.size = 22; }, true},
      {"anti-alias", [](TextSlot& s) { s.anti_alias = 0; }, true},
      {"font", [](TextSlot& s) { s.font = kProportionalGothic; }, true},
  };
  for (const Case& c : cases) {
    slot0() = TextSlot{};
    slot0().size = slot0().height = 24;
    text.draw_string(layer, sjis("字"), 0, 0, 0, 0);
    const uint64_t rendered = text.rendered_characters();
    text.draw_string(layer, sjis("字"), 0, 0, 0, 0);
    EXPECT_EQ(text.rendered_characters(), rendered) << "redraw";
    c.apply(slot0());
    text.draw_string(layer, sjis("字"), 0, 0, 0, 0);
    EXPECT_EQ(text.rendered_characters() - rendered, c.renders ? 1u : 0u) << c.change;
  }
}

TEST(GlyphCache, KeepsItsBoundByDroppingTheLeastRecentlyUsed) {
  GlyphCache cache(4000);
  auto glyph = [] {
    Glyph g;
    g.coverage.assign(900, 1);
    return g;
  };
  for (uint16_t code = 1; code <= 3; ++code) cache.insert({.code = code}, glyph());
  ASSERT_NE(cache.find({.code = 1}), nullptr);  // 1 is now the most recently used
  cache.insert({.code = 4}, glyph());
  cache.insert({.code = 5}, glyph());
  EXPECT_LE(cache.bytes(), cache.bound());
  EXPECT_NE(cache.find({.code = 1}), nullptr);
  EXPECT_EQ(cache.find({.code = 2}), nullptr);
  EXPECT_NE(cache.find({.code = 5}), nullptr);
}

}  // namespace
}  // namespace kestro::graphics
