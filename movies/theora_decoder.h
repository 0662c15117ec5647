#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "movies/ogg_packets.h"

namespace kestro::movies {

// Frames larger than this (in pixels of the coded frame) are refused before any decoder memory
// is taken: 4096 x 4096 holds every usual movie size up to 4K.
inline constexpr int64_t kMaxMoviePixels = int64_t(4096) * 4096;

// Where decoded frames go: the engine owns the frame buffer. `resize` is called with the
// picture's size before the first frame; `row` gives row r of the buffer (width x 4 bytes of
// BGRA), or null when the buffer is absent.
struct MovieFrameTarget {
  std::function<uint8_t*(int row)> row;
  std::function<void(int width, int height)> resize;
};

// The movie side of the companion library, over libtheora and libogg: the Theora stream of an
// Ogg file, decoded frame by frame into the engine's frame buffer as BGRA.
//
// Frames are asked for by index; a later index decodes forward through the frames between (their
// pictures are not converted), an earlier one starts again from the first frame. A damaged
// packet fails its own frame only.
class TheoraMovieDecoder {
 public:
  TheoraMovieDecoder();
  ~TheoraMovieDecoder();
  TheoraMovieDecoder(const TheoraMovieDecoder&) = delete;
  TheoraMovieDecoder& operator=(const TheoraMovieDecoder&) = delete;

  // On (the engine's choice): the picture's top row goes to row 0 of the buffer; off: to the
  // last row, as a bottom-up bitmap holds it.
  void set_vertical_reverse(bool on) { vertical_reverse_ = on; }
  // Reads the first Theora stream of the file and its three headers, then gives the target the
  // picture's size. False when the file holds no usable Theora stream (nothing decodes then).
  bool load(const MovieFileAccess& file, MovieFrameTarget target);
  // The same from the stream's packets, already read (read_ogg_streams).
  bool load(OggPackets packets, MovieFrameTarget target);
  static bool is_theora_header(std::span<const uint8_t> first_packet);
  bool loaded() const;
  // Puts frame `index` into the frame buffer; false when it is out of range, its packet is
  // damaged or the buffer is absent (the buffer then keeps what it held).
  bool decode_frame(int64_t index);
  // The frame now in the buffer, -1 before the first.
  int64_t now_frame() const { return in_buffer_; }
  int64_t total_frames() const;
  int64_t total_time_ms() const;
  int width() const;
  int height() const;

 private:
  struct State;
  bool restart();
  bool convert();

  std::unique_ptr<State> state_;
  MovieFrameTarget target_;
  bool vertical_reverse_ = false;
  int64_t next_ = 0;  // the frame whose packet goes in next
  int64_t in_buffer_ = -1;
};

}  // namespace kestro::movies
