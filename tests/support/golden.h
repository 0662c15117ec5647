#pragma once
// Golden pictures: PNG files under tests/golden that a result must equal exactly.
// KESTRO_UPDATE_GOLDEN=1 stores the current results instead of comparing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/image_files.h"

namespace kestro::test {

bool updating_goldens();

// Writes the actual picture and a difference image (|a - b| x 16 per channel) into the build's
// golden-failures folder and says where.
std::string keep_golden_failure(const std::string& name, const PngPicture& actual,
                                const PngPicture& expected);

// Compares a BGRA picture (pitch width * 4, alpha kept) with tests/golden/<name>.
::testing::AssertionResult matches_golden(const std::string& name, const PngPicture& actual);

}  // namespace kestro::test
