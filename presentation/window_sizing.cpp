/*
 * Pure arithmetic on sizes and rectangles that keeps the game's aspect ratio while a window is
 * resized, and sizes the picture inside a client area. It holds no state and calls no window
 * system, so results depend on the arguments alone.
 */
#include <algorithm>

#include "presentation/windows.h"

namespace kestro {
namespace {
int nearest(double v) {
  return int(v + 0.5);
}
double aspect_of(Size game) {
  return game.height > 0 ? double(game.width) / game.height : 1.0;
}
}  // namespace

Size fit_client_to_aspect(Size client, Size game, Size screen) {
  const double aspect = aspect_of(game);
  int cw = std::min(client.width, screen.width);
  int ch = std::min(client.height, screen.height);
  // A client too tall for the ratio loses height, otherwise it loses width, so the result never
  // outgrows the clipped size. For an 800x600 game, 1000x600 becomes 800x600.
  if (ch > 0 && double(cw) / ch <= aspect)
    ch = nearest(cw / aspect);
  else
    cw = nearest(ch * aspect);
  return {cw, ch};
}

Rect aspect_sizing(Rect r, SizingEdge edge, Size game, Size extra) {
  const double aspect = aspect_of(game);
  const int cw = r.right - r.left - extra.width;
  const int ch = r.bottom - r.top - extra.height;
  // `dw` is the width change that would suit the present height, `dh` the height change that would
  // suit the present width. A corner drag picks the one that enlarges: at 4:3 a 1000x600 client
  // gives dw = -200 and dh = 150, so the height grows by 150.
  const int dw = nearest(ch * aspect) - cw;
  const int dh = nearest(cw / aspect) - ch;
  switch (edge) {
    case SizingEdge::left:
    case SizingEdge::right:
      r.bottom += dh;
      break;
    case SizingEdge::top:
    case SizingEdge::bottom:
      r.right += dw;
      break;
    case SizingEdge::top_left:
      dw < 1 ? r.top -= dh : r.left -= dw;
      break;
    case SizingEdge::top_right:
      dw < 1 ? r.top -= dh : r.right += dw;
      break;
    case SizingEdge::bottom_left:
      dw < 1 ? r.bottom += dh : r.left -= dw;
      break;
    case SizingEdge::bottom_right:
      dw < 1 ? r.bottom += dh : r.right += dw;
      break;
  }
  return r;
}

Size fit_picture(Size game, Size client, Size screen, ScaleMode mode, bool maximized_window) {
  const int W = game.width, H = game.height, cw = client.width, ch = client.height;
  // True when height is the tighter limit. An 800x600 game in 1920x1080 is `wider`: fit gives
  // 1440x1080, fill gives 1920x1440.
  const bool wider = double(ch) <= double(H) * cw / (W ? W : 1);
  // A zero game dimension uses the client's instead of dividing by it.
  auto scaled_w = [&] { return H ? W * ch / H : cw; };
  auto scaled_h = [&] { return W ? H * cw / W : ch; };
  Size s;
  if (mode == ScaleMode::fit || maximized_window) {
    s = wider ? Size{scaled_w(), ch} : Size{cw, scaled_h()};
  } else if (mode == ScaleMode::fill) {
    s = wider ? Size{cw, scaled_h()} : Size{scaled_w(), ch};
  } else if (mode == ScaleMode::stretch) {
    s = {cw, ch};
  } else {
    s = {W, H};
  }
  // Fill is exempt because it works by overflowing and being cropped.
  if (mode != ScaleMode::fill && (s.width > screen.width || s.height > screen.height)) s = screen;
  return s;
}

}  // namespace kestro
