// The text commands over the script machine: text settings (26) and text information (27) with
// the slot-0 mirror, and the text operations of the layer-operation command (2).
#include <gtest/gtest.h>

#include <string>

#include "base/sjis.h"
#include "graphics/layer_tree.h"
#include "tests/support/command_machine.h"

namespace kestro {
namespace {

using test::CommandMachine;
using Sources = std::map<std::string, std::string>;

// Wraps a test's script lines with the variables they write to and a long wait. The wait keeps the
// script alive at the end of the single frame a test runs, so its variables can still be read. The
// body must end in a newline, because the wait line is appended straight after it.
std::string program(const std::string& body) {
  return "global int a = 0\nglobal int b = 0\nglobal int c = 0\nglobal int d = 0\n"
         "global text name = \"\"\n*SYSTEM_START\n" +
         body + "  wait frames=1000\n";
}

TEST(TextCommands, SettingsReachTheSlotAndSlotZerosMirror) {
  CommandMachine r(
      Sources{{"main.kts", program("  text_info color2=1 out=a\n"
                                   "  text_settings size=30 height+=4 color2=0x123456\n"
                                   "  text_settings size+=300 bold=5\n"
                                   "  text_settings slot=3 size=12 color1=0xff\n"
                                   "  text_info size=1 out=b\n"
                                   "  text_info height=1 out=c\n"
                                   "  text_info color2=1 out=d\n")}});
  ASSERT_EQ(r.frame(), 0);
  EXPECT_TRUE(r.reports.empty());
  EXPECT_EQ(r.integer("a"), -1) << "the mirror's colour 2 until a command sets it";
  // 30 + 300 = 330 is cut to 256. The size=12 given to slot 3 afterwards must not show here.
  EXPECT_EQ(r.integer("b"), 256) << "relative forms clamp to 0..256; slot 3 is not mirrored";
  // The script added 4 to the height without setting it first, so this also pins the starting
  // height of 20.
  EXPECT_EQ(r.integer("c"), 24);
  EXPECT_EQ(r.integer("d"), 0x123456);
  // bold=5 is stored as 1.
  EXPECT_EQ(r.renderer.slot(0).bold, 1);
  EXPECT_EQ(r.renderer.slot(3).size, 12);
  EXPECT_EQ(r.renderer.slot(3).colour1, 0xff);
  EXPECT_EQ(r.renderer.current_slot(), 0);
}

TEST(TextCommands, FontsByPositionAndByName) {
  CommandMachine r(Sources{{"main.kts", program("  text_info font_count=1 out=a\n"
                                                "  text_settings face=\"no such face at all\"\n"
                                                "  text_info face_name=1 out=name\n"
                                                "  text_settings face=\"ＭＳ ゴシック\"\n"
                                                "  text_info script_flag=1 out=b\n")}});
  // Taken before the frame, since the script's last face change may move slot 0 to another font.
  const int before = r.renderer.slot(0).font;
  ASSERT_EQ(r.frame(), 0);
  ASSERT_TRUE(r.reports.empty());
  EXPECT_EQ(r.integer("a"), int64_t(r.fonts.size()));
  EXPECT_EQ(r.text("name"), r.fonts[size_t(before)].face) << "an unknown face changes nothing";
  // The result depends on the fonts installed, so the second face change is checked only where the
  // list knows the face.
  const std::optional<int> gothic = r.fonts.find(utf8_to_sjis("ＭＳ ゴシック"));
  if (gothic) {
    EXPECT_EQ(r.renderer.slot(0).font, *gothic);
    EXPECT_EQ(r.integer("b"), r.fonts[size_t(*gothic)].script);
  }
}

TEST(TextCommands, OutOfRangeNumbersAreNumberedErrors) {
  // Font 0 and a font past the end of the list give different numbers, so the two checks must stay
  // apart.
  const struct {
    std::string line;
    int error;
  } cases[] = {
      {"text_settings font=0", 101010},
      {"text_settings font=100000", 101240},
      {"text_info face_name=1 font_index=100000 out=name", 101240},
      {"text_settings slot=8 size=10", 101000},
      {"text_settings slot=-1", 101000},
      {"layer_op target=\"t\" text_slot=9", 101000},
  };
  for (const auto& c : cases) {
    // A new machine for each case keeps an earlier case's report from passing for this one's.
    CommandMachine r(
        Sources{{"main.kts", program("  layer path=\"t\" image=\"\" z=1\n  " + c.line + "\n")}});
    ASSERT_EQ(r.layers.create_root_trees(640, 480), 0);
    EXPECT_EQ(r.frame(), 1) << c.line;
    ASSERT_FALSE(r.reports.empty()) << c.line;
    EXPECT_EQ(r.reports.back().number, c.error) << c.line;
  }
}

// The script fails on purpose in its last line, so the frame returns 1. The marks a and b show
// that the lines before it ran.
TEST(TextCommands, TheTextOperationDrawsIntoTheTargetAndResetsTheSlot) {
  CommandMachine r(Sources{
      {"main.kts", program("  layer path=\"t\" image=\"\" width=64 height=24 z=1\n"
                           "  text_settings slot=2 size=16 height=16 color1=0xff0000 "
                           "direction=0 antialias=0\n"
                           "  layer_op target=\"t\" text_slot=2 draw_text=1 text=\"AB\" x0=2 y0=4\n"
                           "  a = 1\n"
                           "  layer_op target=\"nothing here\" draw_text=1 text=\"A\"\n"
                           "  b = 1\n"
                           "  layer_op target=\"t\" draw_text=1 text=\"A\" x0=44 draw_over=1\n")}});
  ASSERT_EQ(r.layers.create_root_trees(640, 480), 0);
  EXPECT_EQ(r.frame(), 1);
  EXPECT_EQ(r.integer("a"), 1);
  EXPECT_EQ(r.integer("b"), 1) << "a missing target does nothing";
  ASSERT_FALSE(r.reports.empty());
  EXPECT_EQ(r.reports.back().number, 101298) << "draw over needs a destination";
  const graphics::LayerNode* t = r.layers.find_node(r.layers.root(), "W0/t", 0);
  ASSERT_TRUE(t && t->record && t->record->source);
  const graphics::PixelBuffer& px = t->record->source;
  int red = 0, outside = 0;
  for (int y = 0; y < px.height(); ++y)
    for (int x = 0; x < px.width(); ++x) {
      // Pixels are stored blue, green, red, alpha, so opaque 0xff0000 has its 0xff in p[2] and
      // p[3].
      const uint8_t* p = px.row(y) + x * 4;
      const bool ink = p[2] == 0xff && p[1] == 0 && p[0] == 0 && p[3] == 0xff;
      red += ink;
      // Two cells of at most 16 pixels start at x0=2, so ink must stay left of 2 + 2 * 16 = 34.
      // One row of height 16 from y0=4 ends before 20.
      if (ink && (x < 2 || x >= 34 || y < 4 || y >= 20)) ++outside;
    }
  EXPECT_GT(red, 20) << "two letters in red";
  EXPECT_EQ(outside, 0) << "nothing outside the character cells";
  EXPECT_EQ(t->record->has_alpha, 1);
  // The drawing line chose slot 2, and that choice must not outlast the command.
  EXPECT_EQ(r.renderer.current_slot(), 0);
}

}  // namespace
}  // namespace kestro
