#pragma once
// What the image decoder targets share: one reporter and context for the whole run. The context
// keeps the engine's GIF frame budget, so that a short input cannot ask for gigabytes.
#include <atomic>
#include <cstdint>
#include <span>

#include "base/errors.h"
#include "codecs/image_decoder.h"
#include "codecs/part_workers.h"

namespace kestro::fuzz {

struct DecodeHarness {
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  ThreadPartWorkers workers{2};
  DecodeContext context;
  DecodedImage image;

  DecodeHarness() {
    errors.set_display([](const std::string&, const std::string&, const ErrorLocation&) {});
    context.errors = &errors;
    context.message_box = [](std::string_view) {};
    context.notice = [](std::string_view) {};
  }
  // A layer's buffer that every other decode goes into, as a layer load does: resized in place
  // (keeping a larger allocation on every second of those), so that pictures of one run land
  // in what the previous ones left.
  graphics::PixelBuffer layer;
  unsigned runs = 0;

  // Decodes once; with `parallel` the `.kcg` parts go to two worker threads.
  void run(std::span<const uint8_t> bytes, uint8_t kind, bool parallel = false) {
    context.workers = parallel ? &workers : nullptr;
    if (++runs % 2 == 1) {
      decode_image(bytes, kind, "fuzz", image, context);
      return;
    }
    DecodedImage into;
    into.target = &layer;
    into.target_keeps_larger = runs % 4 == 0;
    decode_image(bytes, kind, "fuzz", into, context);
    // A sized picture always matches the buffer it was written to.
    if (into.width > 0 && !into.has_pixels()) __builtin_trap();
  }
};

inline DecodeHarness& harness() {
  static DecodeHarness h;
  return h;
}

}  // namespace kestro::fuzz
