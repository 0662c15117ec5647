#pragma once
// Small picture files made in memory for the decoder tests, the fuzz seeds and the benchmarks:
// BMP and GIF byte by byte, PNG, JPEG and WebP through their libraries.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro::test {

using Bytes = std::vector<uint8_t>;

// BMP with a 40-byte info header. `values` holds one entry per pixel, top row first: a palette
// index for 1, 4 and 8 bits, else a 0xAARRGGBB word. `palette` holds 0x00RRGGBB words.
struct BmpPicture {
  int width = 1;
  int height = 1;  // negative: stored top-down
  int bits = 24;
  uint32_t compression = 0;
  std::vector<uint32_t> palette;
  std::vector<uint32_t> values;
};
Bytes bmp_file(const BmpPicture& picture);

struct GifImage {
  int left = 0, top = 0, width = 1, height = 1;
  std::vector<uint8_t> indices;  // top row first
  bool interlaced = false;
  std::vector<uint32_t> local_palette;  // 0x00RRGGBB; empty: none
  bool control = false;                 // write a graphic control extension before the image
  int disposal = 0, delay = 0, transparent_index = 0;
  bool transparency = false;
};
struct GifPicture {
  int width = 1, height = 1;
  std::vector<uint32_t> palette;  // global, 0x00RRGGBB; its size a power of two (2..256)
  int loop_count = -1;            // -1: no looping extension
  std::vector<GifImage> images;
  bool trailer = true;
};
Bytes gif_file(const GifPicture& picture);
// The LZW code stream of a GIF image: minimum code size, sub-blocks, terminator.
Bytes gif_lzw(const std::vector<uint8_t>& indices, int min_code_size);

// PNG of 8-bit `bgra` pixels (pitch width * 4) as RGBA, RGB, grey (from the green channel) or
// a two-colour palette (index: green above 127) whose colour 0 is transparent.
enum class PngColour { rgba, rgb, grey, palette };
Bytes png_file(int width, int height, const std::vector<uint8_t>& bgra, PngColour colour);

// JPEG of `bgra` pixels (pitch width * 4) with 3 components, 1 (grey from the green channel) or
// 4 (CMYK: the four bytes of each pixel).
Bytes jpeg_file(int width, int height, const std::vector<uint8_t>& bgra, int components,
                int quality = 95, bool progressive = false);

// Lossless WebP of `bgra` pixels.
Bytes webp_file(int width, int height, const std::vector<uint8_t>& bgra);

// A PNG file read into BGRA rows (pitch width * 4); false when it cannot be read.
struct PngPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
};
bool read_png_picture(const std::string& path, PngPicture& out);

// A picture with some structure: gradients and a few fully transparent pixels.
std::vector<uint8_t> test_pattern(int width, int height, bool with_transparency);

}  // namespace kestro::test
