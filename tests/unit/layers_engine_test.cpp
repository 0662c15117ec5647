#include <gtest/gtest.h>

#include <cstring>

#include "shell/engine.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

// Start-up makes W0 of the window's size with its pixel workers; each frame composites it into
// the working frame that the window shows.
TEST(LayersInEngine, FramesShowTheLayerTree) {
  test::TestGame game;
  game.config.width = 160;
  game.config.height = 32;
  game.write_all();
  EngineOptions o;
  o.game_dir = game.dir.path();
  o.args = {"kestro", game.dir.path()};
  platform::HeadlessOptions h;
  h.quiet_boxes = true;
  Engine engine(std::move(o), platform::make_headless_platform(h));
  ASSERT_TRUE(engine.acquire_instance());
  ASSERT_TRUE(engine.startup());
  graphics::LayerNode* w0 = engine.layers.window_sets[0];
  ASSERT_TRUE(w0);
  EXPECT_EQ(w0->name, "W0");
  EXPECT_EQ(w0->record->width, engine.frame_width);
  EXPECT_GE(engine.pixel_workers.count(), 1);

  auto& layers = engine.layers;
  graphics::LayerNode* bg = layers.create_node(layers.root(), "W0/bg", 0, 0);
  layers.create_record(bg);
  ASSERT_EQ(layers.allocate_layer_pixels(bg, 8, 4), 0);
  const uint32_t colour = 0xff204060;
  for (int i = 0; i < 32; ++i) std::memcpy(bg->record->source.data() + i * 4, &colour, 4);
  bg->record->x = 10;
  bg->record->y = 3;
  bg->record->pending_opacity = 256;
  bg->record->pending_opacity_flag = 1;  // the frame's tree update marks it
  layers.mark_whole(bg);
  EXPECT_EQ(engine.frame(), 0);
  auto pixel = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, engine.frame_buffer.data() + (size_t(y) * engine.frame_width + x) * 4, 4);
    return v;
  };
  EXPECT_EQ(pixel(10, 3), colour);
  EXPECT_EQ(pixel(17, 6), colour);
  EXPECT_EQ(pixel(9, 3), 0u);
  // Hidden at the next tree update: the old place is redrawn empty.
  bg->record->pending_visible = 0;
  bg->record->pending_visible_flag = 1;
  EXPECT_EQ(engine.frame(), 0);
  EXPECT_EQ(pixel(10, 3), 0u);
  engine.shutdown();
}

}  // namespace
}  // namespace kestro
