// End-to-end pictures: headless runs of the example scene whose window-0 frames must equal the
// stored PNGs in tests/golden exactly. KESTRO_UPDATE_GOLDEN=1 stores the current frames instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/image_files.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

using Picture = test::PngPicture;

TEST(Golden, ExampleSceneFramesEqualTheStoredPictures) {
  test::TempDir out;
  const auto r = test::run_program({KESTRO_BIN, "--headless", "--frames", "240", "--capture-every",
                                    "8", out.file("frames"), test::copy_example_game(out)});
  ASSERT_EQ(r.status, 0) << r.err;
  const bool update = test::updating_goldens();
  // The day fading in, the character stepping in, the transition half-way, night, and the way
  // back.
  for (int frame : {16, 48, 112, 176, 240}) {
    char name[32];
    std::snprintf(name, sizeof name, "scene-%03d.png", frame);
    char captured[32];
    std::snprintf(captured, sizeof captured, "frame-%06d.png", frame);
    const std::string golden = std::string(KESTRO_GOLDEN_DIR) + "/" + name;
    if (update) {
      std::filesystem::copy_file(out.file(std::string("frames/") + captured), golden,
                                 std::filesystem::copy_options::overwrite_existing);
      continue;
    }
    Picture actual, expected;
    ASSERT_TRUE(test::read_png_picture(out.file(std::string("frames/") + captured), actual))
        << captured;
    ASSERT_TRUE(test::read_png_picture(golden, expected))
        << golden << " (KESTRO_UPDATE_GOLDEN=1 makes it)";
    const bool same = actual.width == expected.width && actual.height == expected.height &&
                      actual.bgra == expected.bgra;
    EXPECT_TRUE(same) << "frame " << frame << " differs from " << golden << "; see "
                      << test::keep_golden_failure(name, actual, expected);
  }
}

}  // namespace
}  // namespace kestro
