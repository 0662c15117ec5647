#pragma once
#include <cstdint>

#include "movies/media_player_state.h"

namespace kestro {
struct Windows;
}

namespace kestro::movies {

// Where the main window shows the game picture, as the movie rectangle is placed against it.
struct MovieGeometry {
  int picture_width = 0, picture_height = 0;  // the game's size
  int working_width = 0, working_height = 0;  // the picture as drawn in the client area
  int offset_x = 0, offset_y = 0;             // its top-left corner in the client area
  int client_width = 0, client_height = 0;
  bool fill = false;  // scale mode "fill": the picture is larger than the client area
};

MovieGeometry movie_geometry(const Windows& windows);

// A rectangle in client pixels.
struct MovieRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const MovieRect&) const = default;
};

// The movie window's rectangle for the stored rectangle (game pixels) on the chosen back end.
// The filter graph scales position and size by working frame / picture and adds the picture
// offset; the MCI device scales only the size, against the area of the picture (in "fill" mode
// the area that fits the client area, centred) and adds the area's corner to the unscaled
// position.
MovieRect movie_window_rect(const MediaPlayerState& state, const MovieGeometry& g);

}  // namespace kestro::movies
