/*
 * Writes small files shaped like executables to a temporary folder and checks what detect_packaged
 * makes of their tails. The trailer gives the position of a marker block, and the block gives the
 * start of the pack data and the screen saver word, so the cases break one link of that chain at a
 * time.
 */
#include <gtest/gtest.h>

#include "shell/packaged.h"
#include "tests/support/test_game.h"

namespace kestro {

TEST(Packaged, TrailerDetection) {
  test::TempDir dir;
  const std::string image(1000, 'E');
  auto make = [&](const std::string& name, const std::string& bytes) {
    dir.write(name, sdk::Bytes(bytes.begin(), bytes.end()));
    return detect_packaged(dir.file(name));
  };
  // A plain runtime: no trailer.
  auto plain = make("plain", image);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->packaged);

  // Image, marker block, pack data, trailer.
  const std::string data = "PACKDATA";
  // The marker block fills the 16 bytes after the 1000-byte image, so data starts at 1016.
  auto packaged =
      make("game", image + packaged_marker_block(1016, 0) + data + packaged_trailer(1000));
  ASSERT_TRUE(packaged);
  EXPECT_TRUE(packaged->packaged);
  EXPECT_EQ(packaged->data_start, 1016);
  EXPECT_EQ(packaged->screen_saver_word, 0);

  auto saver = make(
      "saver", image + packaged_marker_block(1020, 4) + "PICT" + data + packaged_trailer(1000));
  ASSERT_TRUE(saver);
  EXPECT_EQ(saver->screen_saver_word, 4);

  // The resource values 0 ("FS") and 4, a missing marker, a length past the file.
  EXPECT_FALSE(make("empty", image + packaged_trailer(0)));
  auto four = make("four", image + packaged_trailer(4));
  ASSERT_TRUE(four);
  EXPECT_FALSE(four->packaged);
  auto no_marker = make("nomarker", image + std::string(16, 'x') + packaged_trailer(1000));
  ASSERT_TRUE(no_marker);
  EXPECT_FALSE(no_marker->packaged);
  auto past = make("past", image + packaged_trailer(5000));
  ASSERT_TRUE(past);
  EXPECT_FALSE(past->packaged);
  // The marker is found here, but its data start lies past the file: a false result, not a plain
  // runtime.
  EXPECT_FALSE(make("badstart", image + packaged_marker_block(999999, 0) + packaged_trailer(1000)));
}

}  // namespace kestro
