#pragma once
#include <png.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace kestro {

// The PNG companion's three entries: PRELOAD reads the header, LOAD writes BGRA rows with
// straight alpha, END releases the state (after every PRELOAD that succeeded).
class PngDecoder {
 public:
  PngDecoder() = default;
  ~PngDecoder() { end(); }
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  // 0 success; 101 not a PNG or a damaged header; 102 a side above 8192 (or of 0).
  // `opaque` is non-zero when the file has neither an alpha channel nor transparency.
  int preload(std::string_view name, std::span<const uint8_t> bytes, int* width, int* height,
              int* opaque);
  // Writes `height` rows `pitch` bytes apart. 0 success, 101 when the data is damaged (the rows
  // decoded so far stay).
  int load(uint8_t* pixels, int height, int pitch);
  void end();

 private:
  static void read_bytes(png_structp png, png_bytep out, png_size_t count);

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace kestro
