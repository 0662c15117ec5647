#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "base/decoded_image.h"
#include "resources/file_request.h"  // kind codes

namespace kestro {

class ErrorReporter;
class PartWorkers;

// What the frame list of one layer may hold, in bytes of GIF frame indices. A GIF's frames are
// kept while only its first is ever drawn, and a file of a few hundred bytes can describe
// thousands of 4096 x 4096 frames; without a bound such a file costs gigabytes. 64 MiB is one
// frame of the largest picture, so a GIF costs no more than the largest picture of any format
// (its 256 MiB of pixels, plus this), and it still holds every frame of an animation of a
// sensible size (200 frames of 640 x 480). The list keeps the animation's start: from the
// first frame that does not fit (or the 8193rd), no frame is kept. The player sees the same
// picture either way, so this is no error; the silent notice names the file and the frame.
inline constexpr size_t kGifFrameBudget = size_t(64) << 20;

// What a decode may use beyond its bytes: where numbered errors and plain message boxes go, and
// the threads and plug-ins of the engine that runs it.
struct DecodeContext {
  ErrorReporter* errors = nullptr;
  // A plain message box with an empty caption (Shift-JIS text).
  std::function<void(std::string_view text)> message_box;
  // A picture that was not found (its name, Shift-JIS): the layer shows the stand-in pixel and
  // the game goes on; the engine warns the author in debug mode.
  std::function<void(std::string_view name)> missing_picture;
  // The silent notice hook: diagnostic lines that nobody is shown.
  std::function<void(std::string_view text)> notice;
  // With two or more workers a `.kcg` decodes its two parts in parallel.
  PartWorkers* workers = nullptr;
  // WebP decoding is offered (the runtime can be built or started without it).
  bool webp_available = true;
  // The E-mote plug-in when it is active: loads a model from the file bytes, 0 on success.
  std::function<int(std::span<const uint8_t> bytes)> emote_loader;
  // The command that asked for the image, named in error 100030.
  std::string_view command_name;
  // Bytes of GIF frame indices that one decode keeps in the layer's frame list.
  size_t gif_frame_budget = kGifFrameBudget;
};

// Results of a decode. 0 is success; the others are the decoders' own codes.
inline constexpr int kDecodeOk = 0;

// Decodes one image file of the given kind code into `image`, then turns every fully transparent
// pixel into kTransparentPixel. Errors are reported as the engine numbers them (with `name` as
// their argument); a failure that no numbered error covers is reported as error 104010 (to the
// log alone after a message box), so that every failure ends the run with a line that names the
// file. On failure the image keeps what was decoded so far.
int decode_image(std::span<const uint8_t> bytes, uint8_t kind, std::string_view name,
                 DecodedImage& image, const DecodeContext& context);

// Sizes `image` for width x height, zero-filled (unless `zero_fill` is false and the caller
// writes every pixel), reusing its buffer (DecodedImage::resize). A width above 8192 shows the
// size message and reports error 100010; an allocation failure gives the silent notice and error
// 100010 (with a name) or 104030 (without). Returns false when there is no buffer.
bool allocate_image(DecodedImage& image, int width, int height, std::string_view name,
                    const DecodeContext& context, bool zero_fill = true);

// What a layer shows for an image that no source holds: one grey, fully transparent pixel, with
// has-alpha 0 (no message is given). False only when there is no memory for it.
bool set_missing_image(DecodedImage& image);

// Replaces every BGRA pixel whose alpha is 0 by kTransparentPixel (little-endian word order).
void normalize_transparent(uint8_t* bgra, size_t count);

}  // namespace kestro
