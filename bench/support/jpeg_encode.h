#pragma once
#include <cstdint>
#include <vector>

namespace kestro::bench {

// A baseline JPEG of BGRA pixels (pitch width * 4), encoded by libjpeg-turbo in memory.
std::vector<uint8_t> encode_jpeg_bgra(const uint8_t* bgra, int width, int height, int quality);

}  // namespace kestro::bench
