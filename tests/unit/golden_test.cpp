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

// Runs the example game headless for `frames` frames (with the timed input of `input`, when
// given) and compares the captured frames with the stored pictures PREFIX-NNN.png.
void expect_golden_frames(const std::string& prefix, int frames, const std::string& input,
                          std::initializer_list<int> checked) {
  test::TempDir out;
  std::vector<std::string> argv = {
      KESTRO_BIN,        "--headless", "--frames",        std::to_string(frames),
      "--capture-every", "8",          out.file("frames")};
  if (!input.empty()) {
    out.write_text("input.txt", input);
    argv.insert(argv.end(), {"--input", out.file("input.txt")});
  }
  argv.push_back(test::copy_example_game(out));
  const auto r = test::run_program(argv);
  ASSERT_EQ(r.status, 0) << r.err;
  const bool update = test::updating_goldens();
  for (int frame : checked) {
    char name[48];
    std::snprintf(name, sizeof name, "%s-%03d.png", prefix.c_str(), frame);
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

// The day fading in, the character stepping in, the transition half-way, night, and the way
// back. A click at frame 2 skips the opening movie, so the scene's frames are those of the
// scene alone.
TEST(Golden, ExampleSceneFramesEqualTheStoredPictures) {
  expect_golden_frames("scene", 240, "2 mouse down left\n3 mouse up left\n",
                       {16, 48, 112, 176, 240});
}

// Without the click the opening movie covers the scene's start, frame by frame on the clock.
TEST(Golden, ExampleOpeningMovieFramesEqualTheStoredPictures) {
  expect_golden_frames("opening", 64, "", {8, 64});
}

}  // namespace
}  // namespace kestro
