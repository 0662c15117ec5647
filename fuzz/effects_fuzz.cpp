// The pixel work of the layer-operation command on small pictures with the values a script can
// give: rectangles inside the picture for the filters (the command clamps them), unclamped ones
// for resizing and placement, any value 1 and 2, any angle. Every read and write must stay
// inside the buffers, and the filters and resizes through the kernels of this processor must give
// the bytes of the plain per-pixel code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include "graphics/fill_operations.h"
#include "graphics/layer_blends.h"
#include "graphics/pixel_filters.h"
#include "graphics/resize.h"
#include "graphics/rotate.h"
#include "graphics/row_kernels.h"

namespace {

using kestro::graphics::PixelBuffer;
using kestro::graphics::Rect;

struct Input {
  const uint8_t* p;
  size_t n;
  int64_t take(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      v = v << 8 | (n ? *p : 0);
      if (n) ++p, --n;
    }
    return bytes == 8 ? int64_t(v) : int64_t(v) - (int64_t(1) << (bytes * 8 - 1));
  }
  int small(int max) { return int(uint64_t(take(1) + 128) % uint64_t(max)) + 1; }
};

// A second buffer of the same size for the run through the kernels, and the comparison.
PixelBuffer like(const PixelBuffer& b) {
  PixelBuffer c;
  c.allocate(b.width(), b.height());
  return c;
}
void same(const PixelBuffer& a, const PixelBuffer& b) {
  if (std::memcmp(a.data(), b.data(), a.pitch() * size_t(a.height())) != 0) std::abort();
}

PixelBuffer picture(Input& in) {
  PixelBuffer b;
  b.allocate(in.small(9), in.small(9));
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width() * 4; ++x) b.row(y)[x] = uint8_t(in.take(1));
  return b;
}

// A rectangle inside `b`, possibly inverted, as the command leaves it after clamping.
Rect clamped(Input& in, const PixelBuffer& b) {
  return {in.small(b.width()) - 1, in.small(b.height()) - 1, in.small(b.width()) - 1,
          in.small(b.height()) - 1};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestro::graphics;
  Input in{data, size};
  const int op = int(uint64_t(in.take(1) + 128) % 8);
  PixelBuffer a = picture(in);
  PixelBuffer b = picture(in);
  const int64_t p = in.take(4), q = in.take(4);
  std::minstd_rand random(1);
  const RowKernels& kernels = row_kernels(detect_kernel_level());
  switch (op) {
    case 0: {
      const Rect r = clamped(in, a);
      if (r.empty()) break;
      PixelBuffer out;
      out.allocate(int(r.x1 - r.x0 + 1), int(r.y1 - r.y0 + 1));
      const auto f = Filter(uint64_t(in.take(1) + 128) % (int(Filter::swirl) + 1));
      const int64_t limited =
          (f == Filter::tone || f == Filter::sepia || f >= Filter::wave_horizontal)
              ? p
              : int64_t(uint64_t(p) % 257);
      apply_filter(f, {a, r, limited, q, (p & 1) != 0, &random}, out);
      PixelBuffer fast = like(out);
      std::minstd_rand again(1);
      apply_filter(f, {a, r, limited, q, (p & 1) != 0, &again, &kernels}, fast);
      same(out, fast);
      break;
    }
    case 1: {
      PixelBuffer out;
      out.allocate(in.small(12), in.small(12));
      const Rect fine{in.take(2), in.take(2), in.take(2), in.take(2)};
      const int methods[] = {10, 21, 31, 41, 51, 22};
      const int method = methods[uint64_t(p) % 6];
      const int64_t fine_w = int64_t(out.width()) * 100 + in.small(99) - 1;
      const int64_t fine_h = int64_t(out.height()) * 100 + in.small(99) - 1;
      resize_image(method, {a, fine, fine_w, fine_h, (q & 1) != 0}, out);
      PixelBuffer fast = like(out);
      resize_image(method, {a, fine, fine_w, fine_h, (q & 1) != 0, &kernels}, fast);
      same(out, fast);
      break;
    }
    case 2: {
      PixelBuffer out;
      out.allocate(a.width(), a.height());
      rotate_image(a, p * (int64_t(1) << (q & 31)), RotateVariant(1 + uint64_t(q >> 8) % 3), out);
      break;
    }
    case 3:
      blend_layer(LayerBlend(uint64_t(q) % 4), a, int(uint64_t(p) % 257), b,
                  int(uint64_t(p >> 16) % 257), in.take(2), in.take(2));
      break;
    case 4: {
      PixelBuffer out = picture(in);
      crossfade_layers(a, b, p, out, in.take(2), in.take(2));
      break;
    }
    case 5: {
      const Rect r = clamped(in, a);
      if (!r.empty()) fill_rect(a, r, Fill(uint64_t(q) % 3), p);
      if (!r.empty()) horizontal_alpha_fade(a, r, p, q);
      break;
    }
    case 6: {
      Rect box;
      if (trim_box(a, int(p & 0xff), int(q & 15), box))
        copy_rect(a, box, b, in.take(2), in.take(2));
      break;
    }
    default:
      copy_rect(a, clamped(in, a), b, in.take(2), in.take(2));
      break;
  }
  return 0;
}
