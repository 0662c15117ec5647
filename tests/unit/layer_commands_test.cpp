/*
 * Layer commands are checked by running short scripts in a whole engine and then reading two
 * things: the script variables that layer_info filled, and the nodes and records in the layer
 * tree. Most tests let the script run to its end through LayerScript; the last one steps frame by
 * frame, because it watches a change flag between commands. The operator arithmetic is called
 * directly, without a script. Scripts name a layer by its short path, such as "a", while lookups
 * in the tree use the full one, "W0/a".
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "commands/layer_commands.h"
#include "graphics/layer_tree.h"
#include "tests/support/image_files.h"
#include "tests/support/script_run.h"

namespace kestro {
namespace {

using graphics::LayerNode;
using test::ScriptRun;
using Sources = std::map<std::string, std::string>;

// A 4x3 BMP: opaque red, with one blue pixel at (1, 1).
test::Bytes small_bmp() {
  // The values run row by row from the top, so index 5 is 1 * 4 + 1, the pixel at (1, 1), and 12
  // is 4 * 3.
  test::BmpPicture p;
  p.width = 4;
  p.height = 3;
  p.bits = 32;
  p.values.assign(12, 0xffff0000u);
  p.values[5] = 0xff0000ffu;
  return test::bmp_file(p);
}

// Runs a script that ends itself, with the picture "red.bmp" in the game folder.
struct LayerScript {
  // The declarations go before the start label and the closing "end" is added here, so a body
  // holds commands only. The picture has to be written before the run, since the commands load it
  // while the script runs.
  explicit LayerScript(const std::string& body, const std::string& declarations = "")
      : run(Sources{{"main.kts", declarations + "*SYSTEM_START\n" + body + "  end\n"}}) {
    run.game.dir.write("red.bmp", small_bmp());
    run.run(10);
  }
  // Kind 0 finds a layer and kind 1 a layer set. The result is null when there is no such node, so
  // tests check it before they read the record.
  LayerNode* node(const std::string& path, int kind = 0) const {
    auto& tree = run.engine->layers;
    return tree.find_node(tree.root(), path, kind);
  }
  ScriptRun run;
};

// The operators 0 to 4 are set, add, subtract, multiply and divide. Two divisions keep the old
// value: by zero, and INT64_MIN by -1, whose result does not fit in 64 bits and would be undefined
// behaviour in C++.
TEST(LayerCommands, OperatorsCombineWithTheOldValue) {
  struct Case {
    uint8_t op;
    int64_t old_value, value, expected;
  } cases[] = {{0, 5, 7, 7},
               {1, 5, 7, 12},
               {2, 5, 7, -2},
               {3, 5, 7, 35},
               {4, 35, 7, 5},
               {4, 35, 0, 35},
               {4, INT64_MIN, -1, INT64_MIN}};
  for (const Case& c : cases)
    EXPECT_EQ(apply_operator(c.op, c.old_value, c.value), c.expected) << int(c.op);
}

// Opacity stays in 0..256: 200 + 300 stops at 256, and 256 - 300 stops at 0. Each limit is read
// back before the next command changes the value again.
TEST(LayerCommands, CreateSetsPropertiesAndClampsRelativeChanges) {
  LayerScript s(
      "  layer path=\"a\" image=\"red.bmp\" z=5 x=3 y=-2 opacity=200 blend=6 tag1=9\n"
      "  layer path=\"a\" opacity+=300\n"
      "  layer_info path=\"a\" opacity=1 out=up\n"
      "  layer path=\"a\" opacity-=300\n"
      "  layer_info path=\"a\" opacity=1 out=down\n"
      "  layer_info path=\"a\" x=1 out=x\n"
      "  layer path=\"a\" fine_x=150 saturation+=1000 tone-=5\n"
      "  layer_info path=\"a\" x=1 out=fx\n"
      "  layer_info path=\"a\" width=1 out=w\n"
      "  layer_info path=\"a\" z=1 out=z\n"
      "  layer_info path=\"a\" pixel_at=1 px=2 py=-1 out=px\n"
      "  layer_info path=\"a\" pixel_at=0 px=2 py=-1 out=nowin\n"
      "  layer_info path=\"a\" own_color=1 px=0 py=0 out=own\n"
      "  layer_info path=\"a\" own_color=1 px=4 py=0 out=outside\n",
      "global int up = 0\nglobal int down = 0\nglobal int x = 0\nglobal int fx = 0\n"
      "global int w = 0\nglobal int z = 0\nglobal int px = 0\nglobal int own = 0\n"
      "global int outside = 0\nglobal int nowin = 0\n");
  ScriptRun& r = s.run;
  EXPECT_EQ(r.error(), 0);
  EXPECT_EQ(r.integer("up"), 256);
  EXPECT_EQ(r.integer("down"), 0);
  EXPECT_EQ(r.integer("x"), 3);
  EXPECT_EQ(r.integer("fx"), 1) << "fine x 150 gives x 1";
  EXPECT_EQ(r.integer("w"), 4);
  EXPECT_EQ(r.integer("z"), 5);
  // The layer is at (1, -2) after the fine move, so the window point (2, -1) is its own pixel (2 -
  // 1, -1 + 2) = (1, 1), the blue one. The variable holds it as a positive number, with the alpha
  // byte on top.
  EXPECT_EQ(r.integer("px"), 0xff0000ff) << "the point less the layer's position (1, -2)";
  EXPECT_EQ(r.integer("nowin"), -1) << "window number 0 names no window";
  // The layer's own colour comes without the alpha byte, and x = 4 lies just past the width of 4,
  // which gives -1.
  EXPECT_EQ(r.integer("own"), 0xff0000);
  EXPECT_EQ(r.integer("outside"), -1);
  LayerNode* a = s.node("W0/a");
  ASSERT_TRUE(a && a->record);
  EXPECT_EQ(a->record->fine_x, 150);
  EXPECT_EQ(a->record->y, -2);
  // Fine positions are hundredths of a pixel and follow the plain ones: y = -2 is stored as -200
  // as well.
  EXPECT_EQ(a->record->fine_y, -200);
  EXPECT_EQ(a->record->blend_mode, 6);
  EXPECT_EQ(a->record->saturation, 256);
  // The relative change starts from 0x808080, the tone of a new layer.
  EXPECT_EQ(a->record->colour_tone, 0x808080 - 5);
  EXPECT_EQ(a->record->tag1, 9);
}

// The error and the creation are checked apart, because they do not go together: a width without a
// height reports 100243 yet leaves the layer in place, while a set with only one size is refused
// without an error.
TEST(LayerCommands, CreationNeedsAnImageAndAZOrder) {
  struct Case {
    const char* body;
    int error;
    bool created;
  } cases[] = {
      {"  command_options option1=0\n  layer path=\"a\" z=3\n", 0, false},
      {"  layer path=\"a\" z=3\n", 101230, false},
      {"  layer path=\"a\" image=\"red.bmp\"\n", 100240, false},
      {"  layer path=\"a\" number=2 image=\"red.bmp\"\n", 0, true},  // z from the number
      {"  layer path=\"a\" share=\"nothing\" z=1\n", 101250, false},
      {"  layer path=\"s/\" image=\"red.bmp\" z=1 width=4 height=4\n", 101280, false},
      {"  layer path=\"s/\" z=1 width=4\n", 0, false},  // a set needs both sizes
      {"  layer path=\"a\" image=\"red.bmp\" z=1 width=4\n", 100243, true},
      {"  layer path=\"a\" image=\"missing.bmp\" z=1\n", 0, true},  // placeholder picture
  };
  for (const Case& c : cases) {
    LayerScript s(c.body);
    EXPECT_EQ(s.run.error(), c.error) << c.body;
    // One of three nodes may appear: the plain layer, the numbered one, whose number becomes part
    // of its name as "a.2", or the set, which has kind 1.
    const bool created = s.node("W0/a") || s.node("W0/a.2") || s.node("W0/s", 1);
    EXPECT_EQ(created, c.created) << c.body;
  }
}

TEST(LayerCommands, SharedRecordsAndEmptyImages) {
  LayerScript s(
      "  layer path=\"a\" image=\"red.bmp\" z=1\n"
      "  layer path=\"b\" share=\"a\" z=2\n"
      "  layer path=\"c\" image=\"\" z=3\n");
  EXPECT_EQ(s.run.error(), 0);
  LayerNode* a = s.node("W0/a");
  LayerNode* b = s.node("W0/b");
  LayerNode* c = s.node("W0/c");
  ASSERT_TRUE(a && b && c);
  // Sharing points both nodes at one record, so a change through either name shows in both; the
  // count of 2 tells how many nodes hold it.
  EXPECT_EQ(a->record, b->record);
  EXPECT_EQ(a->record->reference_count, 2);
  EXPECT_EQ(c->record->width, 1);
  EXPECT_EQ(c->record->has_alpha, 0);
  EXPECT_EQ(c->record->source.data()[3], 0) << "one transparent black pixel";
}

TEST(LayerCommands, ImageCutOrExtendedToTheGivenSize) {
  LayerScript s("  layer path=\"a\" image=\"red.bmp\" z=1 width=2 height=5\n");
  EXPECT_EQ(s.run.error(), 0);
  LayerNode* a = s.node("W0/a");
  ASSERT_TRUE(a && a->record && a->record->pixels);
  const graphics::PixelBuffer& p = *a->record->pixels;
  ASSERT_EQ(p.width(), 2);
  ASSERT_EQ(p.height(), 5);
  auto pixel = [&](int x, int y) {
    // Building the value from single bytes, blue first and alpha last, gives 0xAARRGGBB whatever
    // the byte order of the machine.
    const uint8_t* q = p.row(y) + x * 4;
    return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
  };
  EXPECT_EQ(pixel(0, 0), 0xffff0000u);
  EXPECT_EQ(pixel(1, 1), 0xff0000ffu);
  // The picture has 3 rows, so row 3 is the first one added to reach the height of 5.
  EXPECT_EQ(pixel(1, 3), 0xff000000u) << "new rows are opaque black";
}

// Several variables start with a value that the answer must replace, such as 7, 5 or "x";
// otherwise an unwritten result would look like a correct 0 or empty text.
TEST(LayerCommands, LayerSetsTheirChildrenAndDeletion) {
  LayerScript s(
      "  layer path=\"s/\" z=2 width=8 height=8\n"
      "  layer path=\"s/a\" image=\"red.bmp\" z=1 tag1=4\n"
      "  layer path=\"s/b\" image=\"red.bmp\" z=2 tag1=4 tag2=1\n"
      "  layer path=\"s/c\" image=\"red.bmp\" z=3\n"
      "  layer_info path=\"s/\" child_count=1 out=count\n"
      "  layer_info path=\"s/\" child_name=1 position=1 out=top\n"
      "  layer_info path=\"s/\" find_child=1 tag1=4 out=found\n"
      "  layer_info path=\"s/\" find_child=1 tag1=4 tag2=5 out=found2\n"
      "  layer_info path=\"s/\" find_child=1 out=no_tag\n"
      "  layer_info path=\"s/\" child_kind=1 position=9 out=kind\n"
      "  layer path=\"s/\" width=16\n"
      "  layer_info path=\"s/\" width=1 out=w\n"
      "  layer_delete path=\"s/\"\n"
      "  layer_info path=\"s/\" exists=1 out=gone\n"
      "  layer_info path=\"s/a\" mask=1 out=name\n",
      "global int count = 0\nglobal text top = \"\"\nglobal int found = 0\n"
      "global int found2 = 0\nglobal int no_tag = 0\nglobal int kind = 7\nglobal int w = 0\n"
      "global int gone = 5\nglobal text name = \"x\"\n");
  ScriptRun& r = s.run;
  EXPECT_EQ(r.error(), 0);
  EXPECT_EQ(r.integer("count"), 3);
  EXPECT_EQ(r.text("top"), "c") << "positions count from the top of the drawing order";
  EXPECT_EQ(r.integer("found"), 2);
  // Both tags have to match: the child with tag2 has 1 there, not 5. No match answers 0, while a
  // search without any tag answers -1.
  EXPECT_EQ(r.integer("found2"), 0);
  EXPECT_EQ(r.integer("no_tag"), -1);
  EXPECT_EQ(r.integer("kind"), 0);
  // An existing set takes a new width alone, although creating one needs both sizes.
  EXPECT_EQ(r.integer("w"), 16);
  EXPECT_EQ(r.integer("gone"), 0) << "a missing layer answers 0";
  EXPECT_EQ(r.text("name"), "") << "and the empty text into a text variable";
  EXPECT_FALSE(s.node("W0/s/a"));
}

// A mask copy writes the blue byte of each mask pixel into the alpha byte of the same pixel in the
// target, so both pictures must have one size. In the second script the empty image is 1x1 against
// 4x3, and the run stops before the third command can set x to 5.
TEST(LayerCommands, MaskCopyNeedsTheSameSize) {
  LayerScript same(
      "  layer path=\"m\" image=\"red.bmp\" z=1\n"
      "  layer path=\"a\" image=\"red.bmp\" z=2 mask_copy=\"m\" mask=\"m\" mask_progress=90\n");
  EXPECT_EQ(same.run.error(), 0);
  LayerNode* a = same.node("W0/a");
  ASSERT_TRUE(a && a->record);
  EXPECT_EQ(a->record->source.data()[3], 0) << "the blue byte of red is 0";
  EXPECT_EQ(a->record->source.row(1)[4 + 3], 0xff) << "the blue pixel's blue byte";
  EXPECT_EQ(a->record->has_alpha, 1);
  EXPECT_EQ(a->record->mask_name, "m");
  EXPECT_EQ(a->record->mask_progress, 90);

  LayerScript other(
      "  layer path=\"m\" image=\"\" z=1\n"
      "  layer path=\"a\" image=\"red.bmp\" z=2 mask_copy=\"m\"\n"
      "  layer path=\"a\" x=5\n");
  EXPECT_TRUE(other.run.stopped());
  EXPECT_EQ(other.node("W0/a")->record->x, 0) << "the command ended at the mask copy";
}

TEST(LayerCommands, UnchangedValuesMarkNothing) {
  ScriptRun r(Sources{{"main.kts",
                       "*SYSTEM_START\n"
                       "  layer path=\"a\" image=\"red.bmp\" z=1 x=3 opacity=100\n"
                       "  wait frames=1\n"
                       "  layer path=\"a\" x=3 opacity=100 visible=1\n"
                       "  wait frames=1\n"
                       "  layer path=\"a\" x=4\n"
                       "  wait frames=100\n"}});
  r.game.dir.write("red.bmp", small_bmp());
  r.frame();
  // Creating the layer in the first frame marks a change as well, so the flag is cleared before
  // the frame under test.
  r.engine->layers.layers_changed = false;
  r.frame();
  EXPECT_FALSE(r.engine->layers.layers_changed);
  r.frame();
  EXPECT_TRUE(r.engine->layers.layers_changed);
  EXPECT_EQ(r.error(), 0);
}

}  // namespace
}  // namespace kestro
