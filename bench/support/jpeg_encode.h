#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro::bench {

// A baseline JPEG of BGRA pixels (pitch width * 4), encoded by libjpeg-turbo in memory.
std::vector<uint8_t> encode_jpeg_bgra(const uint8_t* bgra, int width, int height, int quality);

// The baseline decode: libjpeg-turbo's own, of `file` into `out` (rows of `row_bytes`) in the
// output colour space `space` (a J_COLOR_SPACE value: JCS_EXT_BGRA, JCS_GRAYSCALE, ...).
void decode_jpeg_into(const std::vector<uint8_t>& file, int space, uint8_t* out, size_t row_bytes);

}  // namespace kestro::bench
