// The example game saves its scene (the cycle count and the day picture) to a memory slot and to
// a save file at its end, takes the picture away and loads it back from each: the window must
// show exactly what it showed when the scene was saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/image_files.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

TEST(ExampleGame, TheSceneLoadsBackAsItWasSaved) {
  test::TempDir out;
  const std::string game = test::copy_example_game(out);
  // The virtual clock makes every run reach the same frames: the scene is saved just after
  // frame 690, runs 20 frames without its day picture, then 20 from the slot and 20 from the
  // file, and ends.
  const auto r = test::run_program({KESTRO_BIN, "--headless", "--frames", "900", "--capture-every",
                                    "10", out.file("frames"), game});
  ASSERT_EQ(r.status, 0) << r.err;
  auto frame = [&](int n) {
    char name[40];
    std::snprintf(name, sizeof name, "frames/frame-%06d.png", n);
    test::PngPicture p;
    EXPECT_TRUE(test::read_png_picture(out.file(name), p)) << name;
    return p.bgra;
  };
  const auto saved = frame(690);
  ASSERT_FALSE(saved.empty());
  EXPECT_NE(frame(710), saved) << "the day picture is gone before the loads";
  EXPECT_EQ(frame(730), saved) << "loaded from memory slot 0";
  EXPECT_EQ(frame(750), saved) << "loaded from the save file";
  const std::string save_file = game + "/save/scene.sd";
  ASSERT_TRUE(std::filesystem::is_regular_file(save_file));
  EXPECT_EQ(test::run_program({KESTRO_SDK_BIN, "save-info", save_file}).status, 0);
}

}  // namespace
}  // namespace kestro
