#pragma once
#include <cstddef>
#include <cstdint>

namespace kestro {

// The WebP companion's entries. `webp_info` gives the picture's size (false when the header is
// not a WebP one); `webp_decode` writes width x height BGRA pixels with a pitch of width * 4 into
// `out`, which holds `out_size` bytes, and returns false when it cannot.
bool webp_info(const uint8_t* data, size_t size, int* width, int* height);
bool webp_decode(const uint8_t* data, size_t size, uint8_t* out, size_t out_size, int width,
                 int height);

}  // namespace kestro
