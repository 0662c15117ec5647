#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/kcg_format.h"

namespace kestro::sdk {

struct KcgOptions {
  int32_t method = kcg::kZlib;
  int split_row = -1;     // first row of part 2; -1 splits at half the height
  int zlib_level = 9;     // 0..9
  int webp_quality = -1;  // -1: lossless; 0..100: lossy
};

// Writes a `.kcg` file for a BGRA picture (rows top to bottom, pitch width * 4). Returns false
// with the reason in `error`.
bool write_kcg(const uint8_t* bgra, int width, int height, const KcgOptions& options,
               std::vector<uint8_t>* out, std::string* error);

}  // namespace kestro::sdk
