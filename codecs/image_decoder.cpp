#include "codecs/image_decoder.h"

#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <stdexcept>
#include <string>

#include "base/errors.h"
#include "base/sjis.h"
#include "codecs/decoders.h"

namespace kestro {

namespace codecs {

void DecodeCall::error(int number, std::initializer_list<FormatArg> args) {
  numbered = true;
  if (context.errors) context.errors->report_error_at(number, true, args);
}

void DecodeCall::box(std::string_view text_utf8) {
  boxed = true;
  if (context.message_box) context.message_box(utf8_to_sjis(text_utf8));
}

void DecodeCall::log(int number, bool stop, std::initializer_list<FormatArg> args) {
  if (context.errors) context.errors->log_error_at(number, stop, args);
}

bool DecodeCall::allocate(int width, int height, bool writes_every_pixel) {
  if (allocate_image(image, width, height, name, context, !writes_every_pixel)) {
    unfilled = writes_every_pixel;
    return true;
  }
  numbered = true;
  return false;
}

bool DecodeCall::check_size(int64_t width, int64_t height) {
  if (width >= 1 && width <= kMaxImageSide && height >= 1 && height <= kMaxImageSide) return true;
  error(100091, {name});
  return false;
}

}  // namespace codecs

bool allocate_image(DecodedImage& image, int width, int height, std::string_view name,
                    const DecodeContext& context, bool zero_fill) {
  if (width > kMaxImageSide) {
    if (context.message_box)
      context.message_box(
          format_message(utf8_to_sjis("ＣＧサイズが大きすぎます。X=%d, Y=%d"), {width, height}));
    if (context.errors) context.errors->report_error_at(100010, true);
    return false;
  }
  if (!image.resize(width, height, zero_fill)) {
    if (context.notice)
      context.notice(format_message(utf8_to_sjis("メモリ確保エラーです。[%s](%d, %d)"),
                                    {name, width, height}));
    if (context.errors) {
      if (!name.empty())
        context.errors->report_error_at(100010, true);
      else
        context.errors->report_error_at(104030, true, {""});
    }
    return false;
  }
  return true;
}

bool set_missing_image(DecodedImage& image) {
  image.has_alpha = false;
  if (!image.resize(1, 1)) return false;
  normalize_transparent(image.data(), 1);
  return true;
}

void normalize_transparent(uint8_t* bgra, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  // It runs over every new picture, so four pixels a step.
  const __m128i grey = _mm_set1_epi32(int(kTransparentPixel));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= count; i += 4) {
    __m128i* at = reinterpret_cast<__m128i*>(bgra + i * 4);
    const __m128i p = _mm_loadu_si128(at);
    const __m128i clear = _mm_cmpeq_epi32(_mm_srli_epi32(p, 24), zero);
    _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(clear, p), _mm_and_si128(clear, grey)));
  }
#endif
  for (; i < count; ++i) {
    uint32_t p;
    std::memcpy(&p, bgra + i * 4, 4);
    if ((p >> 24) == 0) p = kTransparentPixel;
    std::memcpy(bgra + i * 4, &p, 4);
  }
}

namespace {

int decode_by_kind(std::span<const uint8_t> bytes, uint8_t kind, codecs::DecodeCall& call) {
  switch (kind) {
    case kKindBmp:
      return codecs::decode_bmp(bytes, call);
    case kKindPng:
      return codecs::decode_png(bytes, call);
    case kKindJpeg:
      return codecs::decode_jpeg(bytes, call);
    case kKindGif:
      return codecs::decode_gif(bytes, call);
    case kKindPsd:
      call.error(100220, {call.name});
      return -1;
    case kKindKcg:
      return codecs::decode_kcg(bytes, call);
    case kKindEmote: {
      // The model draws itself into the layer; the image is only a placeholder.
      if (!call.allocate(2, 2)) return -3;
      if (!call.context.emote_loader) return 0;
      if (call.context.emote_loader(bytes) == 0) return 0;
      call.boxed = true;
      if (call.context.message_box)
        call.context.message_box(
            format_message(utf8_to_sjis("E-mote 読込に失敗しました. = %s"), {call.name}));
      return -1;
    }
    case kKindWebp:
      return codecs::decode_webp(bytes, call);
    default:
      call.error(100030, {call.context.command_name, call.name});
      return -1;
  }
}

}  // namespace

int decode_image(std::span<const uint8_t> bytes, uint8_t kind, std::string_view name,
                 DecodedImage& image, const DecodeContext& context) {
  codecs::DecodeCall call{context, name, image};
  int result;
  try {
    result = decode_by_kind(bytes, kind, call);
  } catch (const std::exception&) {
    // Only allocations inside the decoders can throw; they count as a memory failure.
    if (context.notice)
      context.notice(format_message(utf8_to_sjis("メモリ確保エラーです。[%s](%d, %d)"),
                                    {name, image.width, image.height}));
    call.error(100010);
    result = -3;
  }
  if (result == 101) {
    call.error(100200);
  } else if (result == 102) {
    call.error(100091, {name});
  } else if (result != 0 && !call.numbered) {
    // A failure that a message box showed (a damaged .kcg part, a WebP that does not check)
    // ends the run as every failed decode does, and its line names the file, which the box does
    // not; the box has told the player, so the line goes to the log alone.
    if (call.boxed)
      call.log(104010, true, {name});
    else
      call.error(104010, {name});
  }
  if (image.has_pixels()) {
    const size_t count = size_t(image.width) * size_t(image.height);
    // A failed writer of every pixel may have left a reused buffer's old picture behind.
    if (result != 0 && call.unfilled) std::memset(image.data(), 0, count * 4);
    // An opaque picture has no pixel with alpha 0, so the pass would change nothing.
    if (result != 0 || !call.opaque) normalize_transparent(image.data(), count);
  }
  return result;
}

}  // namespace kestro
