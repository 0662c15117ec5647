/*
 * Compresses and decompresses JPEG images wholly in memory, one row per library call, with the
 * library's own scanline counter driving each loop. The standard error handler exits the process
 * on a fatal error, so neither function returns a failure.
 */
#include "support/jpeg_encode.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdlib>

namespace kestro::bench {

std::vector<uint8_t> encode_jpeg_bgra(const uint8_t* bgra, int width, int height, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // The library allocates the output itself; mem and size are final only after
  // jpeg_finish_compress, and destroying c leaves the buffer for free below.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = 4;
  c.in_color_space = JCS_EXT_BGRA;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(bgra + size_t(c.next_scanline) * size_t(width) * 4);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> v(mem, mem + size);
  std::free(mem);
  return v;
}

void decode_jpeg_into(const std::vector<uint8_t>& file, int space, uint8_t* out, size_t row_bytes) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  // Reading the header picks a default output space, so this override has to come between it and
  // the start.
  d.out_color_space = J_COLOR_SPACE(space);
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out + size_t(d.output_scanline) * row_bytes;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

}  // namespace kestro::bench
