#pragma once
#include <cstdint>
#include <string>

namespace kestro {

// Writes a 32-bit BGRA picture (rows top to bottom, `pitch` bytes apart) as an RGBA PNG.
// `keep_alpha` false writes every pixel opaque, as a window shows it. Returns false with the
// reason in `error`.
bool write_png_file(const std::string& path, const uint8_t* bgra, int width, int height, int pitch,
                    bool keep_alpha, std::string* error);

}  // namespace kestro
