// WebP through libwebp, behind the companion's information and decode entries.
#include "codecs/webp_decoder.h"

#include <webp/decode.h>

#include <cstring>

#include "codecs/decoders.h"

namespace kestro {

bool webp_info(const uint8_t* data, size_t size, int* width, int* height) {
  return WebPGetInfo(data, size, width, height) != 0;
}

bool webp_decode(const uint8_t* data, size_t size, uint8_t* out, size_t out_size, int width,
                 int height) {
  int w = 0, h = 0;
  // The width must match exactly because the pitch is derived from it. The height may be smaller:
  // a picture of 90 rows decoded with `height` 100 fills the first 90 and leaves the rest
  // untouched.
  if (!WebPGetInfo(data, size, &w, &h) || w != width || h > height || w < 1 || h < 1) return false;
  return WebPDecodeBGRAInto(data, size, out, out_size, width * 4) != nullptr;
}

namespace codecs {

int decode_webp(std::span<const uint8_t> bytes, DecodeCall& call) {
  if (!call.context.webp_available) {
    call.box("WebP の読込に対応していません。");
    return -1;
  }
  // The two tags sit at bytes 0 to 3 and 8 to 11, so 12 bytes must exist before either comparison
  // reads them.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WEBP", 4) != 0) {
    call.box("File Check Error.");
    return -1;
  }
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    call.box("File Check Error.");
    return -1;
  }
  // The size comes from the header alone, so a refused picture (-1) costs no pixel buffer; -3 is
  // kept for a buffer that could not be made.
  const int width = features.width, height = features.height;
  if (!call.check_size(width, height)) return -1;
  if (!call.allocate(width, height, true)) return -3;
  call.image.has_alpha = true;
  call.opaque = !features.has_alpha;  // the decoder then writes alpha 255 everywhere
  if (!webp_decode(bytes.data(), bytes.size(), call.image.data(),
                   size_t(width) * size_t(height) * 4, width, height))
    return -1;
  return 0;
}

}  // namespace codecs

}  // namespace kestro
