/*
 * Turns BGRA rows into an RGBA PNG through libpng, one converted row at a time, so only a single
 * row is held besides the source picture. The order is fixed: open the file, create the two libpng
 * structures, set the error return point, then write header, rows and end. A libpng failure after
 * that point jumps back into the function and becomes a false result.
 */
#include "codecs/png_writer.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace kestro {

bool write_png_file(const std::string& path, const uint8_t* bgra, int width, int height, int pitch,
                    bool keep_alpha, std::string* error) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!f) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    if (error) *error = "out of memory";
    return false;
  }
  // Constructed before setjmp, so a jump back from libpng never skips its construction and its
  // memory is released on the error return too.
  std::vector<uint8_t> row(size_t(width) * 4);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error) *error = "cannot write " + path;
    return false;
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = bgra + size_t(y) * pitch;
    for (int x = 0; x < width; ++x) {
      row[x * 4 + 0] = s[x * 4 + 2];
      row[x * 4 + 1] = s[x * 4 + 1];
      row[x * 4 + 2] = s[x * 4 + 0];
      row[x * 4 + 3] = keep_alpha ? s[x * 4 + 3] : 255;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only here. The closing fclose has its result dropped by the
  // unique_ptr, so a full disk has to be noticed now.
  if (std::fflush(f.get()) != 0) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace kestro
