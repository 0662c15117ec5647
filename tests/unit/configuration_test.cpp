/*
 * Checks that a configuration made by the SDK writer loads back with its defaults filled in, and
 * that bad sizes, modes, captions and cut files are refused with an error number. The second half
 * feeds a hand-built table of integers to the settings parsers and compares save folder paths.
 * Each load gets its own stop flag and ErrorReporter, so one refusal cannot show up in the next
 * case.
 */
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "base/errors.h"
#include "tools/sdk/ktbin_writer.h"
#include "vm/configuration.h"

namespace kestro {

TEST(Configuration, ChecksAndDefaults) {
  struct Case {
    int width, height, thread_mode;
    size_t caption_length;
    int expected_error;  // 0: loads
  };
  const Case cases[] = {
      {640, 480, 0, 10, 0},     {0, 0, 1, 0, 0},
      {128, 16, 0, 128, 0},     {127, 480, 0, 1, 901020},
      {640, 15, 0, 1, 901020},  {8193, 480, 0, 1, 901020},
      {640, 480, 2, 1, 901020}, {640, 480, 0, 129, 901000},
  };
  for (const auto& c : cases) {
    std::atomic<uint8_t> stop{0};
    ErrorReporter errors(stop);
    ProjectConfig in;
    in.width = c.width;
    in.height = c.height;
    in.thread_mode = uint8_t(c.thread_mode);
    in.caption = std::string(c.caption_length, 'x');
    auto image = sdk::write_configuration(in);
    // Byte 40 is overwritten in the finished image, so the loader meets mode 2 whatever the writer
    // stored there.
    if (c.thread_mode == 2) image[40] = 2;
    ProjectConfig out;
    int r = load_configuration(image, 1920, 1080, out, errors);
    if (c.expected_error == 0) {
      EXPECT_EQ(r, 0) << c.width;
      EXPECT_EQ(out.width, c.width ? c.width : 1920);
      EXPECT_EQ(out.caption, c.caption_length ? in.caption : " ");
      // A width that is already a power of two still gets a wider texture: 128 gives 256, 640
      // gives 1024 and the defaulted 1920 gives 2048.
      EXPECT_EQ(out.texture_width, c.width == 640 ? 1024 : c.width ? 256 : 2048);
    } else {
      EXPECT_EQ(r, -1) << c.width;
      EXPECT_EQ(errors.last_number(), c.expected_error);
      EXPECT_EQ(stop.load(), 1);
    }
  }
}

TEST(Configuration, TruncatedFileIsRefused) {
  ProjectConfig in;
  in.caption = "caption";
  auto image = sdk::write_configuration(in);
  for (size_t len : {size_t(0), size_t(40), image.size() - 1}) {
    std::atomic<uint8_t> stop{0};
    ErrorReporter errors(stop);
    ProjectConfig out;
    EXPECT_EQ(load_configuration(std::span(image.data(), len), 1920, 1080, out, errors), -1) << len;
    EXPECT_EQ(errors.last_number(), 901020);
  }
}

}  // namespace kestro

#include "persistence/settings_files.h"

namespace kestro {

TEST(SettingsFiles, EngineSettingsAndSaveFolder) {
  std::vector<uint8_t> image(32 * 4, 0);
  auto set = [&](size_t i, int32_t v) { store_le32(image.data() + i * 4, uint32_t(v)); };
  set(0, 7);  // out of its codes: the default stays
  set(7, 2);
  set(8, 3);
  EngineSettings s = parse_engine_settings(image);
  EXPECT_EQ(s.media_backend, 1);
  EXPECT_EQ(s.scale_mode, 2);
  EXPECT_FALSE(s.smoothing());
  EXPECT_TRUE(s.single_pixel_thread);  // index 4 holds 0
  // A short file keeps every default it does not reach.
  EngineSettings short_file = parse_engine_settings(std::span(image.data(), 8));
  // Eight bytes hold indexes 0 and 1, so index 4 is not reached. A missing value leaves the flag
  // false, while the stored 0 above turned it on.
  EXPECT_FALSE(short_file.single_pixel_thread);
  EXPECT_EQ(short_file.scale_mode, 0);

  set(21, 3);
  EXPECT_EQ(parse_save_location(image), 3);
  EXPECT_EQ(save_folder(0, "/g/", "/d", "/docs", "M", "T"), "/g/save/");
  EXPECT_EQ(save_folder(1, "/g/", "/d", "/docs", "M", "T"), "/d/M_SaveData/T/save/");
  EXPECT_EQ(save_folder(3, "/g/", "/d", "/docs", "M", "T"), "/docs/My Games/M_SaveData/T/save/");
}

}  // namespace kestro
