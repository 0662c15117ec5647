// The image writers of a layer save: each file read back through our own decoders, the BMP layout,
// and failed saves that leave no file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/decoded_image.h"
#include "codecs/image_decoder.h"
#include "codecs/image_writers.h"
#include "resources/file_request.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// A 5 x 3 picture with distinct colours, one pixel half transparent and one fully transparent.
std::vector<uint32_t> sample() {
  // The largest product, 14 * 0x110917 = 0xee7f42, stays within 24 bits, so the colour never
  // spills into the alpha byte.
  std::vector<uint32_t> px;
  for (uint32_t i = 0; i < 15; ++i) px.push_back(0xff000000 | (i * 0x110917));
  px[4] = 0x80336699;
  // Alpha 0 with a colour that is not the decoder's grey, so the tests can tell whether a path
  // keeps the colour or normalises it.
  px[7] = 0x00102030;
  return px;
}

// Points into px without copying, so the vector must outlive the save. Rows are packed: 5 pixels
// make a stride of 20 bytes.
SavedPicture picture(const std::vector<uint32_t>& px, int w, int h, bool alpha) {
  return {reinterpret_cast<const uint8_t*>(px.data()), w, h, size_t(w) * 4, alpha};
}

std::vector<uint32_t> decoded(const std::string& path, uint8_t kind) {
  DecodedImage image;
  DecodeContext context;
  // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT.
  EXPECT_EQ(decode_image(read_file(path), kind, "saved", image, context), kDecodeOk) << path;
  std::vector<uint32_t> px(size_t(image.width) * size_t(image.height));
  // Copies just width * height pixels, as the decoder's buffer may be longer than the picture. The
  // check keeps memcpy away from an empty vector's pointer.
  if (!px.empty()) std::memcpy(px.data(), image.pixels.data(), px.size() * 4);
  return px;
}

TEST(ImageWriters, RoundTripThroughOurDecoders) {
  test::TempDir dir;
  const std::vector<uint32_t> px = sample();
  std::vector<uint32_t> opaque = px;
  // What a format without alpha must give back: 0x80336699 becomes 0xff336699 and 0x00102030
  // becomes 0xff102030.
  for (uint32_t& p : opaque) p |= 0xff000000;
  std::vector<std::string> boxes;
  const SaveMessageBox box = [&](std::string_view t) { boxes.emplace_back(t); };

  ASSERT_EQ(save_bmp(picture(px, 5, 3, true), dir.file("a.bmp"), box), 0);
  EXPECT_EQ(decoded(dir.file("a.bmp"), kKindBmp), opaque) << "alpha is dropped, colours kept";

  ASSERT_EQ(save_png(picture(px, 5, 3, true), dir.file("a.png"), 9, box), 0);
  std::vector<uint32_t> normalized = px;
  // The decoder replaces a fully transparent pixel with one fixed value; the half transparent
  // pixel 4 has to return unchanged.
  normalized[7] = kTransparentPixel;
  EXPECT_EQ(decoded(dir.file("a.png"), kKindPng), normalized);
  ASSERT_EQ(save_png(picture(px, 5, 3, false), dir.file("b.png"), 0, box), 0);
  EXPECT_EQ(decoded(dir.file("b.png"), kKindPng), opaque) << "no alpha channel without the flag";

  ASSERT_EQ(save_webp(picture(px, 5, 3, true), dir.file("a.webp"), 101, box), 0);
  EXPECT_EQ(decoded(dir.file("a.webp"), kKindWebp), normalized) << "101 is lossless";
  ASSERT_EQ(save_webp(picture(opaque, 5, 3, false), dir.file("b.webp"), 100, box), 0);
  // Only the pixel count is compared here, because this save, unlike the one with 101, is not
  // expected to be exact.
  EXPECT_EQ(decoded(dir.file("b.webp"), kKindWebp).size(), 15u);

  // JPEG is lossy, so the picture is a single colour and each colour channel may be off by 2;
  // alpha is not compared.
  const std::vector<uint32_t> flat(64, 0xff4080c0);
  ASSERT_EQ(save_jpeg(picture(flat, 8, 8, false), dir.file("a.jpg"), 95, box), 0);
  for (uint32_t p : decoded(dir.file("a.jpg"), kKindJpeg))
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(int((p >> (8 * c)) & 0xff), int((0xff4080c0u >> (8 * c)) & 0xff), 2);
  EXPECT_TRUE(boxes.empty());
}

TEST(ImageWriters, BmpLayout) {
  const std::vector<uint32_t> px = {0x00010203, 0xff040506, 0xff070809,
                                    0xff0a0b0c, 0xff0d0e0f, 0xff101112};
  const std::vector<uint8_t> bmp = encode_bmp(picture(px, 3, 2, true));
  // A row of 3 pixels takes 9 bytes and is padded to a multiple of four, 12, so the file has 54 +
  // 2 * 12 = 78 bytes.
  ASSERT_EQ(bmp.size(), 78u) << "54 bytes of headers and two rows of 12 bytes";
  EXPECT_EQ(bmp[0], 'B');
  // The low bytes of the header's little-endian fields: file size, offset of the pixel data, and
  // bits per pixel.
  EXPECT_EQ(bmp[2], 78);
  EXPECT_EQ(bmp[10], 54);
  EXPECT_EQ(bmp[28], 24);
  const std::vector<uint8_t> bottom_row_first = {0x0c, 0x0b, 0x0a, 0x0f, 0x0e, 0x0d,
                                                 0x12, 0x11, 0x10, 0,    0,    0};
  EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 54, bmp.begin() + 66), bottom_row_first);
  // Byte 66 = 54 + 12 starts the top row, stored last, and holds the blue of 0x00010203.
  EXPECT_EQ(bmp[66], 0x03) << "a transparent pixel keeps its colour";
}

TEST(ImageWriters, FailedSavesLeaveNothingUnderTheName) {
  test::TempDir dir;
  const std::vector<uint32_t> px = sample();
  std::vector<std::string> boxes;
  const SaveMessageBox box = [&](std::string_view t) { boxes.emplace_back(t); };
  // The parent folders do not exist, and the writers must report that rather than create them.
  const std::string missing = dir.file("no/such/folder/a.png");
  EXPECT_EQ(save_png(picture(px, 5, 3, true), missing, 6, box), -1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "[SavePNG] File Create Error.\r\n\r\n" + missing);
  EXPECT_EQ(save_bmp(picture(px, 5, 3, true), dir.file("no/a.bmp"), box), -1);
  EXPECT_EQ(boxes.back(), "File Create Error.");
  EXPECT_EQ(save_webp(picture(px, 5, 3, true), dir.file("no/a.webp"), 101, box), -1);
  EXPECT_EQ(save_jpeg(picture(px, 5, 3, true), dir.file("no/a.jpg"), 80, box), -1);

  // A folder that refuses new files keeps the old picture whole.
  std::filesystem::create_directory(dir.file("locked"));
  ASSERT_EQ(save_bmp(picture(px, 5, 3, true), dir.file("locked/a.bmp"), box), 0);
  const std::vector<uint8_t> before = read_file(dir.file("locked/a.bmp"));
  ::chmod(dir.file("locked").c_str(), 0555);
  // The old file itself is still writable, so a save that wrote in place would succeed; the
  // expected -1 shows that a save needs a new entry in the folder. The checks inside are EXPECT,
  // so a failure still reaches the chmod that restores the permissions.
  if (::access(dir.file("locked").c_str(), W_OK) != 0) {  // not when the tests run as root
    // Another size than the first save, 66 bytes against 102, so an overwritten file could not
    // pass for the old one.
    EXPECT_EQ(save_bmp(picture(px, 3, 1, true), dir.file("locked/a.bmp"), box), -1);
    EXPECT_EQ(read_file(dir.file("locked/a.bmp")), before);
    // One entry means no partial or temporary file stays beside the picture.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("locked")), {}), 1);
  }
  ::chmod(dir.file("locked").c_str(), 0755);
}

}  // namespace
}  // namespace kestro
