#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro {

namespace platform {
class Platform;
}
namespace graphics {
class PixelBuffer;
}

// One horizontal run of a window shape: pixels x0 .. x1 - 1 of row y belong to the window.
struct ShapeRun {
  int x0 = 0, x1 = 0, y = 0;
  bool operator==(const ShapeRun&) const = default;
};

// The window-system limit on the runs of one shape: a shape with this many runs is refused.
inline constexpr size_t kMaxShapeRuns = 2000;

// The runs of a shape made from a layer's pixels: every pixel whose colour is not black (alpha
// ignored) is part of the window, so pure black cuts holes. False when the shape has
// kMaxShapeRuns runs or more.
bool shape_runs(const graphics::PixelBuffer& pixels, std::vector<ShapeRun>& runs);

// Shapes window `index` from a layer's pixels, scaled to the window's client area. Returns 0, or
// -1 when the shape cannot be made (too many runs, no window, refused by the window system); the
// window then keeps its old shape.
int set_window_shape(platform::Platform& platform, int index, const graphics::PixelBuffer& pixels);

}  // namespace kestro
