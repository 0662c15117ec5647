// BMP files: uncompressed 1-, 4-, 8-, 24- and 32-bit pictures with a Windows info header.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "codecs/decoders.h"

namespace kestro::codecs {

namespace {

int32_t read_i32(std::span<const uint8_t> b, size_t at) {
  return at + 4 <= b.size() ? int32_t(load_le32(b.data() + at)) : 0;
}

}  // namespace

int decode_bmp(std::span<const uint8_t> bytes, DecodeCall& call) {
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    call.error(100070);
    return -1;
  }
  // Fields of a short file read as 0, so a stub of a header fails the checks below.
  const uint32_t pixel_offset = uint32_t(read_i32(bytes, 10));
  if (pixel_offset < 11) {
    call.error(100080);
    return -1;
  }
  const int32_t width = read_i32(bytes, 18);
  const int32_t height = read_i32(bytes, 22);
  const int bits = bytes.size() >= 30 ? load_le16(bytes.data() + 28) : 0;
  const uint32_t compression = uint32_t(read_i32(bytes, 30));
  uint32_t palette_count = uint32_t(read_i32(bytes, 46));
  if (width > kMaxImageSide || height > kMaxImageSide) {
    call.error(100091, {call.name});
    return -1;
  }
  if (height < 0) {
    call.error(100092);
    return -1;
  }
  if (!call.check_size(width, height)) return -1;
  if ((bits == 4 || bits == 8) && compression != 0) {
    call.error(100090);
    return -1;
  }
  if (!call.allocate(width, height)) return -3;
  call.image.has_alpha = bits == 32;

  // Indices past the colours that the file holds show opaque black.
  std::array<uint32_t, 256> palette;
  palette.fill(0xff000000u);
  if (bits <= 8) {
    if (palette_count == 0) palette_count = 1u << bits;
    const size_t count = std::min<size_t>(palette_count, 256);
    for (size_t i = 0; i < count && 54 + i * 4 + 3 <= bytes.size(); ++i) {
      const uint8_t* e = bytes.data() + 54 + i * 4;
      palette[i] = 0xff000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
  }

  const size_t stride = (size_t(width) * size_t(bits) + 31) / 32 * 4;
  std::vector<uint8_t> partial;  // a row that the file cuts short, padded with zeros
  for (int32_t file_row = 0; file_row < height; ++file_row) {
    const size_t at = size_t(pixel_offset) + size_t(file_row) * stride;
    if (at >= bytes.size()) break;  // a truncated file leaves its missing rows unset
    const uint8_t* src = bytes.data() + at;
    if (bytes.size() - at < stride) {
      partial.assign(stride, 0);
      std::memcpy(partial.data(), src, bytes.size() - at);
      src = partial.data();
    }
    uint8_t* dst = call.image.row(height - 1 - file_row);
    auto put = [&](int32_t x, uint32_t c) { store_le32(dst + size_t(x) * 4, c); };
    switch (bits) {
      case 1:
        for (int32_t x = 0; x < width; ++x) put(x, palette[(src[x >> 3] >> (7 - (x & 7))) & 1]);
        break;
      case 4:
        for (int32_t x = 0; x < width; ++x)
          put(x, palette[(x & 1) ? (src[x >> 1] & 0x0f) : (src[x >> 1] >> 4)]);
        break;
      case 8:
        for (int32_t x = 0; x < width; ++x) put(x, palette[src[x]]);
        break;
      case 24:
        for (int32_t x = 0; x < width; ++x, src += 3) {
          dst[x * 4 + 0] = src[0];
          dst[x * 4 + 1] = src[1];
          dst[x * 4 + 2] = src[2];
          dst[x * 4 + 3] = 255;
        }
        break;
      case 32:
        std::memcpy(dst, src, size_t(width) * 4);
        break;
      default:
        return 0;  // other depths leave the pixels unset
    }
  }
  return 0;
}

}  // namespace kestro::codecs
