// JPEG through libjpeg(-turbo): rows are decompressed straight into the picture as BGRA.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "codecs/decoders.h"

namespace kestro::codecs {

namespace {

// A progressive file can ask for thousands of scans over the whole picture; real encoders
// write a dozen. More than this is treated as a damaged file.
constexpr int kMaxScans = 500;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void on_error_exit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}
void on_output_message(j_common_ptr) {}  // warnings are not shown to the player

void on_progress(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->is_decompressor && d->input_scan_number > kMaxScans) {
    info->err->msg_code = JERR_NOT_COMPILED;  // any code: the error exit ends the decode
    info->err->error_exit(info);
  }
}

// Converts a row of another colour layout the way the engine always has: one byte per pixel,
// taken as grey.
void grey_row(const uint8_t* src, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x, dst += 4) {
    dst[0] = dst[1] = dst[2] = src[x];
    dst[3] = 255;
  }
}

// Everything that needs unwinding lives outside this function's setjmp frame, so the longjmp of
// the error exit skips no destructor.
int run(jpeg_decompress_struct& d, ErrorManager& err, std::span<const uint8_t> bytes,
        DecodeCall& call, std::vector<uint8_t>& spare_row) {
  if (setjmp(err.jump)) return -2;
  jpeg_create_decompress(&d);
  jpeg_progress_mgr progress{};
  progress.progress_monitor = on_progress;
  d.progress = &progress;
  // The memory source hands the whole file at once; a request for more inserts an end marker.
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  if (d.image_width > unsigned(kMaxImageSide) || d.image_height > unsigned(kMaxImageSide)) {
    call.error(100091, {call.name});
    return -3;
  }
  // Three components become BGRA straight from the colour converter; one component is grey,
  // which the converter also expands to BGRA.
  const bool direct = d.num_components == 3 || d.num_components == 1;
  if (direct) d.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&d);
  const int width = int(d.output_width), height = int(d.output_height);
  if (!call.allocate(width, height, true)) return -3;
  if (!direct) spare_row.resize(size_t(width) * size_t(d.output_components));
  while (d.output_scanline < d.output_height) {
    const int y = int(d.output_scanline);
    JSAMPROW row = direct ? call.image.row(y) : spare_row.data();
    if (jpeg_read_scanlines(&d, &row, 1) != 1) break;
    if (!direct) grey_row(spare_row.data(), call.image.row(y), width);
  }
  // The memory source never suspends, so rows end early only in theory; such rows must not
  // show what a reused buffer held before.
  const int done = int(d.output_scanline);
  if (done < height) {
    std::memset(call.image.row(done), 0, size_t(height - done) * size_t(width) * 4);
    call.opaque = false;
  }
  jpeg_finish_decompress(&d);
  return 0;
}

}  // namespace

int decode_jpeg(std::span<const uint8_t> bytes, DecodeCall& call) {
  call.image.has_alpha = false;
  call.opaque = true;            // every row gets alpha 255
  if (bytes.empty()) return -2;  // the memory source refuses an empty buffer with an exit
  jpeg_decompress_struct d{};
  ErrorManager err{};
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error_exit;
  err.pub.output_message = on_output_message;
  std::vector<uint8_t> spare_row;
  const int result = run(d, err, bytes, call, spare_row);
  jpeg_destroy_decompress(&d);
  return result;
}

}  // namespace kestro::codecs
