/*
 * Exercises layer path normalisation, the layer tree, its pixel buffers, the stored record form
 * and the compositor. The fixture builds root trees with a 16 x 8 W0, and the tests hang layers
 * below it by path. Most compositor tests write record fields directly, mark the affected area,
 * run a frame and read pixels back from W0's own buffer, which serves as the canvas. Expected
 * pixels are worked out by hand, except in the worker test, which draws them with the scalar row
 * kernels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/errors.h"
#include "graphics/layer_path.h"
#include "graphics/layer_tree.h"

namespace kestro::graphics {
namespace {

TEST(LayerPath, Normalisation) {
  struct Case {
    const char* name;
    const char* dir;
    // The expected return value: 1 when the name ends in "/", which is then dropped from the full
    // path, otherwise 0. "a/./b/../c/" under W0 loses ".", then "b" to "..", then the last slash,
    // giving "W0/a/c" and 1.
    int kind;
    const char* full;
  } cases[] = {
      {"bg", "W0", 0, "W0/bg"},
      {"bg", "", 0, "bg"},
      {"a/b/", "W0", 1, "W0/a/b"},
      {"x/../y", "W0", 0, "W0/y"},
      {"./y", "W0", 0, "W0/y"},
      {"a/./b/../c/", "W0", 1, "W0/a/c"},
      {"../../../z", "W0", 0, "z"},  // never above the start
      {":/W1/bg", "W0", 0, "W1/bg"},
      {":W1/set/", "W0", 1, "W1/set"},
      {"/bg.3", "W0/menu", 0, "W0/menu/bg.3"},  // a leading "/" does not make it absolute
      {"a//b", "W0", 0, "W0/a//b"},
      {"", "W0", 0, "W0/"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(normalize_layer_path(out, c.name, c.dir, false, nullptr), c.kind) << c.name;
    EXPECT_EQ(out, c.full) << c.name;
  }
  EXPECT_EQ(numbered_layer_name("bg", 3), "bg.3");
}

TEST(LayerPath, SpaceInAComponentIsError100242) {
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors(stop);
  std::string out;
  EXPECT_EQ(normalize_layer_path(out, "a b/c", "W0", false, &errors), -1);
  EXPECT_EQ(errors.last_number(), 100242);
  // The fourth argument decides whether a space is accepted: the name that gave -1 with false now
  // passes with the folder put in front.
  EXPECT_EQ(normalize_layer_path(out, "a b/c", "W0", true, &errors), 0);
  EXPECT_EQ(out, "W0/a b/c");
  // A name without ".", "/" or ":" is taken as it is.
  EXPECT_EQ(normalize_layer_path(out, "a b", "W0", false, &errors), 0);
}

class Layers : public ::testing::Test {
 protected:
  // The order of these three matters: members are built from top to bottom, and the reporter is
  // built on the flag and the tree on the reporter.
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  LayerTree tree{errors};

  // A fatal failure here keeps the test body from running, so the tests can use W0 without
  // checking it.
  void SetUp() override { ASSERT_EQ(tree.create_root_trees(16, 8), 0); }

  // A layer under W0 (or another set) filled with one colour.
  LayerNode* layer(const std::string& path, int w, int h, uint32_t colour, int64_t z = 0) {
    // The node needs its record before pixels can be allocated into it, and the fill writes into
    // those pixels. The parent set has to exist already, because create_node returns null for a
    // missing one.
    LayerNode* n = tree.create_node(tree.root(), path, 0, z);
    tree.create_record(n);
    tree.allocate_layer_pixels(n, w, h);
    fill(n, colour);
    return n;
  }
  void fill(LayerNode* n, uint32_t colour) {
    PixelBuffer& p = n->record->source;
    // Treats the image as width x height pixels of four bytes with no gap between rows.
    for (int i = 0; i < p.width() * p.height(); ++i) std::memcpy(p.data() + i * 4, &colour, 4);
  }
  // Copies the four bytes out instead of casting the pointer. On a little-endian machine the
  // lowest byte of the value is blue, then green, red and the fourth byte, so 0xff0000ff is blue.
  static uint32_t at(const PixelBuffer& p, int x, int y) {
    uint32_t v;
    std::memcpy(&v, p.row(y) + x * 4, 4);
    return v;
  }
  LayerNode* w0() { return tree.window_sets[0]; }
  const PixelBuffer& canvas() { return w0()->record->source; }
  int frame(bool nested = false) {
    // The counter moves before compositing because display copies are stamped with its value.
    // end_frame comes last and leaves W0 without a valid update rectangle, so a later change must
    // be marked again to be drawn.
    tree.frame_counter++;
    const int r = tree.composite(w0(), 0, nested, 0, nullptr, 0, 0);
    tree.end_frame();
    return r;
  }
};

TEST_F(Layers, LookupByKindAndIndex) {
  LayerNode* a = layer("W0/a", 1, 1, 0);
  // A plain layer and a set may share one path; the kind tells them apart. Kind 0 finds the layer,
  // kind 1 the set, and kind 2 accepts either.
  LayerRecord* set = tree.create_layer_set("W0/a", 4, 4, 0);
  ASSERT_TRUE(set);
  EXPECT_EQ(tree.find_node(tree.root(), "W0/a", 0), a);
  LayerNode* s = tree.find_node(tree.root(), "W0/a", 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->record, set);
  EXPECT_TRUE(tree.find_node(tree.root(), "W0/a", 2));
  EXPECT_FALSE(tree.find_node(tree.root(), "W0/b", 2));
  EXPECT_FALSE(tree.find_node(tree.root(), "W0/x/a", 2));
  // Many children: every one is still found through the hashed index, after deletions too.
  for (int i = 0; i < 5000; ++i) layer("W0/a/n" + std::to_string(i), 1, 1, 0, i % 7);
  // The children went under the set "W0/a", not under the plain layer of the same name.
  EXPECT_EQ(s->child_count, 5000);
  // Deletes the even numbers, so exactly the odd ones must still be found and the index must
  // shrink from 5000 to 2500 entries.
  for (int i = 0; i < 5000; i += 2)
    tree.delete_node(tree.find_node(tree.root(), "W0/a/n" + std::to_string(i), 0));
  for (int i = 0; i < 5000; ++i)
    EXPECT_EQ(tree.find_node(tree.root(), "W0/a/n" + std::to_string(i), 0) != nullptr, i % 2 == 1)
        << i;
  EXPECT_EQ(s->indexed_count(), 2500);
}

TEST_F(Layers, CreationErrorsAndWidthLimit) {
  // A missing parent set is not created on the way: the call returns null and reports 100230.
  EXPECT_FALSE(tree.create_node(tree.root(), "W0/missing/x", 0, 0));
  EXPECT_EQ(errors.last_number(), 100230);
  std::string boxed;
  tree.message_box = [&](const std::string& t) { boxed = t; };
  LayerNode* n = tree.create_node(tree.root(), "W0/wide", 0, 0);
  tree.create_record(n);
  // 8192 is the widest layer allowed. One pixel more returns -1, reports the size through the
  // message box and leaves the buffer empty, and the same node can still be allocated afterwards.
  EXPECT_EQ(tree.allocate_layer_pixels(n, 8193, 1), -1);
  EXPECT_EQ(errors.last_number(), 100010);
  EXPECT_NE(boxed.find("X=8193, Y=1"), std::string::npos);
  EXPECT_FALSE(n->record->source);
  EXPECT_EQ(tree.allocate_layer_pixels(n, 8192, 1), 0);
  // The size covers one row more than the image plus four bytes: for 3 x 2 that is 12 bytes x 3
  // rows + 4 = 40.
  EXPECT_EQ(PixelBuffer::allocation_size(3, 2), 3u * 4 * 3 + 4);
}

TEST(PixelBuffer, ReshapeKeepsALargerAllocationAndClearsItsSpareRow) {
  PixelBuffer p;
  ASSERT_EQ(p.allocate(5, 4), PixelBuffer::Result::ok);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p.data()) % 64, 0u);
  // Fills the whole allocation, spare row included, so that bytes cleared later can be told from
  // bytes left alone.
  std::memset(p.data(), 0xff, PixelBuffer::allocation_size(5, 4));
  const uint8_t* before = p.data();
  ASSERT_EQ(p.reshape(5, 2, true, false), PixelBuffer::Result::ok);
  EXPECT_EQ(p.data(), before) << "the larger allocation is kept";
  EXPECT_EQ(p.row(1)[0], 0xff) << "without zero fill the image bytes stay";
  // The 5 x 2 image takes 40 bytes and its nominal allocation is 5 x 4 x 3 + 4 = 64, so bytes 40
  // to 63 must have been cleared although they held image rows of the 5 x 4 picture.
  const size_t image = 5 * 4 * 2;
  for (size_t i = image; i < PixelBuffer::allocation_size(5, 2); ++i)
    ASSERT_EQ(p.data()[i], 0) << "spare byte " << i - image;
  ASSERT_EQ(p.reshape(5, 3, false, true), PixelBuffer::Result::ok);
  // Byte 19 is the last one of a 5-pixel row, so zero fill reached the end of the third row.
  EXPECT_EQ(p.row(2)[19], 0);
}

// Siblings are listed by rising z-order, and equals keep the order in which they arrived. c is
// made last but has z 1, so it leads the two layers at z 5.
TEST_F(Layers, ZOrderKeepsCreationOrderAmongEquals) {
  LayerNode* a = layer("W0/a", 1, 1, 0, 5);
  LayerNode* b = layer("W0/b", 1, 1, 0, 5);
  LayerNode* c = layer("W0/c", 1, 1, 0, 1);
  auto order = [&] {
    std::string s;
    for (LayerNode* n = w0()->first(); n; n = n->after()) s += n->name;
    return s;
  };
  EXPECT_EQ(order(), "cab");
  tree.set_z_order(c, 5);  // after every sibling with a lower or equal z-order
  EXPECT_EQ(order(), "abc");
  tree.set_z_order(b, 0);
  EXPECT_EQ(order(), "bac");
  tree.swap_nodes(a, c);  // names and z-orders change places; lookups follow the names
  // The variables still point to the same nodes, but the node in c now answers to "W0/a". The
  // listing stays "bac", so the nodes have also traded places among their siblings.
  EXPECT_EQ(tree.find_node(tree.root(), "W0/a", 0), c);
  EXPECT_EQ(tree.find_node(tree.root(), "W0/c", 0), a);
  EXPECT_EQ(order(), "bac");
  EXPECT_EQ(w0()->indexed_count(), 3);  // no stale entries under the old names
  // This node is named "c" since the swap, so it is "W0/c" that disappears.
  tree.delete_node(a);
  EXPECT_EQ(tree.find_node(tree.root(), "W0/c", 0), nullptr);
  EXPECT_EQ(w0()->indexed_count(), 2);
}

TEST_F(Layers, SharedRecordsLiveUntilTheLastNode) {
  LayerNode* a = layer("W0/a", 2, 2, 0x11223344);
  LayerNode* b = tree.create_node(tree.root(), "W0/b", 0, 0);
  // Both nodes now point to one record, so deleting the first only lowers the count from 2 to 1
  // and the pixels stay readable through the second.
  tree.share_record(b, a->record);
  EXPECT_EQ(a->record->reference_count, 2);
  tree.delete_node(a);
  EXPECT_EQ(b->record->reference_count, 1);
  EXPECT_EQ(at(b->record->source, 1, 1), 0x11223344u);
  // Deleting a set takes its children along.
  tree.create_layer_set("W0/s", 4, 4, 0);
  layer("W0/s/x", 1, 1, 0);
  tree.delete_tree(tree.find_node(tree.root(), "W0/s", 1));
  EXPECT_FALSE(tree.find_node(tree.root(), "W0/s/x", 0));
  // Deleting the window's set makes the window forget it.
  tree.delete_tree(w0());
  EXPECT_EQ(tree.window_sets[0], nullptr);
}

TEST(LayerRecordStore, FieldsAtTheirOffsets) {
  LayerRecord r;
  r.x = -5;
  r.width = 640;
  r.height = 480;
  r.opacity = 200;
  r.blend_mode = 7;
  r.mask_name = "m";
  r.scale_y = 12345;
  r.rotation_angles[2] = 1.5f;
  r.cross_fade_level = 99;
  const auto b = store_layer_record(r);
  // Fatal on purpose: the reads below index fixed offsets and must not run on a shorter block.
  ASSERT_EQ(b.size(), 1680u);
  auto i64 = [&](size_t o) {
    int64_t v;
    std::memcpy(&v, &b[o], 8);
    return v;
  };
  auto i16 = [&](size_t o) {
    int16_t v;
    std::memcpy(&v, &b[o], 2);
    return v;
  };
  EXPECT_EQ(i64(88), 1);  // reference count
  EXPECT_EQ(i64(112), -5);
  EXPECT_EQ(i16(162), 200);
  EXPECT_EQ(i16(164), 256);
  EXPECT_EQ(b[169], 7);
  EXPECT_EQ(b[160], 1);
  EXPECT_EQ(b[171], 1);
  // The test never sets this value, so it shows the default of a new record, next to the 12345
  // stored for scale_y.
  EXPECT_EQ(i64(552), 10000);
  EXPECT_EQ(i64(560), 12345);
  float angle;
  std::memcpy(&angle, &b[616], 4);
  EXPECT_EQ(angle, 1.5f);
  EXPECT_EQ(i16(636), 99);
  EXPECT_EQ(b[84] | b[85] | b[86] | b[87], 0);  // references carry nothing
  int32_t w = 0, h = 0;
  EXPECT_TRUE(read_stored_layer_size(b, w, h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // A block too short to hold the size is refused rather than read past its end.
  EXPECT_FALSE(read_stored_layer_size(std::span(b.data(), 100), w, h));
}

TEST_F(Layers, UpdateRectangles) {
  LayerNode* a = layer("W0/a", 4, 2, 0);
  frame();
  Rect outside{100, 100, 120, 130};
  // A rectangle wholly outside W0 is refused: the caller's rectangle is overwritten with an empty
  // marker and W0 gets no update area.
  EXPECT_FALSE(tree.merge_rect(w0(), outside));
  EXPECT_EQ(outside.x0, -999999999);
  EXPECT_FALSE(w0()->record->update_valid);
  a->record->x = 14;
  a->record->y = 7;
  tree.mark_whole(a);  // clipped to W0's 16 x 8
  EXPECT_TRUE(w0()->record->update_valid);
  // Both corners are inclusive. The 4 x 2 layer at (14, 7) spans x 14 to 17 and y 7 to 8, and W0
  // ends at (15, 7).
  EXPECT_EQ(w0()->record->update_rect, (Rect{14, 7, 15, 7}));
  Rect more{0, 0, 1, 1};
  tree.merge_rect(w0(), more);
  EXPECT_EQ(w0()->record->update_rect, (Rect{0, 0, 15, 7}));
  // The two accepted merges are counted, the refused one is not.
  EXPECT_EQ(w0()->record->merge_counter, 2);
  // Pending values apply at the tree update and mark the layer.
  frame();
  // A pending value is taken over when its flag is set; the tree update then clears the flag and
  // marks the layer's area on W0.
  a->record->pending_opacity = 128;
  a->record->pending_opacity_flag = 1;
  tree.update_tree();
  EXPECT_EQ(a->record->opacity, 128);
  EXPECT_FALSE(a->record->pending_opacity_flag);
  EXPECT_EQ(w0()->record->update_rect, (Rect{14, 7, 15, 7}));
}

TEST_F(Layers, OcclusionAtOpacity256AndNotAt255) {
  LayerNode* below = layer("W0/below", 16, 8, 0xff0000ff, 0);
  LayerNode* top = layer("W0/top", 16, 8, 0x8000ff00, 1);
  frame();
  EXPECT_EQ(at(canvas(), 3, 3), 0x8000ff00u);  // plain mode 0 copies all four bytes
  // At 255 nothing is hidden: the canvas is cleared and both layers drawn.
  top->record->opacity = 255;
  tree.mark_whole(top);
  frame();
  const uint32_t mixed = at(canvas(), 3, 3);
  // -65025 >> 8 rounds down to -255, so blue ends at 0 and not at 1. Green rises from 0 by 255 *
  // 255 >> 8 = 254, the 0xfe expected next.
  EXPECT_EQ(mixed & 0xff, 0u + ((0xff * 1) >> 8));  // blue: 255 + ((0 - 255) * 255 >> 8)
  EXPECT_EQ((mixed >> 8) & 0xff, 0xfeu);
  (void)below;
}

// A set at x 4 holds a 2 x 2 layer at x 1, so the layer lands on canvas columns 5 and 6. Flat mode
// ignores that the set is hidden, while nested mode draws the set first and leaves it out as a
// whole.
TEST_F(Layers, FlatAndNestedTreatHiddenSetsDifferently) {
  tree.create_layer_set("W0/group", 8, 8, 0);
  LayerNode* g = tree.find_node(tree.root(), "W0/group", 1);
  g->record->x = 4;
  LayerNode* in = layer("W0/group/in", 2, 2, 0xff123456);
  in->record->x = 1;
  g->record->visible = 0;
  tree.mark_own(g);
  ASSERT_EQ(frame(false), 0);  // flat: the hidden set still shows its children, at its offset
  EXPECT_EQ(at(canvas(), 5, 0), 0xff123456u);
  EXPECT_EQ(at(canvas(), 4, 0), 0u);
  // In flat mode marking W0 covers the children of the hidden set too.
  tree.mark_own(w0());
  EXPECT_TRUE(w0()->record->update_valid);
  EXPECT_EQ(w0()->record->update_rect, (Rect{5, 0, 6, 1}));
  // Drops the marks without drawing, so the nested frame starts from the marks made next.
  tree.end_frame();
  tree.mark_own(g);
  tree.mark_whole(in);
  ASSERT_EQ(frame(true), 0);  // nested: the hidden set hides its children
  EXPECT_EQ(at(canvas(), 5, 0), 0u);
  g->record->visible = 1;
  tree.mark_own(g);
  ASSERT_EQ(frame(true), 0);
  EXPECT_EQ(at(canvas(), 5, 0), 0xff123456u);
  // In nested mode the set has a picture of its own, where the layer sits at its own offset (1, 0)
  // without the set's 4.
  EXPECT_EQ(at(g->record->source, 1, 0), 0xff123456u);
}

TEST_F(Layers, NestedSetsTwoDeep) {
  tree.create_layer_set("W0/a", 8, 8, 0);
  tree.create_layer_set("W0/a/b", 4, 4, 0);
  LayerNode* a = tree.find_node(tree.root(), "W0/a", 1);
  LayerNode* b = tree.find_node(tree.root(), "W0/a/b", 1);
  a->record->x = 2;
  b->record->y = 1;
  // Offsets add up along the path: x is 2 + 0 + 3 = 5 and y is 0 + 1 + 0 = 1 on the canvas, but
  // only (3, 0) inside the inner set.
  LayerNode* leaf = layer("W0/a/b/leaf", 1, 1, 0xff00ff00u);
  leaf->record->x = 3;
  for (bool nested : {true, false}) {
    // Marked on each turn because the previous frame used up its update area.
    tree.mark_own(w0());
    ASSERT_EQ(frame(nested), 0);
    EXPECT_EQ(at(canvas(), 5, 1), 0xff00ff00u) << nested;
    EXPECT_EQ(at(canvas(), 4, 1), 0u);
  }
  EXPECT_EQ(at(b->record->source, 3, 0), 0xff00ff00u);  // nested mode drew the sets' canvases
}

TEST_F(Layers, MasksToneAndErrors) {
  LayerNode* a = layer("W0/a", 2, 1, 0xff0000ffu);
  LayerNode* m = layer("W0/m", 2, 1, 0);
  // A hidden layer still works as a mask while its own pixels stay off the canvas.
  m->record->visible = 0;
  uint32_t mask_px[2] = {0xff0000ffu, 0xff000000u};  // blue byte 255 shows, 0 hides
  std::memcpy(m->record->source.data(), mask_px, 8);
  a->record->mask_name = "m";
  a->record->mask_progress = 128;
  a->record->mask_sharpness = 256;
  frame();
  EXPECT_EQ(at(canvas(), 0, 0) & 0xffffff, 0x0000ffu);
  EXPECT_EQ(at(canvas(), 1, 0) & 0xffffff, 0u);
  // A mask of another size is error 100310.
  tree.allocate_layer_pixels(m, 3, 1);
  tree.mark_whole(a);
  EXPECT_EQ(frame(), -1);
  EXPECT_EQ(errors.last_number(), 100310);
  // Tone: the display copy is made once per frame stamp and dropped again at neutral.
  a->record->mask_name.clear();
  a->record->colour_tone = 0x808000;  // blue to black
  tree.mark_whole(a);
  ASSERT_EQ(frame(), 0);
  EXPECT_EQ(at(canvas(), 0, 0), 0xff000000u);
  // The pixels pointer selects what is drawn: the toned copy here, and the untouched source again
  // once the tone is back at 0x808080.
  EXPECT_EQ(a->record->pixels, &a->record->display);
  EXPECT_EQ(a->record->display_stamp, int64_t(tree.frame_counter));
  a->record->colour_tone = 0x808080;
  tree.mark_whole(a);
  ASSERT_EQ(frame(), 0);
  EXPECT_EQ(a->record->pixels, &a->record->source);
  EXPECT_EQ(at(canvas(), 0, 0), 0xff0000ffu);
}

TEST_F(Layers, WorkersGiveTheSameCanvas) {
  ASSERT_EQ(tree.create_root_trees(640, 360), 0);
  LayerNode* a = layer("W0/a", 640, 360, 0);
  for (int i = 0; i < 640 * 360; ++i) {
    // The multiplication wraps in 32 bits and spreads the values over all four bytes, so the blend
    // meets many different inputs.
    const uint32_t v = uint32_t(i) * 2654435761u;
    std::memcpy(a->record->source.data() + i * 4, &v, 4);
  }
  a->record->has_alpha = 1;
  a->record->blend_mode = 5;
  a->record->opacity = 200;
  LayerNode* b = layer("W0/b", 600, 300, 0x80808080u, -1);
  frame();
  std::vector<uint8_t> single(canvas().data(), canvas().data() + 640 * 360 * 4);
  // The same as drawing the layers one after the other with the reference rows.
  std::vector<uint8_t> expect(640 * 360 * 4, 0);
  const RowKernels& ref = row_kernels(KernelLevel::scalar);
  // b is drawn first because its z-order is -1. Its rows are 600 pixels long but the canvas rows
  // are 640, hence the two different byte counts.
  for (int y = 0; y < 300; ++y)
    ref.plain[1](expect.data() + y * 640 * 4, b->record->source.row(y), 256, 600 * 4);
  for (int y = 0; y < 360; ++y)
    ref.alpha[10](expect.data() + y * 640 * 4, a->record->source.row(y), 200, 640 * 4);
  EXPECT_EQ(single, expect);
  PixelWorkers workers;
  workers.start(4);
  tree.workers = &workers;
  tree.kernels = &row_kernels(detect_kernel_level());
  // Layer a covers the whole canvas, so marking it has everything drawn again by the workers;
  // otherwise the comparison could meet pixels left from the first frame.
  tree.mark_own(w0());
  tree.mark_whole(a);
  frame();
  EXPECT_EQ(std::memcmp(single.data(), canvas().data(), single.size()), 0);
  // The workers are local and are destroyed before the fixture's tree, which must not keep a
  // pointer to them.
  tree.workers = nullptr;
}

}  // namespace
}  // namespace kestro::graphics
