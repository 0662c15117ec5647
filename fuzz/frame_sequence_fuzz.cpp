// Frame-sequence files as the sequence command meets them: the header and frame table read, the
// images unscrambled, and every frame's colour and alpha images decoded into a bounded target.
#include <vector>

#include "codecs/frame_sequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestro;
  auto s = codecs::load_frame_sequence(FileBuffer(data, data + size));
  if (!s) return 0;
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  // A few frames at most: each decode is bounded by the picture limits, not by the frame count.
  for (int32_t i = 0; i < s->frame_count && i < 8; ++i) {
    codecs::decode_frame_colour(s->colour(i), [&](int w, int h) -> codecs::FrameTarget {
      // Small files may ask for big pictures; the runtime allocates what the layer rule allows,
      // the fuzzer only what a small picture needs.
      if (size_t(w) * size_t(h) > (1u << 22)) return {};
      width = w, height = h;
      pixels.assign(size_t(w) * size_t(h) * 4, 0);
      return {pixels.data(), size_t(w) * 4};
    });
    if (!pixels.empty())
      codecs::decode_frame_alpha(s->alpha(i), pixels.data(), width, height, size_t(width) * 4);
  }
  return 0;
}
