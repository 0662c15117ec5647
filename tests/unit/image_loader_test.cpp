#include <gtest/gtest.h>

#include <cstring>

#include "codecs/image_loader.h"
#include "graphics/layer_record.h"
#include "shell/engine.h"
#include "tests/support/image_files.h"
#include "tests/support/test_game.h"

namespace kestro {

TEST(ImageLoader, LoadsThroughTheDecodeThreadAndSurvivesABadFile) {
  test::TestGame game;
  game.config.image_extension_priority = {1, 2, 3, 4, 5, 6, 0, 0};
  game.write_all();
  const auto pattern = test::test_pattern(4, 3, true);
  game.dir.write("pic.png", test::png_file(4, 3, pattern, test::PngColour::rgba));
  game.dir.write("bad.png", sdk::Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
  EngineOptions o;
  o.game_dir = game.dir.path();
  platform::HeadlessOptions h;
  h.quiet_boxes = true;
  Engine engine(std::move(o), platform::make_headless_platform(h));
  ASSERT_TRUE(engine.acquire_instance());
  ASSERT_TRUE(engine.startup());
  ASSERT_TRUE(engine.images.running());

  graphics::LayerRecord record;
  ASSERT_EQ(engine.images.load_image(record, "pic", "layer", 7), 0);
  ASSERT_EQ(record.pixels, &record.source);
  EXPECT_EQ(record.width, 4);
  EXPECT_EQ(record.base_height, 3);
  EXPECT_EQ(record.display_stamp, 7);
  // Straight BGRA as decoded, transparent pixels normalised to grey.
  for (int i = 0; i < 12; ++i) {
    uint32_t got, want;
    std::memcpy(&got, record.source.data() + i * 4, 4);
    std::memcpy(&want, pattern.data() + i * 4, 4);
    if ((want >> 24) == 0) want = kTransparentPixel;
    EXPECT_EQ(got, want) << i;
  }

  // A missing picture is one transparent grey pixel, without an error.
  EXPECT_EQ(engine.images.load_image(record, "nothing", "layer", 8), 0);
  EXPECT_EQ(record.width, 1);
  uint32_t px;
  std::memcpy(&px, record.source.data(), 4);
  EXPECT_EQ(px, kTransparentPixel);

  // A damaged file fails that load only; the decode thread keeps working.
  EXPECT_EQ(engine.images.load_image(record, "bad", "layer", 9), -1);
  engine.state.stop.store(0);
  EXPECT_EQ(engine.images.load_image(record, "pic", "layer", 10), 0);
  EXPECT_EQ(record.width, 4);
  engine.shutdown();
}

}  // namespace kestro
