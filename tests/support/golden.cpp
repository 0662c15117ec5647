/*
 * Compares a picture with its stored PNG by size and by bytes, without tolerance. On a mismatch
 * matches_golden() passes both pictures to keep_golden_failure(), whose returned text ends the
 * assertion message. In update mode the stored file is written instead, and nothing is read or
 * compared.
 */
#include "tests/support/golden.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "codecs/png_writer.h"

namespace kestro::test {

bool updating_goldens() {
  // Only the variable's presence counts, so setting it to 0 or to an empty value also turns
  // updating on.
  return std::getenv("KESTRO_UPDATE_GOLDEN") != nullptr;
}

std::string keep_golden_failure(const std::string& name, const PngPicture& actual,
                                const PngPicture& expected) {
  const std::string dir = KESTRO_GOLDEN_FAILURES;
  std::filesystem::create_directories(dir);
  write_png_file(dir + "/" + name, actual.bgra.data(), actual.width, actual.height,
                 actual.width * 4, true, nullptr);
  // Pixels pair up only when the sizes agree; otherwise no difference image is written.
  if (actual.width == expected.width && actual.height == expected.height) {
    // Starting at 255 keeps the image opaque, since the loop skips alpha. A channel difference of
    // 3 shows as 48, and 16 or more as 255.
    std::vector<uint8_t> diff(actual.bgra.size(), 255);
    for (size_t i = 0; i < diff.size(); ++i)
      if (i % 4 != 3)
        diff[i] = uint8_t(std::min(255, 16 * std::abs(actual.bgra[i] - expected.bgra[i])));
    write_png_file(dir + "/diff-" + name, diff.data(), actual.width, actual.height,
                   actual.width * 4, false, nullptr);
  }
  return dir + "/" + name + " and diff-" + name;
}

::testing::AssertionResult matches_golden(const std::string& name, const PngPicture& actual) {
  const std::string golden = std::string(KESTRO_GOLDEN_DIR) + "/" + name;
  if (updating_goldens()) {
    std::string error;
    if (!write_png_file(golden, actual.bgra.data(), actual.width, actual.height, actual.width * 4,
                        true, &error))
      return ::testing::AssertionFailure() << "cannot write " << golden << ": " << error;
    return ::testing::AssertionSuccess();
  }
  PngPicture expected;
  if (!read_png_picture(golden, expected))
    return ::testing::AssertionFailure()
           << golden << " is missing (KESTRO_UPDATE_GOLDEN=1 makes it)";
  // The sizes are compared as well because 2 x 8 and 8 x 2 pictures have buffers of equal length.
  if (actual.width == expected.width && actual.height == expected.height &&
      actual.bgra == expected.bgra)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << " differs from " << golden << "; see "
                                       << keep_golden_failure(name, actual, expected);
}

}  // namespace kestro::test
