// The layer-operation command (2) over the script machine: the checks of its values and
// rectangles, where each result goes, and the mended faults (sub-rectangle flips, trims with
// nothing to keep, crossfades from smaller layers, transposed rotation destinations).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "graphics/layer_tree.h"
#include "tests/support/command_machine.h"

namespace kestro {
namespace {

using test::CommandMachine;
using Sources = std::map<std::string, std::string>;
using Pixels = std::vector<uint32_t>;

// Holds a script and the layers it works on. A test builds it with the instructions, adds the
// layers and only then runs the frame. The body is followed by a = 1, which is reached only if no
// instruction ended the script early, and by a long wait that keeps the script from running off
// its end.
struct Machine {
  explicit Machine(const std::string& body)
      : r(Sources{{"main.kts",
                   "global int a = 0\n*SYSTEM_START\n" + body + "  a = 1\n  wait frames=1000\n"}}) {
    EXPECT_EQ(r.layers.create_root_trees(640, 480), 0);
    // The handler captures this object, so a Machine must stay where it was built. Collecting the
    // texts lets a test count the boxes and compare them.
    r.layers.message_box = [this](const std::string& text) { boxes.push_back(text); };
  }
  // Makes a layer under the window root and fills it from px, which must hold at least w * h
  // values, row by row from the top. The returned reference lets a test set further fields, such
  // as the position, before the frame runs.
  graphics::LayerRecord& layer(const std::string& name, int w, int h, const Pixels& px,
                               uint8_t has_alpha = 0) {
    graphics::LayerNode* n = r.layers.create_node(r.layers.root(), "W0/" + name, 0, 1);
    EXPECT_TRUE(n && r.layers.create_record(n));
    EXPECT_EQ(r.layers.allocate_layer_pixels(n, w, h), 0);
    // Each row goes through row(y), so nothing here relies on the rows lying next to each other in
    // memory.
    for (int y = 0; y < h; ++y)
      std::memcpy(n->record->source.row(y), &px[size_t(y) * size_t(w)], size_t(w) * 4);
    n->record->has_alpha = has_alpha;
    return *n->record;
  }
  // Looks the layer up by name again on each call, because an instruction may create the layer or
  // swap what its name stands for. A missing layer gives null, which pixels() does not check, so
  // the layer has to exist there.
  graphics::LayerRecord* find(const std::string& name) {
    graphics::LayerNode* n = r.layers.find_node(r.layers.root(), "W0/" + name, 0);
    return n ? n->record : nullptr;
  }
  Pixels pixels(const std::string& name) {
    const graphics::PixelBuffer& b = find(name)->source;
    Pixels px(size_t(b.width()) * size_t(b.height()));
    for (int y = 0; y < b.height(); ++y)
      std::memcpy(&px[size_t(y) * size_t(b.width())], b.row(y), size_t(b.width()) * 4);
    return px;
  }
  // The frame ran the whole script without an error.
  bool ran() { return r.frame() == 0 && r.reports.empty() && r.integer("a") == 1; }

  CommandMachine r;
  std::vector<std::string> boxes;
};

// The low bytes number the pixels from 1 to 4 in reading order, so a result shows where each pixel
// came from.
const Pixels kFour = {0xff000001, 0xff000002, 0xff000003, 0xff000004};  // 2 x 2

// Many of the values lie one step outside their range, such as 257 for the blur, 8193 for a width
// or 0 for a new width. The others give a rectangle to an operation that takes none, or leave out
// or misuse the destination.
TEST(LayerOp, ValueLimitsRectanglesAndMissingDestinations) {
  const struct {
    std::string line;
    int error;
  } cases[] = {
      {"layer_op target=\"t\" blur=1 value1=257", 101000},
      {"layer_op target=\"t\" saturation=1 value1=-1", 101000},
      {"layer_op target=\"t\" trim=1 value1=16", 101000},
      {"layer_op target=\"t\" resize=1 new_width=0 new_height=5", 101000},
      {"layer_op target=\"t\" resize2=1 new_width=8193 new_height=5", 101000},
      {"layer_op target=\"t\" resize=1 fine_width=2000 fine_height=99", 101000},
      {"layer_op target=\"t\" rotate=1 value1=30 x0=0", 101282},
      {"layer_op target=\"t\" rotate_smooth=1 value1=30 fy1=100", 101282},
      {"layer_op target=\"t\" mosaic=1 value1=2 y0=1", 101283},
      {"layer_op target=\"t\" shuffle=1 value1=2 x1=1", 101284},
      {"layer_op target=\"t\" dest=\"d\" swap=1 x0=1", 101281},
      {"layer_op target=\"t\" copy=1", 101296},
      {"layer_op target=\"t\" swap_all=1", 101297},
      {"layer_op target=\"t\" keep_equal=1", 101298},
      {"layer_op target=\"t\" dest=\"set\" copy=1", 101291},
      {"layer_op target=\"t\" margins=1 y1=16777215", 100010},  // as too wide (found by fuzzing)
  };
  for (const auto& c : cases) {
    // Each line gets a machine of its own, so an error in one case cannot carry over into the
    // next.
    Machine m(c.line + "\n");
    m.layer("t", 2, 2, kFour);
    // Only the last copy case needs this set: it exists, but a layer set cannot receive a picture.
    ASSERT_TRUE(m.r.layers.create_layer_set("W0/set", 2, 2, 1));
    EXPECT_EQ(m.r.frame(), 1) << c.line;
    ASSERT_FALSE(m.r.reports.empty()) << c.line;
    EXPECT_EQ(m.r.reports.back().number, c.error) << c.line;
    EXPECT_EQ(m.pixels("t"), kFour) << c.line << ": the layer keeps its picture";
  }
}

// The corners are inclusive: x0=1 y0=0 x1=1 y1=1 is the right column, two pixels high. Where only
// x0=1 y0=1 is given, the rectangle is the single pixel (1, 1).
TEST(LayerOp, WhereFilterResultsGo) {
  Machine m(
      "  layer_op target=\"t\" negative=1 value1=1 x0=1 y0=0 x1=1 y1=1 dest=\"d\"\n"
      "  layer_op target=\"t\" fill=1 value1=0x123456 x0=1 y0=1\n"
      "  layer_op target=\"c\" brightness=1 value1=128 x0=1 y0=1\n"
      "  layer_op target=\"w\" flip_h=1 value1=1 x0=1 x1=2\n"
      "  layer_op target=\"h\" threshold=1 value1=0 x0=1 y0=1\n");
  m.layer("t", 2, 2, kFour, 1);
  m.layer("c", 2, 2, kFour);
  m.layer("w", 4, 1, {1, 2, 3, 4});
  m.layer("h", 2, 2, kFour);
  ASSERT_TRUE(m.ran());
  // The negative turns the colour 2 into 0xfffffd and 4 into 0xfffffb and keeps the alpha. No
  // layer "d" was prepared, so the instruction creates it in the size of the rectangle.
  EXPECT_EQ(m.pixels("d"), (Pixels{0xfffffffd, 0xfffffffb}))
      << "the rectangle into the destination";
  EXPECT_EQ(m.find("d")->has_alpha, 1) << "the destination takes the target's flag";
  EXPECT_EQ(m.pixels("t"), (Pixels{0xff000001, 0xff000002, 0xff000003, 0xff123456}))
      << "fills keep the size";
  EXPECT_EQ(m.pixels("c"), (Pixels{0xff000004})) << "without a destination the rectangle crops";
  EXPECT_EQ(m.find("c")->width, 1);
  EXPECT_EQ(m.find("c")->base_height, 1);
  // Columns 1 and 2 hold 2 and 3; they are mirrored and, without a destination, also become the
  // whole picture.
  EXPECT_EQ(m.pixels("w"), (Pixels{3, 2})) << "a sub-rectangle flips its own columns";
  EXPECT_EQ(m.pixels("h"), (Pixels{0xff000001, 0xff000002, 0xff000003, 0xffffffff}))
      << "threshold changes its rectangle where it lies";
}

// Found by layer_op_frame_fuzz: a further layer without a destination made a destination count
// that had no layer. Now the filter goes into the target and the crossfade finds no destination.
TEST(LayerOp, FurtherLayersCountOnlyAfterTheDestination) {
  Machine m(
      "  layer_op target=\"t\" extra2=\"e\" flip_h=1 value1=1\n"
      "  layer_op target=\"t\" extra2=\"e\" extra3=\"f\" crossfade=1 value1=1\n");
  m.layer("t", 2, 1, {1, 2});
  m.layer("e", 1, 1, {5});
  m.r.frame();
  ASSERT_EQ(m.r.take_error(), 101298) << "the crossfade has no destination";
  // The flipped target shows that the first instruction ran to its end, and the untouched 1x1
  // layer shows that the result did not go there.
  EXPECT_EQ(m.pixels("t"), (Pixels{2, 1}));
  EXPECT_EQ(m.pixels("e"), (Pixels{5}));
}

// Without the GPU renderer the snapshot draws nothing and the run goes on, and a copy with
// properties has no E-mote instance to move, so the texture kinds stay.
TEST(LayerOp, TexturePathWithoutTheRenderer) {
  Machine m(
      "  layer_op target=\"t\" dest=\"s\" d3d_snapshot=1\n"
      "  layer_op target=\"t\" dest=\"d\" copy_props=1\n");
  m.layer("t", 2, 2, kFour, 1).texture_kind = 2;
  m.layer("s", 1, 1, {5});
  m.layer("d", 1, 1, {5});
  ASSERT_TRUE(m.ran());
  EXPECT_EQ(m.pixels("s"), (Pixels{5}));
  // The copy replaces the 1x1 picture with the whole 2x2 one, so the size comes from the target.
  EXPECT_EQ(m.pixels("d"), kFour);
  EXPECT_EQ(m.find("t")->texture_kind, 2);
  EXPECT_EQ(m.find("d")->texture_kind, 0);
}

TEST(LayerOp, AlphaFlagsOfTheFills) {
  Machine m(
      "  layer_op target=\"a\" set_alpha=1 value1=255\n"
      "  layer_op target=\"b\" set_alpha=1 value1=255 x0=1\n"
      "  layer_op target=\"c\" fill_alpha=1 value1=0xff010203\n"
      "  layer_op target=\"e\" fill=2 value1=0x010203\n");
  for (const char* n : {"a", "b", "c", "e"}) m.layer(n, 2, 2, kFour, 1);
  // This layer starts with the flag off, unlike the other three, to show that a fill with alpha
  // byte 0xff does not switch it on.
  m.find("c")->has_alpha = 0;
  ASSERT_TRUE(m.ran());
  EXPECT_EQ(m.find("a")->has_alpha, 0) << "opaque over the whole picture";
  EXPECT_EQ(m.find("b")->has_alpha, 1) << "opaque over part of it";
  EXPECT_EQ(m.find("c")->has_alpha, 0);
  EXPECT_EQ(m.find("e")->has_alpha, 1) << "a flag value above 1 sets the flag";
  EXPECT_EQ(m.pixels("c")[3], 0xff010203u);
}

// Trim cuts away edges without content: only the middle column of the 3x2 picture has any, which
// leaves 1x2. Margins add columns or rows when positive and cut them when negative, so x0=1 and
// x1=-1 keep the width at 2 + 1 - 1 = 2, while x0=-3 gives 2 - 3 = -1 and ends the instruction.
TEST(LayerOp, TrimMarginsAndCopies) {
  Machine m(
      "  layer_op target=\"t\" trim=1 value1=15 value2=0\n"
      "  layer_op target=\"empty\" trim=1 value1=15 value2=0\n"
      "  layer_op target=\"z\" margins=1 x0=0 y0=0 x1=0 y1=0\n"
      "  layer_op target=\"g\" margins=1 x0=1 y0=0 x1=-1 y1=0\n"
      "  layer_op target=\"g2\" margins=1 x0=-3 y0=0 x1=0 y1=0\n"
      "  a = 2\n");
  m.layer("t", 3, 2, {0, 0x10000005, 0, 0, 0x20000006, 0}, 1);
  m.layer("empty", 2, 1, {0, 0}, 1);
  m.layer("z", 2, 2, kFour);
  m.layer("g", 2, 1, {0xff000001, 0xff000002});
  m.layer("g2", 2, 1, {0xff000001, 0xff000002});
  m.r.frame();
  EXPECT_EQ(m.r.integer("a"), 0) << "a margin that leaves no picture ends the instruction";
  // Exactly one box also shows that the empty trim and the zero margins before it passed without a
  // message.
  ASSERT_EQ(m.boxes.size(), 1u);
  // The box receives its text in Shift-JIS, so the literal is converted before the comparison.
  EXPECT_EQ(m.boxes[0], utf8_to_sjis("リサイズ後のサイズが不正です。"));
  EXPECT_EQ(m.pixels("t"), (Pixels{0x10000005, 0x20000006}));
  EXPECT_EQ(m.pixels("empty"), (Pixels{0, 0})) << "nothing to keep: the picture stays";
  EXPECT_EQ(m.pixels("z"), kFour);
  // The added column is grey with alpha 0, which is why the flag is set afterwards, although the
  // layer began without it.
  EXPECT_EQ(m.pixels("g"), (Pixels{0x00808080, 0xff000001}));
  EXPECT_EQ(m.find("g")->has_alpha, 1);
}

// The same x0=1 y0=1 means two things here. For draw_over it is the place in the destination, so
// the source's first pixel lands at (1, 1) and the rest falls outside; for copy_props it is the
// corner of the source rectangle, so only the pixel 4 is taken.
TEST(LayerOp, LayerOntoLayerCopyAndSwap) {
  Machine m(
      "  layer_op target=\"s\" dest=\"d\" draw_over=1 x0=1 y0=1\n"
      "  layer_op target=\"s\" dest=\"big\" extra2=\"out\" crossfade=1 value1=255\n"
      "  layer_op target=\"s\" dest=\"k\" copy_props=1 x0=1 y0=1\n"
      "  layer_op target=\"p\" dest=\"q\" swap=1\n");
  graphics::LayerRecord& s = m.layer("s", 2, 2, kFour);
  s.opacity = 256;
  s.x = 33;
  m.layer("d", 2, 2, Pixels(4, 0));
  m.layer("big", 1, 1, {0xffffffff});
  m.layer("out", 3, 3, Pixels(9, 7));
  m.layer("p", 1, 1, {1}).x = 5;
  m.layer("q", 1, 1, {2}).x = 9;
  ASSERT_TRUE(m.ran());
  EXPECT_EQ(m.pixels("d"), (Pixels{0, 0, 0, 0xff000001}));
  EXPECT_EQ(m.find("d")->has_alpha, 1);
  // The value 255 shows the second picture in full. The sizes are 2x2, 1x1 and 3x3, so only the
  // pixel at (0, 0) is common to all and the other eight keep their 7.
  EXPECT_EQ(m.pixels("out"), (Pixels{0xffffffff, 7, 7, 7, 7, 7, 7, 7, 7}))
      << "only where the smaller destination has pixels";
  EXPECT_EQ(m.pixels("k"), (Pixels{0xff000004}));
  EXPECT_EQ(m.find("k")->x, 33);
  EXPECT_EQ(m.pixels("p"), (Pixels{2})) << "the names changed places";
  EXPECT_EQ(m.find("p")->x, 5) << "and the positions with them";
}

TEST(LayerOp, ResizeAndRotationReceivers) {
  Machine m(
      "  layer_op target=\"t\" resize=1 new_width=4 new_height=2\n"
      "  layer_op target=\"r\" dest=\"tall\" rotate=1 value1=180\n"
      "  layer_op target=\"r\" dest=\"same\" rotate=2 value1=45\n"
      "  layer_op target=\"u\" resize2=2 new_width=3 new_height=3\n");
  m.layer("t", 2, 2, kFour, 1);
  m.layer("r", 3, 2, {1, 2, 3, 4, 5, 6});
  m.layer("tall", 2, 3, Pixels(6, 9));
  m.layer("same", 3, 2, Pixels(6, 9));
  m.layer("u", 1, 1, {1});
  ASSERT_TRUE(m.ran());
  // Each row is stretched from 2 to 4 by repeating every pixel once, without mixing neighbours.
  EXPECT_EQ(m.pixels("t"), (Pixels{0xff000001, 0xff000001, 0xff000002, 0xff000002, 0xff000003,
                                   0xff000003, 0xff000004, 0xff000004}));
  EXPECT_EQ(m.find("t")->has_alpha, 1);
  EXPECT_EQ(m.find("tall")->width, 3) << "a transposed destination gets a picture of its own";
  // Half a turn of 3x2 stays 3x2 and reverses the reading order. The 2x3 destination has six
  // pixels too, so comparing pixel counts alone would not notice the wrong shape.
  EXPECT_EQ(m.pixels("tall"), (Pixels{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(m.find("same")->has_alpha, 1);
  // Turned by 45 degrees, the small picture does not reach the corner, so the 9 placed there
  // before has to survive.
  EXPECT_EQ(m.pixels("same")[0], 9u) << "the overlay keeps the destination's corners";
  EXPECT_EQ(m.find("u")->width, 3) << "an undefined method still gives the new size";
}

}  // namespace
}  // namespace kestro
