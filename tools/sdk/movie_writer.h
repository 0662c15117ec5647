#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace kestro::sdk {

// One picture of a movie in the encoder's planes (4:2:0): full-size luma, half-size chroma.
struct MoviePicture {
  uint8_t* y;
  uint8_t* cb;
  uint8_t* cr;
  int y_stride;
  int c_stride;
  int width;  // the picture; the planes are rounded up to whole 16 x 16 blocks
  int height;
};

// What write_theora_movie makes: an Ogg file with a Theora stream of generated pictures and,
// when `tone_hz` is above 0, a Vorbis stream of a sine tone of the movie's length.
struct MovieRecipe {
  int width = 64;
  int height = 48;
  int frames = 30;
  int fps_numerator = 30;
  int fps_denominator = 1;
  int quality = 48;  // 0..63
  int keyframe_interval = 64;
  int picture_x = 0;  // where the picture starts in the coded frame (its planes' left margin)
  double tone_hz = 440;
  int sample_rate = 22050;
  int channels = 2;
  // Draws frame n; empty: draw_marked_frame.
  std::function<void(int n, const MoviePicture&)> draw;
};

// Frame n with its number as a row of eight cells across the top quarter of the picture, bit
// 7 first, white for 1 and black for 0 (read back with read_frame_marker), over colour bands
// that move with n.
void draw_marked_frame(int n, const MoviePicture& picture);
// The number that draw_marked_frame wrote, from BGRA rows of the decoded picture (top row
// first): -1 when a cell is neither clearly white nor clearly black.
int read_frame_marker(const uint8_t* bgra, size_t pitch, int width, int height);

// The Ogg file's bytes (fixed serial numbers: the same recipe gives the same bytes); empty when
// the encoder refuses the recipe.
std::vector<uint8_t> write_theora_movie(const MovieRecipe& recipe);

}  // namespace kestro::sdk
