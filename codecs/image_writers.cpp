// Saving a layer's picture as BMP (our writer), PNG (libpng), JPEG (libjpeg-turbo) and WebP
// (libwebp).
#include "codecs/image_writers.h"

// clang-format off: jpeglib.h needs the declarations of cstdio before it.
#include <jpeglib.h>
#include <cstdio>
// clang-format on
#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "base/format.h"
#include "base/sjis.h"
#include "platform/output_files.h"

namespace kestro {

namespace {

constexpr int kFileMode = 0644;

// Appends v in little-endian order, low byte first, as BMP headers need; bits above the low 16 are
// dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
// Low half first, so 54 becomes 36 00 00 00 in hex.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// The reason for a failure stays in the local error string; callers learn only that the write
// failed and show their own message.
bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
  std::string error;
  return platform::write_replacing(path, data, kFileMode, &error);
}

// Calling an empty std::function throws, so a caller without a box simply gets no message.
void show(const SaveMessageBox& box, std::string_view text) {
  if (box) box(text);
}

// The message of a writer that names the path: "%s" takes it.
std::string with_path(std::string_view format, const std::string& path) {
  return format_message(std::string(format), {FormatArg(path)});
}

// Reorders row y from BGRA to RGB, or to RGBA with alpha. The caller provides width * 3 or width *
// 4 bytes at out.
void rgb_row(const SavedPicture& p, int y, uint8_t* out, bool alpha) {
  const uint8_t* s = p.bgra + size_t(y) * p.pitch;
  const int n = alpha ? 4 : 3;
  for (int x = 0; x < p.width; ++x, s += 4, out += n) {
    out[0] = s[2];
    out[1] = s[1];
    out[2] = s[0];
    if (alpha) out[3] = s[3];
  }
}

// The manager has to stay the first member: libjpeg hands back only a pointer to it, and
// jpeg_error_exit casts that pointer to the whole struct to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg expects this hook not to return, and its default version ends the process. Jumping back
// to the setjmp in encode_jpeg_image turns the error into an empty result instead.
[[noreturn]] void jpeg_error_exit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

}  // namespace

// Builds an uncompressed 24-bit BMP: 54 bytes of headers, then the rows. The source is already in
// the blue, green, red order that BMP stores, so three bytes of each pixel are copied and alpha is
// dropped.
std::vector<uint8_t> encode_bmp(const SavedPicture& p) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 has 15 colour bytes, and (15 +
  // 3) & ~3 gives 16, so one zero byte follows.
  const size_t row = (size_t(p.width) * 3 + 3) & ~size_t(3);
  const size_t data = row * size_t(p.height);
  std::vector<uint8_t> out;
  out.reserve(54 + data);
  out.push_back('B');
  out.push_back('M');
  put32(out, uint32_t(data + 54));
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);
  put32(out, uint32_t(p.width));
  put32(out, uint32_t(p.height));  // positive: rows stored bottom-up
  put16(out, 1);
  put16(out, 24);
  // The rest of the info header: compression 0 means plain pixels, and zero is allowed for the
  // image size, resolution and palette counts of such a file.
  for (int i = 0; i < 6; ++i) put32(out, 0);
  for (int y = p.height - 1; y >= 0; --y) {
    const uint8_t* s = p.bgra + size_t(y) * p.pitch;
    for (int x = 0; x < p.width; ++x, s += 4) out.insert(out.end(), s, s + 3);
    out.resize(out.size() + row - size_t(p.width) * 3, 0);
  }
  return out;
}

// Compresses row by row into a vector through libpng, as RGBA when the picture has alpha and as
// RGB otherwise. A libpng failure gives an empty vector, which save_png treats as an error.
std::vector<uint8_t> encode_png(const SavedPicture& p, int level) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // Created before setjmp so that a jump back from libpng skips no destructor. Four bytes per
  // pixel are enough for both row layouts.
  std::vector<uint8_t> row(size_t(p.width) * 4);
  // libpng errors raised by the calls below land here; a partly filled out is discarded.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp s, png_bytep data, size_t n) {
        // The io pointer is the &out given to png_set_write_fn, so each block that libpng emits is
        // appended in order.
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(s));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  // Levels outside the range are pulled to its ends, so 12 compresses as 9.
  png_set_compression_level(png, std::clamp(level, 0, 9));
  png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), 8,
               p.has_alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < p.height; ++y) {
    rgb_row(p, y, row.data(), p.has_alpha);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {
// The colour image, or (`alpha`) a one-component image of the alpha bytes.
std::vector<uint8_t> encode_jpeg_image(const SavedPicture& p, int quality, bool alpha) {
  // Zeroed so that jpeg_destroy_compress finds null pointers if an error strikes before the
  // library has set the struct up.
  jpeg_compress_struct cinfo{};
  JpegError error{};
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_error_exit;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Lives outside the setjmp block so that it is still destroyed normally when an error jumps
  // back.
  std::vector<uint8_t> grey;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&cinfo);
  // With a null buffer and size 0 the library allocates the output with malloc and enlarges it as
  // needed, which is why it is released with std::free and not delete.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(p.width);
  cinfo.image_height = JDIMENSION(p.height);
  // The library reads our blue, green, red, alpha rows itself and ignores the alpha byte: the
  // same file as converting each row to red, green, blue first, without the copy.
  cinfo.input_components = alpha ? 1 : 4;
  cinfo.in_color_space = alpha ? JCS_GRAYSCALE : JCS_EXT_BGRX;
  // The defaults are derived from the input colour space, so that must be set first; the quality
  // comes afterwards because the defaults would overwrite it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  if (alpha) grey.resize(size_t(p.width));
  for (int y = 0; y < p.height; ++y) {
    // Alpha is the fourth byte of each pixel, so x = 2 reads row[11]; the colour case passes the
    // source row directly.
    const uint8_t* row = p.bgra + size_t(y) * p.pitch;
    if (alpha)
      for (int x = 0; x < p.width; ++x) grey[size_t(x)] = row[x * 4 + 3];
    // The libjpeg row type is not const, but the compressor only reads the samples.
    JSAMPROW rows[1] = {alpha ? grey.data() : const_cast<uint8_t*>(row)};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Writes out the remaining data and sets the final buffer and size, so the copy below must come
  // after it.
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}
}  // namespace

// The alpha bytes never reach this file, even when has_alpha is set; encode_jpeg_alpha saves them
// separately.
std::vector<uint8_t> encode_jpeg(const SavedPicture& p, int quality) {
  return encode_jpeg_image(p, quality, false);
}

std::vector<uint8_t> encode_jpeg_alpha(const SavedPicture& p, int quality) {
  return encode_jpeg_image(p, quality, true);
}

// A quality of 101 or more selects lossless coding; lower values are lossy, with negative ones
// raised to 0. The library returns 0 bytes on failure, which makes the result empty.
std::vector<uint8_t> encode_webp(const SavedPicture& p, int quality) {
  uint8_t* data = nullptr;
  const size_t n = quality >= 101
                       ? WebPEncodeLosslessBGRA(p.bgra, p.width, p.height, int(p.pitch), &data)
                       : WebPEncodeBGRA(p.bgra, p.width, p.height, int(p.pitch),
                                        float(std::clamp(quality, 0, 100)), &data);
  std::vector<uint8_t> out(data, data + n);
  // The buffer belongs to libwebp and has to go back through its own free function, once its bytes
  // are copied.
  WebPFree(data);
  return out;
}

// No check for empty data is needed, since encode_bmp always produces at least its headers.
int save_bmp(const SavedPicture& picture, const std::string& path, const SaveMessageBox& box) {
  if (!write_file(path, encode_bmp(picture))) {
    show(box, "File Create Error.");
    return -1;
  }
  return 0;
}

int save_png(const SavedPicture& picture, const std::string& path, int level,
             const SaveMessageBox& box) {
  const std::vector<uint8_t> data = encode_png(picture, level);
  // A failed encode and a failed write share one message and one code.
  if (data.empty() || !write_file(path, data)) {
    show(box, with_path("[SavePNG] File Create Error.\r\n\r\n%s", path));
    return -1;
  }
  return 0;
}

int save_jpeg(const SavedPicture& picture, const std::string& path, int quality,
              const SaveMessageBox& box) {
  const std::vector<uint8_t> data = encode_jpeg(picture, quality);
  // An encoder failure shows no box; only the code -2 tells it from a failed write.
  if (data.empty()) return -2;
  if (!write_file(path, data)) {
    show(box, "File Create Error.");
    return -1;
  }
  return 0;
}

int save_webp(const SavedPicture& picture, const std::string& path, int quality,
              const SaveMessageBox& box) {
  const std::vector<uint8_t> data = encode_webp(picture, quality);
  if (data.empty()) {
    show(box, utf8_to_sjis("エンコードエラー."));
    return 0;  // nothing is written, as when the encoder's buffer was refused
  }
  if (!write_file(path, data)) {
    show(box, with_path("[SaveWEBP] File Create Error.\r\n\r\n%s", path));
    return -1;
  }
  return 0;
}

}  // namespace kestro
