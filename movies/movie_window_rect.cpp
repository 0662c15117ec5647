/*
 * Places a movie rectangle given in game pixels within the client area. The window and
 * presentation values are first copied into a plain MovieGeometry, so the placement depends only
 * on its two arguments. The back end then selects one of two formulas, which differ in whether the
 * position is scaled.
 */
#include "movies/movie_window_rect.h"

#include "presentation/windows.h"

namespace kestro::movies {

MovieGeometry movie_geometry(const Windows& windows) {
  const PresentationState& pr = windows.presentation;
  MovieGeometry g;
  g.picture_width = windows.records[0].width;
  g.picture_height = windows.records[0].height;
  g.working_width = pr.working_width;
  g.working_height = pr.working_height;
  g.offset_x = pr.offset_x;
  g.offset_y = pr.offset_y;
  g.client_width = pr.client_width;
  g.client_height = pr.client_height;
  g.fill = pr.scale_mode == ScaleMode::fill;
  return g;
}

namespace {

// `value` * `to` / `from` in integers; unchanged when `from` is 0.
int32_t scaled(int32_t value, int to, int from) {
  // The 64-bit product avoids overflow, and the division drops the fraction: 101 * 960 / 640 gives
  // 151.
  return from == 0 ? value : int32_t(int64_t(value) * to / from);
}

// The position is truncated once, after the offset is added: x 33 at scale 1.5 with offset 10
// gives 59.5, so 59. A picture side of 0 counts as scale 1.
MovieRect filter_graph_rect(const MediaPlayerState& s, const MovieGeometry& g) {
  const double sx = g.picture_width ? double(g.working_width) / g.picture_width : 1.0;
  const double sy = g.picture_height ? double(g.working_height) / g.picture_height : 1.0;
  return {int32_t(g.offset_x + sx * s.x), int32_t(g.offset_y + sy * s.y),
          scaled(s.width, g.working_width, g.picture_width),
          scaled(s.height, g.working_height, g.picture_height)};
}

MovieRect mci_rect(const MediaPlayerState& s, const MovieGeometry& g) {
  int left = g.offset_x, top = g.offset_y, w = g.working_width, h = g.working_height;
  if (g.fill && g.picture_width > 0 && g.picture_height > 0) {
    // In "fill" the picture overflows the client area; the movie keeps to the part that fits.
    const int fitted_h = int(int64_t(g.picture_height) * g.client_width / g.picture_width);
    // A 640x480 picture in a 1920x1080 client would need height 1440, so the height limits: w
    // becomes 1440, h 1080 and left 240.
    if (g.client_height > fitted_h) {
      w = g.client_width;
      h = fitted_h;
    } else {
      w = int(int64_t(g.picture_width) * g.client_height / g.picture_height);
      h = g.client_height;
    }
    left = (g.client_width - w) / 2;
    top = (g.client_height - h) / 2;
  }
  return {int32_t(left + int64_t(s.x)), int32_t(top + int64_t(s.y)),
          scaled(s.width, w, g.picture_width), scaled(s.height, h, g.picture_height)};
}

}  // namespace

MovieRect movie_window_rect(const MediaPlayerState& state, const MovieGeometry& g) {
  return state.back_end == MediaPlayerBackEnd::mci ? mci_rect(state, g)
                                                   : filter_graph_rect(state, g);
}

}  // namespace kestro::movies
