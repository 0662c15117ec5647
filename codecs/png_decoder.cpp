// PNG through libpng behind the companion's PRELOAD / LOAD / END contract.
#include "codecs/png_decoder.h"

#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "codecs/decoders.h"

namespace kestro {

namespace {
void on_warning(png_structp, png_const_charp) {}
// libpng requires that this does not return. The jump goes to the setjmp armed last, in preload or
// load, and the message is dropped.
[[noreturn]] void on_error(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
}  // namespace

// Feeds libpng from memory. pos_ never passes the size, so the subtraction cannot wrap: with 100
// bytes and pos_ at 90, a request for 11 exceeds the 10 left and ends the decode.
void PngDecoder::read_bytes(png_structp png, png_bytep out, png_size_t count) {
  auto* self = static_cast<PngDecoder*>(png_get_io_ptr(png));
  if (count > self->bytes_.size() - self->pos_) png_error(png, "read past the end");
  std::memcpy(out, self->bytes_.data() + self->pos_, count);
  self->pos_ += count;
}

// Checks the header, opens libpng and sets up the conversion to BGRA, leaving the reader open for
// load. Returns 0, 102 for a side that is zero or above 8192, or 101 for other failures.
int PngDecoder::preload(std::string_view, std::span<const uint8_t> bytes, int* width, int* height,
                        int* opaque) {
  // Frees the reader of an earlier picture, so one decoder can be used repeatedly.
  end();
  // The header's size is checked before libpng sees it, whose own limits would call a large
  // picture damaged.
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 33 bytes are the 8-byte signature and the whole 25-byte IHDR chunk, whose type stands at
  // offset 12 and whose width and height follow from 16.
  if (bytes.size() < 33 || std::memcmp(bytes.data(), kSignature, 8) != 0 ||
      std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
    return 101;
  // PNG numbers are big-endian: 00 00 03 20 in hex is 800.
  const uint32_t w = (uint32_t(bytes[16]) << 24) | (uint32_t(bytes[17]) << 16) |
                     (uint32_t(bytes[18]) << 8) | bytes[19];
  const uint32_t h = (uint32_t(bytes[20]) << 24) | (uint32_t(bytes[21]) << 16) |
                     (uint32_t(bytes[22]) << 8) | bytes[23];
  if (w > uint32_t(8192) || h > uint32_t(8192) || w == 0 || h == 0) return 102;

  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  info_ = png_ ? png_create_info_struct(png_) : nullptr;
  if (!png_ || !info_) {
    end();
    return 101;
  }
  bytes_ = bytes;
  pos_ = 0;
  // Errors in the header or in the setup below arrive here.
  if (setjmp(png_jmpbuf(png_))) {
    end();
    return 101;
  }
  png_set_read_fn(png_, this, read_bytes);
  png_read_info(png_, info_);
  const int colour = png_get_color_type(png_, info_);
  const bool has_trns = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
  *opaque = !(colour & PNG_COLOR_MASK_ALPHA) && !has_trns;
  png_set_expand(png_);  // palette and low depths to 8 bits, tRNS to an alpha channel
  png_set_strip_16(png_);
  // Grey pictures get three colour channels, since the output has four bytes per pixel for every
  // colour type.
  if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png_);
  png_set_bgr(png_);
  // Pictures without any transparency get a fourth byte of 255; the others already have an alpha
  // channel at this point.
  if (!(colour & PNG_COLOR_MASK_ALPHA) && !has_trns)
    png_set_add_alpha(png_, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png_);
  png_read_update_info(png_, info_);
  // load writes rows of exactly width * 4 bytes, so any other layout must be refused here: 800
  // pixels need 3200.
  if (png_get_rowbytes(png_, info_) != size_t(w) * 4) {
    end();
    return 101;
  }
  width_ = *width = int(w);
  height_ = *height = int(h);
  return 0;
}

// Needs a successful preload, and a buffer with at least height_ rows, pitch bytes apart. The
// reader stays open afterwards, even on failure, until end runs.
int PngDecoder::load(uint8_t* pixels, int height, int pitch) {
  if (!png_ || height < height_) return 101;
  std::vector<png_bytep> rows(static_cast<size_t>(height_));
  for (int y = 0; y < height_; ++y) rows[size_t(y)] = pixels + size_t(y) * size_t(pitch);
  // Armed again because the frame of preload is gone; rows already exists, so a jump skips no
  // destructor.
  if (setjmp(png_jmpbuf(png_))) return 101;
  png_read_image(png_, rows.data());
  return 0;
}

// Clears both pointers after freeing, so repeated calls do nothing.
void PngDecoder::end() {
  if (png_ || info_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  png_ = nullptr;
  info_ = nullptr;
}

namespace codecs {

// preload supplies the size before any pixel memory is requested; the image is then filled in
// place, its rows packed at width * 4 bytes.
int decode_png(std::span<const uint8_t> bytes, DecodeCall& call) {
  PngDecoder png;
  int width = 0, height = 0, opaque = 0;
  const int result = png.preload(call.name, bytes, &width, &height, &opaque);
  if (result != 0) return result;
  if (!call.allocate(width, height, true)) return -3;  // END follows in the destructor
  call.image.has_alpha = opaque == 0;
  call.opaque = opaque != 0;  // the decoder adds alpha 255 to every pixel
  return png.load(call.image.data(), height, width * 4);
}

}  // namespace codecs

}  // namespace kestro
