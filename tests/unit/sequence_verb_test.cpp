// kestro-sdk sequence: a frame-sequence file from pictures, read back by the engine's reader.
#include <gtest/gtest.h>

#include "codecs/frame_sequence.h"
#include "tests/support/image_files.h"
#include "tests/support/test_game.h"
#include "tools/sdk/ktbin_writer.h"

namespace kestro {
namespace {

// The tool runs as a separate process, so the test judges it by exit status, error text and the
// file it leaves. Reading that file back through the engine's own loader ties the writer's format
// to what the engine accepts.
TEST(SequenceVerb, WritesFramesThatTheSequenceReaderShows) {
  test::TempDir dir;
  // Two pictures of different sizes, one colour each, half transparent.
  auto solid = [](int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
    // The bytes go in blue, green, red, alpha order, which the pixel checks at the end rely on:
    // index 0 is blue, 2 is red, 3 is alpha.
    for (size_t i = 0; i < p.size(); i += 4) p[i] = b, p[i + 1] = g, p[i + 2] = r, p[i + 3] = 128;
    return p;
  };
  dir.write("a.png", test::png_file(16, 8, solid(16, 8, 0, 0, 255), test::PngColour::rgba));
  dir.write("b.png", test::png_file(8, 4, solid(8, 4, 255, 0, 0), test::PngColour::rgba));
  // The -2 begins with a dash, so it also shows that a negative number after --values is taken as
  // a value and not as an option.
  auto r = test::run_program({KESTRO_SDK_BIN, "sequence", dir.file("a.png"), dir.file("b.png"),
                              "-o", dir.file("out.kfs"), "--alpha", "--values", "1", "-2", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string bytes;
  ASSERT_TRUE(sdk::read_file(dir.file("out.kfs"), &bytes));
  auto s = codecs::load_frame_sequence(FileBuffer(bytes.begin(), bytes.end()));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->frame_count, 2);
  EXPECT_EQ(s->alpha_mode, 1);
  EXPECT_EQ((std::array<int32_t, 3>{s->value1, s->value2, s->value3}),
            (std::array<int32_t, 3>{1, -2, 3}));
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  // The decoder reports the frame's size through the callback, and only then is the buffer
  // allocated. Colour must come first: the alpha pass writes into this same buffer and needs the
  // width and height captured here.
  ASSERT_EQ(codecs::decode_frame_colour(s->colour(1),
                                        [&](int w, int h) -> codecs::FrameTarget {
                                          width = w, height = h;
                                          pixels.assign(size_t(w) * size_t(h) * 4, 0);
                                          return {pixels.data(), size_t(w) * 4};
                                        }),
            0);
  ASSERT_EQ(
      codecs::decode_frame_alpha(s->alpha(1), pixels.data(), width, height, size_t(width) * 4), 0);
  // 8 by 4 and blue belong to b.png alone, so index 1 is the second picture, kept at its own size.
  EXPECT_EQ(width, 8);
  EXPECT_EQ(height, 4);
  EXPECT_NEAR(pixels[0], 255, 3);  // blue
  EXPECT_NEAR(pixels[2], 0, 3);
  EXPECT_NEAR(pixels[3], 128, 3);  // its alpha

  EXPECT_EQ(test::run_program({KESTRO_SDK_BIN, "sequence", "--help"}).status, 0);
  // Without -o the command line is incomplete, which gives status 2. Input that cannot be read as
  // a picture gives status 1 and an error text that names the file.
  EXPECT_EQ(test::run_program({KESTRO_SDK_BIN, "sequence", dir.file("a.png")}).status, 2);
  dir.write("bad.png", std::vector<uint8_t>(40, 'x'));
  const auto bad =
      test::run_program({KESTRO_SDK_BIN, "sequence", dir.file("bad.png"), "-o", dir.file("x.kfs")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.png"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace kestro
