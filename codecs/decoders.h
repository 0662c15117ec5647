#pragma once
// The per-kind decoders behind decode_image. Each reports through its DecodeCall and returns 0
// or its own failure code.
#include <cstdint>
#include <span>
#include <string_view>

#include "base/format.h"
#include "codecs/image_decoder.h"

namespace kestro::codecs {

// One decode in progress: its name, its image and what it has told the user so far.
struct DecodeCall {
  const DecodeContext& context;
  std::string_view name;
  DecodedImage& image;
  bool numbered = false;  // a numbered error was reported
  bool boxed = false;     // a plain message box was shown
  // Set by a decoder whose every written pixel has alpha 255: the transparent-pixel pass is
  // skipped after a successful decode.
  bool opaque = false;
  bool unfilled = false;  // the picture was sized without clearing it

  void error(int number, std::initializer_list<FormatArg> args = {});
  // A plain message box; `text_utf8` is converted to Shift-JIS.
  void box(std::string_view text_utf8);
  // A numbered line for the log alone, for what a message box has just shown (see
  // ErrorReporter::log_error_at).
  void log(int number, bool stop, std::initializer_list<FormatArg> args = {});
  // Sizes the picture. A decoder that writes every pixel on success passes `writes_every_pixel`,
  // which spares clearing a reused buffer first; on failure the picture is cleared for it.
  bool allocate(int width, int height, bool writes_every_pixel = false);
  // Error 100091 unless both sides are 1..8192. Zero or negative sides are refused the same way:
  // such a picture cannot become a layer.
  bool check_size(int64_t width, int64_t height);
};

int decode_bmp(std::span<const uint8_t> bytes, DecodeCall& call);
int decode_gif(std::span<const uint8_t> bytes, DecodeCall& call);
int decode_jpeg(std::span<const uint8_t> bytes, DecodeCall& call);
int decode_png(std::span<const uint8_t> bytes, DecodeCall& call);
int decode_webp(std::span<const uint8_t> bytes, DecodeCall& call);
int decode_kcg(std::span<const uint8_t> bytes, DecodeCall& call);

}  // namespace kestro::codecs
