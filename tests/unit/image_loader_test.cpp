#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "graphics/image_loader.h"
#include "graphics/layer_record.h"
#include "shell/engine.h"
#include "tests/support/image_files.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

uint32_t word_at(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A started engine over a game folder of pictures.
struct LoaderGame {
  test::TestGame game;
  std::unique_ptr<Engine> engine;

  explicit LoaderGame(const std::vector<std::pair<std::string, test::Bytes>>& files) {
    game.config.image_extension_priority = {1, 2, 3, 4, 5, 6, 0, 0};
    game.write_all();
    for (const auto& [name, bytes] : files) game.dir.write(name, bytes);
    EngineOptions o;
    o.game_dir = game.dir.path();
    platform::HeadlessOptions h;
    h.quiet_boxes = true;
    engine = std::make_unique<Engine>(std::move(o), platform::make_headless_platform(h));
    EXPECT_TRUE(engine->acquire_instance());
    EXPECT_TRUE(engine->startup());
  }
  ~LoaderGame() { engine->shutdown(); }
  int load(graphics::LayerRecord& record, std::string_view name, int64_t now = 1) {
    return engine->images.load_image(record, name, "layer", now);
  }
  // The same bytes through the decoder alone, for comparison.
  DecodedImage decode_aside(const test::Bytes& bytes, uint8_t kind) {
    DecodedImage image;
    EXPECT_EQ(decode_image(bytes, kind, "aside", image, DecodeContext{}), 0);
    return image;
  }
};

void expect_record_shows(const graphics::LayerRecord& record, const DecodedImage& want) {
  ASSERT_EQ(record.pixels, &record.source);
  ASSERT_EQ(record.width, want.width);
  ASSERT_EQ(record.height, want.height);
  EXPECT_EQ(record.base_width, want.width);
  EXPECT_EQ(record.base_height, want.height);
  ASSERT_EQ(record.source.width(), want.width);
  ASSERT_EQ(record.source.height(), want.height);
  EXPECT_EQ(record.has_alpha, want.has_alpha ? 1 : 0);
  EXPECT_EQ(std::memcmp(record.source.data(), want.data(), size_t(want.width) * want.height * 4),
            0);
  // The spare row stays clear whatever the buffer held before.
  for (int x = 0; x < want.width; ++x)
    EXPECT_EQ(word_at(record.source.row(want.height) + x * 4), 0u) << x;
}

TEST(ImageLoader, LoadsThroughTheDecodeThreadAndSurvivesABadFile) {
  const auto pattern = test::test_pattern(4, 3, true);
  LoaderGame g({{"pic.png", test::png_file(4, 3, pattern, test::PngColour::rgba)},
                {"bad.png", test::Bytes{0x89, 'P', 'N', 'G', 1, 2, 3}}});
  Engine& engine = *g.engine;
  ASSERT_TRUE(engine.images.running());

  graphics::LayerRecord record;
  ASSERT_EQ(g.load(record, "pic", 7), 0);
  ASSERT_EQ(record.pixels, &record.source);
  EXPECT_EQ(record.width, 4);
  EXPECT_EQ(record.base_height, 3);
  EXPECT_EQ(record.display_stamp, 7);
  // Straight BGRA as decoded, transparent pixels normalised to grey.
  for (int i = 0; i < 12; ++i) {
    uint32_t want = word_at(pattern.data() + i * 4);
    if ((want >> 24) == 0) want = kTransparentPixel;
    EXPECT_EQ(word_at(record.source.data() + i * 4), want) << i;
  }

  // A missing picture is one transparent grey pixel, without an error.
  EXPECT_EQ(g.load(record, "nothing", 8), 0);
  EXPECT_EQ(record.width, 1);
  EXPECT_EQ(word_at(record.source.data()), kTransparentPixel);

  // A damaged file fails that load only; the decode thread keeps working.
  EXPECT_EQ(g.load(record, "bad", 9), -1);
  engine.state.stop.store(0);
  EXPECT_EQ(g.load(record, "pic", 10), 0);
  EXPECT_EQ(record.width, 4);
}

TEST(ImageLoader, ReloadsDecodeIntoTheLayersOwnBufferWhenItsSizeAllows) {
  // Pictures of 40x30 (one with transparent pixels, the others opaque) and of 20x10.
  const auto big = test::test_pattern(40, 30, true);
  const auto photo = test::test_pattern(40, 30, false);
  const auto small = test::test_pattern(20, 10, false);
  const test::Bytes big_png = test::png_file(40, 30, big, test::PngColour::rgba);
  const test::Bytes photo_jpg = test::jpeg_file(40, 30, photo, 3);
  const test::Bytes photo_rgb = test::png_file(40, 30, photo, test::PngColour::rgb);
  const test::Bytes small_png = test::png_file(20, 10, small, test::PngColour::rgb);
  const test::Bytes photo_webp = test::webp_file(40, 30, photo);
  LoaderGame g({{"big.png", big_png},
                {"photo.jpg", photo_jpg},
                {"rgb.png", photo_rgb},
                {"photo.webp", photo_webp},
                {"small.png", small_png}});

  graphics::LayerRecord record;
  record.display.allocate(40, 30);
  record.pixels = &record.display;
  ASSERT_EQ(g.load(record, "big"), 0);
  const uint8_t* buffer = record.source.data();
  EXPECT_FALSE(record.display);  // the display copy is freed
  expect_record_shows(record, g.decode_aside(big_png, kKindPng));

  // Same size: every format decodes into the same allocation, and an opaque picture leaves
  // nothing of the transparent one behind.
  struct Reload {
    const char* name;
    const test::Bytes* bytes;
    uint8_t kind;
    bool opaque;  // the transparent-pixel pass is skipped: every alpha must be 255
  };
  for (const Reload& r :
       {Reload{"photo", &photo_jpg, kKindJpeg, true}, Reload{"rgb", &photo_rgb, kKindPng, true},
        Reload{"photo.webp", &photo_webp, kKindWebp, true},
        Reload{"big", &big_png, kKindPng, false}}) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(g.load(record, r.name), 0);
    EXPECT_EQ(record.source.data(), buffer);
    expect_record_shows(record, g.decode_aside(*r.bytes, r.kind));
    if (r.opaque) {
      for (int i = 0; i < 40 * 30; ++i) ASSERT_EQ(record.source.data()[i * 4 + 3], 255) << i;
    }
  }

  // Smaller without the buffer-reuse flag: a buffer of the new size.
  graphics::LayerRecord other;
  ASSERT_EQ(g.load(other, "big"), 0);
  ASSERT_EQ(g.load(other, "small"), 0);
  expect_record_shows(other, g.decode_aside(small_png, kKindPng));

  // Smaller with the flag: the larger buffer is kept, then grows back into place.
  record.buffer_reuse = 1;
  ASSERT_EQ(g.load(record, "small"), 0);
  EXPECT_EQ(record.source.data(), buffer);
  expect_record_shows(record, g.decode_aside(small_png, kKindPng));
  ASSERT_EQ(g.load(record, "photo"), 0);
  EXPECT_EQ(record.source.data(), buffer);
  expect_record_shows(record, g.decode_aside(photo_jpg, kKindJpeg));
}

TEST(ImageLoader, AFailedDecodeIntoAReusedBufferLeavesNoOldPixels) {
  const auto photo = test::test_pattern(16, 16, false);
  const test::Bytes good = test::png_file(16, 16, photo, test::PngColour::rgb);
  // The header is whole, the image data cut short: the decode fails after sizing the buffer.
  const test::Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
  LoaderGame g({{"good.png", good}, {"cut.png", cut}});
  graphics::LayerRecord record;
  ASSERT_EQ(g.load(record, "good"), 0);
  const uint8_t* buffer = record.source.data();
  EXPECT_EQ(g.load(record, "cut", 5), -1);
  EXPECT_NE(g.engine->state.stop.load(), 0);  // error 100200 was reported with stop
  ASSERT_EQ(record.source.data(), buffer);
  EXPECT_EQ(record.width, 16);
  EXPECT_EQ(record.display_stamp, 5);
  for (int i = 0; i < 16 * 16; ++i)
    ASSERT_EQ(word_at(record.source.data() + i * 4), kTransparentPixel) << i;
}

TEST(ImageLoader, GifFramesGoToTheLayersFrameList) {
  auto gif = [](int frames) {
    test::GifPicture p;
    p.width = 4;
    p.height = 2;
    p.palette = {0x000000, 0xff0000, 0x00ff00, 0x0000ff};
    p.loop_count = 0;
    for (int i = 0; i < frames; ++i) {
      test::GifImage im;
      im.left = i;
      im.width = 2;
      im.height = 2;
      im.indices = {uint8_t(i % 4), 1, 2, 3};
      im.control = true;
      im.delay = 10 * (i + 1);
      p.images.push_back(im);
    }
    return test::gif_file(p);
  };
  const auto pattern = test::test_pattern(3, 3, false);
  LoaderGame g({{"three.gif", gif(3)},
                {"one.gif", gif(1)},
                {"pic.png", test::png_file(3, 3, pattern, test::PngColour::rgb)}});
  graphics::LayerRecord record;
  ASSERT_EQ(g.load(record, "three"), 0);
  ASSERT_EQ(record.gif_frames.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const graphics::GifFrame& f = record.gif_frames[size_t(i)];
    EXPECT_EQ(f.left, i);
    EXPECT_EQ(f.delay, 10 * (i + 1));
    EXPECT_EQ(f.loop_count, 0);
    EXPECT_EQ(f.indices, (std::vector<uint8_t>{uint8_t(i % 4), 1, 2, 3}));
  }
  // Only the first frame is drawn: red at (1, 0), the rest of the screen transparent.
  EXPECT_EQ(record.width, 4);
  EXPECT_EQ(word_at(record.source.row(0) + 4), 0xffff0000u);
  EXPECT_EQ(word_at(record.source.row(0) + 8), kTransparentPixel);

  // Another format leaves the list alone; the next GIF replaces it.
  ASSERT_EQ(g.load(record, "pic"), 0);
  EXPECT_EQ(record.gif_frames.size(), 3u);
  ASSERT_EQ(g.load(record, "one"), 0);
  ASSERT_EQ(record.gif_frames.size(), 1u);
  EXPECT_EQ(record.gif_frames[0].delay, 10);
}

TEST(ImageLoader, ACacheHitIsOneCopyIntoTheLayersBuffer) {
  const auto pattern = test::test_pattern(8, 6, true);
  const test::Bytes png = test::png_file(8, 6, pattern, test::PngColour::rgba);
  LoaderGame g({{"cg/pic.png", png}, {"cg/other.png", png}});
  Engine& engine = *g.engine;
  graphics::LayerRecord record;
  ASSERT_EQ(g.load(record, "cg\\other"), 0);
  const uint8_t* buffer = record.source.data();
  record.gif_frames.resize(2);

  engine.files.EnqueuePreload("cg\\pic", 0);
  ASSERT_TRUE(engine.files.cache().wait_until_idle(std::chrono::seconds(10)));
  FileRequest r;
  ASSERT_EQ(engine.files.LocateFile(r, "cg\\pic.png", false), kSourceCacheEntry);

  record.has_alpha = 0;
  ASSERT_EQ(g.load(record, "cg\\pic", 3), 0);
  EXPECT_EQ(record.source.data(), buffer);
  EXPECT_EQ(record.display_stamp, 3);
  EXPECT_EQ(record.gif_frames.size(), 2u);  // the cache copies pixels only
  expect_record_shows(record, g.decode_aside(png, kKindPng));
}

}  // namespace
}  // namespace kestro
