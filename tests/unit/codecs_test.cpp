#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/errors.h"
#include "base/sjis.h"
#include "codecs/image_decoder.h"
#include "codecs/kcg_format.h"
#include "codecs/part_workers.h"
#include "platform/platform.h"
#include "shell/engine.h"
#include "shell/engine_decode_context.h"
#include "tests/support/image_files.h"
#include "tests/support/test_game.h"
#include "tools/sdk/kcg_writer.h"
#include "tools/sdk/ktbin_writer.h"

namespace kestro {
namespace {

using test::Bytes;

// Decodes with an engine-like context and records every report and message box.
class Decode : public ::testing::Test {
 protected:
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  std::vector<int> numbers;
  std::vector<std::string> boxes;  // UTF-8
  std::vector<std::string> notices;
  DecodeContext context;
  DecodedImage image;

  void SetUp() override {
    errors.set_display([](const std::string&, const std::string&, const ErrorLocation&) {});
    errors.set_log_sink([this](int number, const std::string&, const ErrorLocation&) {
      numbers.push_back(number);
    });
    // Texts that show their arguments, as a game's catalogue would.
    ASSERT_EQ(errors.load_catalogue(sdk::write_error_catalogue(
                  {{100030, "kind %s %s"}, {100091, "size %s"}, {100220, "psd %s"}})),
              0);
    context.errors = &errors;
    context.message_box = [this](std::string_view t) { boxes.push_back(sjis_to_utf8(t)); };
    context.notice = [this](std::string_view t) { notices.push_back(sjis_to_utf8(t)); };
  }
  int decode(const Bytes& bytes, uint8_t kind) {
    numbers.clear();
    boxes.clear();
    return decode_image(bytes, kind, "pic", image, context);
  }
  int last_error() const { return numbers.empty() ? 0 : numbers.back(); }
  // Every pixel as a word, top row first.
  std::vector<uint32_t> words() const {
    std::vector<uint32_t> w;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) w.push_back(image.pixel(x, y));
    return w;
  }
};

// The pixels a decode must give for a BGRA source: fully transparent ones become grey.
std::vector<uint32_t> expected_words(const std::vector<uint8_t>& bgra) {
  std::vector<uint32_t> w(bgra.size() / 4);
  for (size_t i = 0; i < w.size(); ++i) {
    w[i] = load_le32(bgra.data() + i * 4);
    if ((w[i] >> 24) == 0) w[i] = kTransparentPixel;
  }
  return w;
}

// --- BMP -----------------------------------------------------------------------------------

TEST_F(Decode, BmpDepths) {
  const std::vector<uint32_t> pal = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
  struct Case {
    int bits;
    int width;
    std::vector<uint32_t> values;
    std::vector<uint32_t> want;  // two rows
    bool alpha;
  } cases[] = {
      {1, 9, {0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, {}, false},
      {4, 3, {3, 2, 1, 0, 1, 2}, {}, false},
      {8, 3, {3, 3, 0, 1, 2, 3}, {}, false},
      // Width 3: each stored row carries 3 fill bytes after its 9 pixel bytes.
      {24, 3, {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x000000}, {}, false},
      // 32 bits keep their alpha; alpha 0 with any colour becomes the grey transparent word.
      {32, 3, {0x80112233, 0xFF445566, 0x00778899, 0x00000000, 0x01020304, 0xFFFFFFFF}, {}, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.bits);
    test::BmpPicture s{c.width, 2, c.bits, 0, c.bits <= 8 ? pal : std::vector<uint32_t>{},
                       c.values};
    ASSERT_EQ(decode(test::bmp_file(s), kKindBmp), 0);
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, 2);
    EXPECT_EQ(image.has_alpha, c.alpha);
    std::vector<uint32_t> want;
    for (uint32_t v : c.values) {
      uint32_t p = c.bits <= 8 ? (0xFF000000u | pal[v]) : c.bits == 24 ? (0xFF000000u | v) : v;
      if ((p >> 24) == 0) p = kTransparentPixel;
      want.push_back(p);
    }
    EXPECT_EQ(words(), want);
  }
}

TEST_F(Decode, BmpRefusals) {
  auto bmp = [](int w, int h, int bits = 24, uint32_t compression = 0) {
    return test::bmp_file({w, h, bits, compression, {}, {}});
  };
  Bytes not_bm = bmp(1, 1);
  not_bm[0] = 'X';
  Bytes low_offset = bmp(1, 1);
  store_le32(low_offset.data() + 10, 10);
  struct Case {
    const char* what;
    Bytes file;
    int error;
  } cases[] = {
      {"no BM", not_bm, 100070},
      {"empty file", {}, 100070},
      {"only the signature", {'B', 'M'}, 100080},
      {"pixel offset 10", low_offset, 100080},
      {"compressed 4 bits", bmp(2, 2, 4, 2), 100090},
      {"compressed 8 bits", bmp(2, 2, 8, 1), 100090},
      {"width 8193", bmp(8193, 1), 100091},
      {"height 8193", bmp(1, 8193), 100091},
      {"top-down", bmp(2, -2), 100092},
      {"width 0", bmp(0, 2), 100091},
      {"height 0", bmp(2, 0), 100091},
      {"negative width", bmp(-5, 2), 100091},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(decode(c.file, kKindBmp), 0);
    EXPECT_EQ(numbers, std::vector<int>{c.error});
  }
  EXPECT_EQ(errors.last_text(), "size pic");  // 100091 names the file
}

TEST_F(Decode, BmpLimitsAndDamage) {
  // 8192 pixels is the largest side; a 24-bit row of width 8192 needs no padding.
  ASSERT_EQ(decode(test::bmp_file({8192, 1, 24, 0, {}, {0x123456}}), kKindBmp), 0);
  EXPECT_EQ(image.width, 8192);
  ASSERT_EQ(decode(test::bmp_file({1, 8192, 8, 0, {0xFFFFFF}, {}}), kKindBmp), 0);
  EXPECT_EQ(image.height, 8192);

  // A truncated file keeps the rows that it holds (the bottom ones) and leaves the rest unset.
  Bytes full = test::bmp_file({2, 3, 24, 0, {}, {1, 2, 3, 4, 5, 6}});
  // Bytes missing inside a row read as 0.
  Bytes cut(full.begin(), full.end() - 8 - 5);  // the top row and 5 bytes of the middle one
  ASSERT_EQ(decode(cut, kKindBmp), 0);
  EXPECT_EQ(words(), (std::vector<uint32_t>{kTransparentPixel, kTransparentPixel, 0xFF000003,
                                            0xFF000000, 0xFF000005, 0xFF000006}));
  // A palette count far beyond 256 and indices past the stored colours read no stray memory.
  Bytes big_palette = test::bmp_file({2, 1, 8, 0, {0xFF0000}, {0, 200}});
  store_le32(big_palette.data() + 46, 0xFFFFFFFF);
  ASSERT_EQ(decode(big_palette, kKindBmp), 0);
  EXPECT_EQ(words()[1], 0xFF000000u);
  // Every prefix of a file decodes or fails cleanly.
  for (size_t n = 0; n < full.size(); ++n) decode(Bytes(full.begin(), full.begin() + long(n)), 1);
}

// --- GIF -----------------------------------------------------------------------------------

test::GifPicture two_frame_gif() {
  test::GifPicture s;
  s.width = 4;
  s.height = 3;
  s.palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  s.loop_count = 5;
  test::GifImage a;
  a.left = 1;
  a.top = 1;
  a.width = 2;
  a.height = 2;
  a.indices = {0, 1, 2, 3};
  a.control = true;
  a.transparency = true;
  a.transparent_index = 3;
  a.delay = 7;
  a.disposal = 2;
  test::GifImage b;
  b.width = 3;
  b.height = 9;
  b.interlaced = true;
  for (int i = 0; i < 27; ++i) b.indices.push_back(uint8_t(i % 4));
  b.local_palette = {0x010203, 0x040506};
  s.images = {a, b};
  return s;
}

TEST_F(Decode, GifFramesAndFirstImage) {
  ASSERT_EQ(decode(test::gif_file(two_frame_gif()), kKindGif), 0);
  ASSERT_EQ(image.width, 4);
  ASSERT_EQ(image.height, 3);
  EXPECT_TRUE(image.has_alpha);
  // The first frame covers part of the screen; the rest stays transparent (then grey).
  const uint32_t T = kTransparentPixel;
  EXPECT_EQ(words(), (std::vector<uint32_t>{T, T, T, T,                    //
                                            T, 0xFFFF0000, 0xFF00FF00, T,  //
                                            T, 0xFF0000FF, T, T}));
  ASSERT_EQ(image.frames.size(), 2u);
  const GifFrame& a = image.frames[0];
  EXPECT_EQ((std::vector<int>{a.left, a.top, a.width, a.height, a.disposal, a.transparency, a.delay,
                              a.transparent_index, a.loop_count}),
            (std::vector<int>{1, 1, 2, 2, 2, 1, 7, 3, 5}));
  EXPECT_EQ(a.indices, (std::vector<uint8_t>{0, 1, 2, 3}));
  const GifFrame& b = image.frames[1];
  std::vector<uint8_t> want;
  for (int i = 0; i < 27; ++i) want.push_back(uint8_t(i % 4));
  EXPECT_EQ(b.indices, want);  // de-interlaced
  EXPECT_EQ(b.palette[3], 4);  // the local table replaces the global one for this frame
  EXPECT_EQ(b.palette[6], 0);
}

TEST_F(Decode, GifLzwRoundTrip) {
  // Long runs and noise drive the dictionary to its 4096 entries and through a clear code.
  test::GifPicture s;
  s.width = 300;
  s.height = 200;
  for (int i = 0; i < 256; ++i) s.palette.push_back(uint32_t(i * 0x010101));
  test::GifImage im;
  im.width = 300;
  im.height = 200;
  uint32_t seed = 1;
  for (int i = 0; i < 300 * 200; ++i) {
    seed = seed * 1103515245 + 12345;
    im.indices.push_back(i % 1000 < 500 ? uint8_t(i / 1000) : uint8_t(seed >> 24));
  }
  s.images = {im};
  ASSERT_EQ(decode(test::gif_file(s), kKindGif), 0);
  ASSERT_EQ(image.frames.size(), 1u);
  EXPECT_EQ(image.frames[0].indices, im.indices);
  EXPECT_EQ(image.frames[0].loop_count, 1);  // no looping extension
  EXPECT_FALSE(image.has_alpha);
  EXPECT_EQ(image.pixel(299, 199), 0xFF000000u | im.indices.back() * 0x010101u);
}

TEST_F(Decode, GifDamageAndLimits) {
  // A frame that lies outside its screen is kept in the list and drawn clipped.
  test::GifPicture out = two_frame_gif();
  out.images[0].left = 3;
  out.images[0].top = 60000;
  out.images[1].left = 65000;
  ASSERT_EQ(decode(test::gif_file(out), kKindGif), 0);
  EXPECT_EQ(image.frames.size(), 2u);
  for (uint32_t w : words()) EXPECT_EQ(w, kTransparentPixel);
  out.images[0].top = 2;
  ASSERT_EQ(decode(test::gif_file(out), kKindGif), 0);
  EXPECT_EQ(image.pixel(3, 2), 0xFFFF0000u);

  // A file that ends after a whole block reads as if its trailer followed.
  test::GifPicture no_trailer = two_frame_gif();
  no_trailer.trailer = false;
  EXPECT_EQ(decode(test::gif_file(no_trailer), kKindGif), 0);

  // An unknown block byte ends the decode; nothing reported it, so the file is named as
  // unreadable.
  Bytes bad = test::gif_file(two_frame_gif());
  bad.back() = 0x55;
  EXPECT_EQ(decode(bad, kKindGif), -1);
  EXPECT_EQ(numbers, std::vector<int>{104010});

  test::GifPicture big;
  big.width = 8193;
  EXPECT_EQ(decode(test::gif_file(big), kKindGif), -1);
  EXPECT_EQ(numbers, std::vector<int>{100091});
  big.width = 0;
  EXPECT_EQ(decode(test::gif_file(big), kKindGif), -1);
  EXPECT_EQ(numbers, std::vector<int>{100091});
  big.width = 8192;
  big.height = 8192;
  EXPECT_EQ(decode(test::gif_file(big), kKindGif), 0);
  EXPECT_EQ(image.pixel(8191, 8191), kTransparentPixel);

  // The frame list holds 8192 frames; later images are read past.
  test::GifPicture many;
  many.palette = {0, 0xFFFFFF};
  test::GifImage dot;
  dot.indices = {1};
  many.images.resize(8200, dot);
  ASSERT_EQ(decode(test::gif_file(many), kKindGif), 0);
  EXPECT_EQ(image.frames.size(), 8192u);
  EXPECT_EQ(image.pixel(0, 0), 0xFFFFFFFFu);

  // Damaged code streams and every prefix of a file decode or fail without harm.
  const Bytes good = test::gif_file(two_frame_gif());
  for (size_t n = 0; n < good.size(); ++n) decode(Bytes(good.begin(), good.begin() + long(n)), 4);
  for (size_t i = 13; i < good.size(); ++i) {
    Bytes flipped = good;
    flipped[i] ^= 0xA5;
    decode(flipped, kKindGif);
  }
  Bytes lzw_size_13 = good;
  ASSERT_EQ(lzw_size_13[62], 2);  // the first image's minimum code size
  lzw_size_13[62] = 13;
  ASSERT_EQ(decode(lzw_size_13, kKindGif), 0);
  EXPECT_EQ(image.frames[0].indices, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(Decode, GifFrameListStaysWithinItsBudget) {
  // Frames of the given sizes on a 3 x 3 screen, each with the indices 1, 2, 3, ... (cut to its
  // area), under a budget of 20 index bytes.
  auto gif = [](std::vector<std::pair<int, int>> sizes) {
    test::GifPicture s;
    s.width = s.height = 3;
    s.palette = {0, 0xFF0000, 0x00FF00, 0x0000FF};
    for (auto [w, h] : sizes) {
      test::GifImage im;
      im.width = w;
      im.height = h;
      for (int i = 0; i < w * h; ++i) im.indices.push_back(uint8_t(1 + i % 3));
      s.images.push_back(im);
    }
    return test::gif_file(s);
  };
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> sizes;
    std::vector<int> kept_widths;
    int dropped_from;  // the frame named by the notice; 0: none
  } cases[] = {
      {"all fit", {{4, 4}, {2, 2}}, {4, 2}, 0},
      // Once a frame does not fit, the smaller ones behind it are not kept either: the list is
      // the animation's start, never one with a gap.
      {"prefix", {{4, 4}, {5, 4}, {1, 1}}, {4}, 2},
      // A first image larger than the whole budget is not kept, but it is still the picture.
      {"first too large", {{7, 3}, {1, 1}}, {}, 1},
  };
  context.gif_frame_budget = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    notices.clear();
    ASSERT_EQ(decode(gif(c.sizes), kKindGif), 0);
    std::vector<int> widths;
    for (const GifFrame& f : image.frames) {
      widths.push_back(f.width);
      EXPECT_EQ(f.indices.size(), size_t(f.width) * size_t(f.height));
    }
    EXPECT_EQ(widths, c.kept_widths);
    // The first image is drawn whatever was kept: indices 1, 2, 3 are red, green, blue.
    EXPECT_EQ(image.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(1, 0), 0xFF00FF00u);
    EXPECT_EQ(image.pixel(2, 0), 0xFF0000FFu);
    if (c.dropped_from) {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_NE(notices[0].find("[pic] の " + std::to_string(c.dropped_from) + " 枚目"),
                std::string::npos)
          << notices[0];
    } else {
      EXPECT_TRUE(notices.empty());
    }
  }
  EXPECT_EQ(image.pixel(0, 1), 0xFF00FF00u);  // the 7-wide first image, its second row

  // A layer that held large frames keeps no more than its new frames need.
  context.gif_frame_budget = kGifFrameBudget;
  ASSERT_EQ(decode(gif({{100, 100}}), kKindGif), 0);
  ASSERT_EQ(decode(gif({{2, 2}}), kKindGif), 0);
  EXPECT_EQ(image.frames[0].indices.capacity(), 4u);
}

TEST(DecodeInEngine, GifFramesKeepWithinTheEngineBudget) {
  // Under a kilobyte that describes 60 frames of 4096 x 4096: a gigabyte of frame indices, all
  // of them kept before the engine's decodes had a bounded budget.
  test::GifPicture greedy;
  greedy.width = greedy.height = 4096;
  greedy.palette = {0, 0xFFFFFF};
  for (int i = 0; i < 60; ++i) {
    test::GifImage im;
    im.width = im.height = 4096;
    im.indices = {1};  // a one-pixel code stream; the rest of the frame stays index 0
    greedy.images.push_back(im);
  }
  const Bytes file = test::gif_file(greedy);
  ASSERT_LT(file.size(), 1000u);
  test::TestGame game;
  EngineOptions o;
  o.game_dir = game.dir.path();
  platform::HeadlessOptions h;
  h.quiet_boxes = true;
  Engine engine(std::move(o), platform::make_headless_platform(h));
  DecodedImage image;
  ASSERT_EQ(decode_image(file, kKindGif, "greedy.gif", image, engine_decode_context(engine)), 0);
  size_t kept = 0;
  for (const GifFrame& f : image.frames) kept += f.indices.capacity();
  EXPECT_LE(kept, kGifFrameBudget);
  EXPECT_EQ(image.frames.size(), kGifFrameBudget / (4096 * 4096));
  EXPECT_EQ(image.pixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(engine.state.stop.load(), 0);  // no error: the player sees the same picture
}

// --- PNG, JPEG, WebP -------------------------------------------------------------------------

TEST_F(Decode, PngColourTypes) {
  const auto src = test::test_pattern(13, 7, true);
  ASSERT_EQ(decode(test::png_file(13, 7, src, test::PngColour::rgba), kKindPng), 0);
  EXPECT_TRUE(image.has_alpha);
  EXPECT_EQ(words(), expected_words(src));

  ASSERT_EQ(decode(test::png_file(13, 7, src, test::PngColour::rgb), kKindPng), 0);
  EXPECT_FALSE(image.has_alpha);  // the opaque flag
  EXPECT_EQ(image.pixel(2, 3), 0xFF000000u | (load_le32(&src[(3 * 13 + 2) * 4]) & 0xFFFFFF));

  ASSERT_EQ(decode(test::png_file(13, 7, src, test::PngColour::grey), kKindPng), 0);
  const uint8_t g = src[(3 * 13 + 2) * 4 + 1];
  EXPECT_EQ(image.pixel(2, 3), 0xFF000000u | g * 0x010101u);

  // A palette with a transparent entry has no alpha channel but is not opaque.
  ASSERT_EQ(decode(test::png_file(13, 7, src, test::PngColour::palette), kKindPng), 0);
  EXPECT_TRUE(image.has_alpha);
  EXPECT_EQ(image.pixel(0, 0), kTransparentPixel);  // green 0: colour 0
  EXPECT_EQ(image.pixel(0, 6), 0xFFC8D2DCu);        // green 255: colour 1
}

TEST_F(Decode, PngRefusals) {
  const auto src = test::test_pattern(4, 4, false);
  const Bytes good = test::png_file(4, 4, src, test::PngColour::rgba);
  auto with_size = [&](uint32_t w, uint32_t h) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) {
      b[16 + size_t(i)] = uint8_t(w >> (24 - 8 * i));
      b[20 + size_t(i)] = uint8_t(h >> (24 - 8 * i));
    }
    return b;
  };
  struct Case {
    const char* what;
    Bytes file;
    int error;
  } cases[] = {
      {"not a PNG", Bytes(40, 'x'), 100200},
      {"width 8193", with_size(8193, 4), 100091},
      {"height 8193", with_size(4, 8193), 100091},
      {"width 0", with_size(0, 4), 100091},
      {"header only", Bytes(good.begin(), good.begin() + 40), 100200},
      {"cut in its data", Bytes(good.begin(), good.end() - 20), 100200},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(decode(c.file, kKindPng), 0);
    EXPECT_EQ(numbers, std::vector<int>{c.error});
  }
  ASSERT_EQ(decode(with_size(8192, 4), kKindPng), 101);  // accepted size, then damaged data
}

TEST_F(Decode, JpegColourAndGrey) {
  std::vector<uint8_t> flat(16 * 8 * 4);
  for (size_t i = 0; i < flat.size(); i += 4) {
    flat[i] = 40;
    flat[i + 1] = 120;
    flat[i + 2] = 200;
    flat[i + 3] = 255;
  }
  auto near = [](uint32_t p, uint32_t want) {
    for (int k = 0; k < 32; k += 8)
      if (std::abs(int((p >> k) & 255) - int((want >> k) & 255)) > 3) return false;
    return true;
  };
  for (bool progressive : {false, true}) {
    ASSERT_EQ(decode(test::jpeg_file(16, 8, flat, 3, 95, progressive), kKindJpeg), 0);
    EXPECT_FALSE(image.has_alpha);
    EXPECT_EQ(image.width, 16);
    EXPECT_TRUE(near(image.pixel(15, 7), 0xFFC87828)) << std::hex << image.pixel(15, 7);
  }
  ASSERT_EQ(decode(test::jpeg_file(16, 8, flat, 1), kKindJpeg), 0);
  EXPECT_TRUE(near(image.pixel(3, 3), 0xFF787878)) << std::hex << image.pixel(3, 3);
  // Four components are read as grey, one byte of the row per pixel, as they always were:
  // the first pixels take the bytes 40, 120, 200, 255 of the first CMYK pixel.
  ASSERT_EQ(decode(test::jpeg_file(16, 8, flat, 4), kKindJpeg), 0);
  EXPECT_TRUE(near(image.pixel(1, 0), 0xFF787878)) << std::hex << image.pixel(1, 0);
  EXPECT_TRUE(near(image.pixel(2, 0), 0xFFC8C8C8)) << std::hex << image.pixel(2, 0);
}

TEST_F(Decode, JpegRefusalsAndDamage) {
  const auto src = test::test_pattern(24, 16, false);
  const Bytes good = test::jpeg_file(24, 16, src, 3);
  // The frame header (SOF0) holds the height and then the width, big-endian.
  Bytes big = good;
  size_t sof = 2;
  while (!(big[sof] == 0xFF && big[sof + 1] == 0xC0)) ++sof;
  big[sof + 7] = 0x20;  // width 0x2001 = 8193
  big[sof + 8] = 0x01;
  EXPECT_EQ(decode(big, kKindJpeg), -3);
  EXPECT_EQ(numbers, std::vector<int>{100091});

  EXPECT_EQ(decode(Bytes(100, 0x42), kKindJpeg), -2);
  EXPECT_EQ(numbers, std::vector<int>{104010});
  EXPECT_EQ(decode({}, kKindJpeg), -2);

  // A cut file decodes what it holds (the library ends it with an end marker).
  EXPECT_EQ(decode(Bytes(good.begin(), good.begin() + long(good.size() * 2 / 3)), kKindJpeg), 0);
  for (size_t n = 0; n < good.size(); n += 7)
    decode(Bytes(good.begin(), good.begin() + long(n)), 3);
}

TEST_F(Decode, Webp) {
  const auto src = test::test_pattern(9, 5, true);
  const Bytes good = test::webp_file(9, 5, src);
  ASSERT_EQ(decode(good, kKindWebp), 0);
  EXPECT_TRUE(image.has_alpha);
  EXPECT_EQ(words(), expected_words(src));

  Bytes bad_magic = good;
  bad_magic[8] = 'X';
  EXPECT_EQ(decode(bad_magic, kKindWebp), -1);
  EXPECT_EQ(boxes, std::vector<std::string>{"File Check Error."});
  // The box names no file: the log gets a line that does, and the run ends on it (a failing
  // run), without a second thing shown.
  EXPECT_EQ(numbers, std::vector<int>{104010});
  EXPECT_EQ(sjis_to_utf8(errors.last_text()), "[pic]ファイルを\n読み込めませんでした。");
  EXPECT_EQ(stop.load(), 1);
  EXPECT_TRUE(errors.stopped_by_error());
  EXPECT_FALSE(errors.latched());

  EXPECT_EQ(decode(Bytes(good.begin(), good.end() - 10), kKindWebp), -1);
  EXPECT_EQ(numbers, std::vector<int>{104010});

  context.webp_available = false;
  EXPECT_EQ(decode(good, kKindWebp), -1);
  EXPECT_EQ(boxes, std::vector<std::string>{"WebP の読込に対応していません。"});
  EXPECT_EQ(numbers, std::vector<int>{104010});
}

// --- .kcg ----------------------------------------------------------------------------------

Bytes kcg_of(const std::vector<uint8_t>& bgra, int w, int h, int32_t method, int split = -1) {
  sdk::KcgOptions o;
  o.method = method;
  o.split_row = split;
  Bytes out;
  std::string error;
  EXPECT_TRUE(sdk::write_kcg(bgra.data(), w, h, o, &out, &error)) << error;
  return out;
}

TEST_F(Decode, KcgRoundTripOnePathAndTwo) {
  ThreadPartWorkers workers(2);
  const auto src = test::test_pattern(31, 17, true);
  for (PartWorkers* w : {static_cast<PartWorkers*>(nullptr), static_cast<PartWorkers*>(&workers)}) {
    context.workers = w;
    for (int32_t method : {kcg::kRaw, kcg::kZlib, kcg::kSnappy, kcg::kWebp})
      for (int split : {-1, 0, 1, 17}) {
        SCOPED_TRACE(testing::Message() << "method " << method << " split " << split
                                        << (w ? " two workers" : " one thread"));
        ASSERT_EQ(decode(kcg_of(src, 31, 17, method, split), kKindKcg), 0);
        EXPECT_TRUE(image.has_alpha);
        EXPECT_EQ(words(), expected_words(src));
        EXPECT_TRUE(boxes.empty());
      }
  }
  // One row: part 2 is empty.
  ASSERT_EQ(decode(kcg_of(src, 31, 1, kcg::kWebp), kKindKcg), 0);
}

TEST_F(Decode, KcgHeaderChecks) {
  const auto src = test::test_pattern(8, 4, false);
  Bytes wrong_magic = kcg_of(src, 8, 4, kcg::kZlib);
  wrong_magic[0] = 'X';
  ASSERT_EQ(decode(wrong_magic, kKindKcg), 0);  // shown, then decoded all the same
  EXPECT_EQ(boxes, std::vector<std::string>{"File Check Error."});
  EXPECT_EQ(words(), expected_words(src));
  // The log names the file; the run goes on.
  EXPECT_EQ(numbers, std::vector<int>{100093});
  EXPECT_NE(sjis_to_utf8(errors.last_text()).find("[pic]"), std::string::npos);
  EXPECT_EQ(stop.load(), 0);

  for (auto [w, h] : {std::pair{8193, 1}, {1, 8193}, {0, 4}, {4, 0}, {-1, 4}}) {
    Bytes f = kcg_of(src, 8, 4, kcg::kRaw);
    store_le32(f.data() + 4, uint32_t(w));
    store_le32(f.data() + 8, uint32_t(h));
    EXPECT_EQ(decode(f, kKindKcg), -1);
    EXPECT_EQ(numbers, std::vector<int>{100091});
  }
  Bytes unknown_method = kcg_of(src, 8, 4, kcg::kRaw);
  store_le32(unknown_method.data() + 16, 9);
  EXPECT_EQ(decode(unknown_method, kKindKcg), 0);
  EXPECT_EQ(image.pixel(0, 0), kTransparentPixel);  // pixels left unset
  EXPECT_EQ(decode(Bytes(10, 0), kKindKcg), -1);    // a stub: wrong magic, then size 0
}

// Parts whose sizes lie: every decode stays inside its buffer (the sanitizer build checks) and
// compressed parts that cannot be decoded give the part's message.
TEST_F(Decode, KcgPartsThatLie) {
  ThreadPartWorkers workers(2);
  const auto src = test::test_pattern(16, 8, false);
  // The expected message on one thread and with two workers (null: a clean decode). They
  // differ where part 2 starts: behind what part 1 produced, or at part 1's stated size.
  struct Case {
    const char* what;
    int32_t method;
    int field;  // header offset to change
    uint32_t value;
    const char* one_thread;
    const char* two_workers;
  } cases[] = {
      // Part 1 takes the whole rest of the file; part 2 then finds nothing.
      {"zlib part 1 stored size past the file", kcg::kZlib, 36, 0x7FFFFFFF,
       "Uncompress Status Error 2.", "Uncompress Status Error 2."},
      {"zlib part 2 stored size past the file", kcg::kZlib, 52, 0x7FFFFFFF, nullptr, nullptr},
      {"zlib part 1 stored size too short", kcg::kZlib, 36, 10, "Uncompress Status Error 1.",
       "Uncompress Status Error 1."},
      {"zlib part 1 output larger than the picture", kcg::kZlib, 32, 0x7FFFFFFF, nullptr,
       "Uncompress Status Error 2."},
      {"zlib part 1 output too small", kcg::kZlib, 32, 16, "Uncompress Status Error 1.",
       "Uncompress Status Error 1."},
      {"zlib part 2 output too small", kcg::kZlib, 48, 4, "Uncompress Status Error 2.",
       "Uncompress Status Error 2."},
      {"zlib part 2 output past the picture", kcg::kZlib, 48, 0xFFFFFFFF, nullptr, nullptr},
      {"snappy part 1 stored size too short", kcg::kSnappy, 36, 3, "Uncompress Status Error 1.",
       "Uncompress Status Error 1."},
      {"snappy part 2 output too small", kcg::kSnappy, 48, 8, "Uncompress Status Error 1.",
       "Uncompress Status Error 1."},
      {"snappy part 2 output past the picture", kcg::kSnappy, 48, 0xFFFFFFF0, nullptr, nullptr},
      {"raw part sizes past the file", kcg::kRaw, 36, 0xFFFFFFFF, nullptr, nullptr},
      {"raw part 2 output past the picture", kcg::kRaw, 48, 0xFFFFFFFF, nullptr, nullptr},
      {"webp part 1 output too small", kcg::kWebp, 32, 64, nullptr, nullptr},
      {"webp part 2 stored size past the file", kcg::kWebp, 52, 0x7FFFFFFF, nullptr, nullptr},
  };
  for (PartWorkers* w : {static_cast<PartWorkers*>(nullptr), static_cast<PartWorkers*>(&workers)}) {
    context.workers = w;
    for (auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (w ? " (two workers)" : " (one thread)"));
      Bytes f = kcg_of(src, 16, 8, c.method);
      store_le32(f.data() + c.field, c.value);
      const int r = decode(f, kKindKcg);
      const char* box = w ? c.two_workers : c.one_thread;
      if (box) {
        EXPECT_EQ(r, -1);
        EXPECT_EQ(boxes, std::vector<std::string>{box});
        EXPECT_EQ(numbers, std::vector<int>{104010});  // the line that names the file
      } else {
        EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
      }
    }
  }
  // Truncated files of every method, on both paths.
  for (PartWorkers* w : {static_cast<PartWorkers*>(nullptr), static_cast<PartWorkers*>(&workers)}) {
    context.workers = w;
    for (int32_t method : {kcg::kRaw, kcg::kZlib, kcg::kSnappy, kcg::kWebp}) {
      const Bytes f = kcg_of(src, 16, 8, method);
      for (size_t n = 0; n < f.size(); n += 5) decode(Bytes(f.begin(), f.begin() + long(n)), 8);
    }
  }
}

// --- the other kinds and the allocation rules ---------------------------------------------

TEST_F(Decode, OtherKinds) {
  EXPECT_EQ(decode(Bytes(64, 0), kKindPsd), -1);
  EXPECT_EQ(numbers, std::vector<int>{100220});
  EXPECT_EQ(errors.last_text(), "psd pic");

  context.command_name = "lsp";
  EXPECT_EQ(decode(Bytes(64, 0), 5), -1);  // a WAV file
  EXPECT_EQ(numbers, std::vector<int>{100030});
  EXPECT_EQ(errors.last_text(), "kind lsp pic");

  // E-mote models wait for their plug-in: a 2x2 placeholder, no message.
  EXPECT_EQ(decode(Bytes(64, 0), kKindEmote), 0);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 2);
  EXPECT_TRUE(numbers.empty() && boxes.empty());
  context.emote_loader = [](std::span<const uint8_t>) { return -1; };
  EXPECT_EQ(decode(Bytes(64, 0), kKindEmote), -1);
  EXPECT_EQ(boxes, std::vector<std::string>{"E-mote 読込に失敗しました. = pic"});
  EXPECT_EQ(numbers, std::vector<int>{104010});
}

TEST_F(Decode, AllocationRules) {
  DecodedImage img;
  EXPECT_FALSE(allocate_image(img, 8193, 2, "pic", context));
  EXPECT_EQ(boxes, std::vector<std::string>{"ＣＧサイズが大きすぎます。X=8193, Y=2"});
  EXPECT_EQ(numbers, std::vector<int>{100010});
  ASSERT_TRUE(allocate_image(img, 3, 2, "pic", context));
  EXPECT_EQ(img.pixels.size(), 3u * 4 * 3 + 4);  // one spare row and four spare bytes
  // A buffer that a reload reuses comes back zero-filled.
  img.pixels.assign(img.pixels.size(), 0xEE);
  ASSERT_TRUE(allocate_image(img, 2, 2, "pic", context));
  for (uint8_t b : img.pixels) EXPECT_EQ(b, 0);

  set_missing_image(img);
  EXPECT_EQ((std::vector<int>{img.width, img.height, img.has_alpha}), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(img.pixel(0, 0), kTransparentPixel);

  // Alpha 0 with any colour becomes the grey word; any other alpha keeps its pixel. Eleven
  // pixels cover the four-at-a-time steps and the tail.
  std::vector<uint8_t> px, want;
  for (int i = 0; i < 11; ++i) {
    const uint8_t alpha = i % 3 == 0 ? 0 : uint8_t(i * 20);
    const uint8_t p[4] = {uint8_t(i), uint8_t(i * 7), 0xFF, alpha};
    px.insert(px.end(), p, p + 4);
    const uint8_t grey[4] = {0x80, 0x80, 0x80, 0};
    want.insert(want.end(), alpha ? p : grey, alpha ? p + 4 : grey + 4);
  }
  normalize_transparent(px.data(), 11);
  EXPECT_EQ(px, want);
}

TEST(DecodeInEngine, ReportsThroughTheEngine) {
  test::TestGame game;
  EngineOptions o;
  o.game_dir = game.dir.path();
  platform::HeadlessOptions h;
  h.quiet_boxes = true;
  Engine engine(std::move(o), platform::make_headless_platform(h));
  DecodeContext context = engine_decode_context(engine);
  DecodedImage image;
  EXPECT_EQ(decode_image(Bytes(64, 0), kKindPsd, "a.psd", image, context), -1);
  EXPECT_EQ(engine.errors.last_number(), 100220);
  EXPECT_EQ(engine.state.stop.load(), 1);  // decode errors end the run
  Bytes kcg(kcg::kHeaderSize + 4, 0);
  store_le32(kcg.data() + 4, 1);
  store_le32(kcg.data() + 8, 1);
  EXPECT_EQ(decode_image(kcg, kKindKcg, "a.kcg", image, context), 0);  // after its message box
}

// --- the SDK verb ------------------------------------------------------------------------------

TEST(KcgVerb, WritesWhatTheDecoderReads) {
  test::TempDir dir;
  const auto src = test::test_pattern(40, 30, true);
  dir.write("in.png", test::png_file(40, 30, src, test::PngColour::rgba));
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors(stop);
  DecodeContext context;
  context.errors = &errors;
  for (const char* method : {"raw", "zlib", "snappy", "webp"}) {
    SCOPED_TRACE(method);
    auto r = test::run_program({KESTRO_SDK_BIN, "kcg", dir.file("in.png"), "-o",
                                dir.file("out.kcg"), "--method", method, "--split", "7"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string bytes;
    ASSERT_TRUE(sdk::read_file(dir.file("out.kcg"), &bytes));
    DecodedImage image;
    ASSERT_EQ(decode_image(Bytes(bytes.begin(), bytes.end()), kKindKcg, "out", image, context), 0);
    EXPECT_EQ(load_le32(reinterpret_cast<const uint8_t*>(bytes.data()) + 32), 40u * 4 * 7);
    std::vector<uint32_t> got;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) got.push_back(image.pixel(x, y));
    EXPECT_EQ(got, expected_words(src));
  }
  EXPECT_EQ(test::run_program({KESTRO_SDK_BIN, "kcg", "--help"}).status, 0);
  EXPECT_EQ(test::run_program({KESTRO_SDK_BIN, "kcg", dir.file("in.png")}).status, 2);
  EXPECT_EQ(test::run_program({KESTRO_SDK_BIN, "kcg", dir.file("in.png"), "-o", dir.file("x.kcg"),
                               "--method", "lzma"})
                .status,
            2);
  dir.write("bad.png", Bytes(50, 'x'));
  auto bad =
      test::run_program({KESTRO_SDK_BIN, "kcg", dir.file("bad.png"), "-o", dir.file("x.kcg")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("damaged PNG"), std::string::npos) << bad.err;
  EXPECT_EQ(
      test::run_program({KESTRO_SDK_BIN, "kcg", dir.file("none.png"), "-o", dir.file("x.kcg")})
          .status,
      1);
}

}  // namespace
}  // namespace kestro
