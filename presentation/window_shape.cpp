/*
 * Cuts a window to the non-black pixels of a layer. Pixel rows become horizontal runs, which also
 * serve to count the shape against the window system's limit; the runs are then painted into a
 * byte mask of the layer's size, and that mask is resampled to the client area. The platform is
 * given a shape only after every check has passed.
 */
#include "presentation/window_shape.h"

#include <cstring>

#include "base/pixel_buffer.h"
#include "platform/platform.h"

namespace kestro {

bool shape_runs(const graphics::PixelBuffer& pixels, std::vector<ShapeRun>& runs) {
  runs.clear();
  for (int y = 0; y < pixels.height(); ++y) {
    const uint8_t* row = pixels.row(y);
    int x = 0;
    const int w = pixels.width();
    while (x < w) {
      auto solid = [&](int i) { return (row[i * 4] | row[i * 4 + 1] | row[i * 4 + 2]) != 0; };
      while (x < w && !solid(x)) ++x;
      if (x == w) break;
      const int x0 = x;
      while (x < w && solid(x)) ++x;
      // Tested before the push, so at most 1999 runs are stored; the run that would be number 2000
      // ends the scan and leaves `runs` partly filled.
      if (runs.size() + 1 >= kMaxShapeRuns) return false;
      runs.push_back({x0, x, y});
    }
  }
  return true;
}

int set_window_shape(platform::Platform& platform, int index, const graphics::PixelBuffer& pixels) {
  std::vector<ShapeRun> runs;
  if (!pixels || !shape_runs(pixels, runs)) return -1;
  platform::WindowPlacement place;
  if (!platform.window_placement(index, place) || place.client_width <= 0 ||
      place.client_height <= 0)
    return -1;
  // The layer is in game pixels; a main window drawn at another size is shaped to match its
  // picture (nearest pixel).
  std::vector<uint8_t> layer_mask(size_t(pixels.width()) * size_t(pixels.height()), 0);
  for (const ShapeRun& r : runs)
    std::memset(&layer_mask[size_t(r.y) * size_t(pixels.width()) + size_t(r.x0)], 1,
                size_t(r.x1 - r.x0));
  const int cw = place.client_width, ch = place.client_height;
  std::vector<uint8_t> mask(size_t(cw) * size_t(ch), 0);
  for (int y = 0; y < ch; ++y) {
    // Rounds down, so the source row stays below the layer's height: with 480 rows drawn on 960, y
    // = 959 reads row 479.
    const int sy = int(int64_t(y) * pixels.height() / ch);
    for (int x = 0; x < cw; ++x)
      mask[size_t(y) * size_t(cw) + size_t(x)] =
          layer_mask[size_t(sy) * size_t(pixels.width()) +
                     size_t(int64_t(x) * pixels.width() / cw)];
  }
  return platform.set_window_shape(index, mask.data(), cw, ch) ? 0 : -1;
}

}  // namespace kestro
