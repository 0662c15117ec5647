#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "movies/movie_wave.h"
#include "movies/theora_decoder.h"
#include "resources/file_buffer.h"

namespace kestro {
namespace graphics {
class LayerTree;
class PixelBuffer;
}  // namespace graphics
namespace audio {
class Mixer;
}
}  // namespace kestro

namespace kestro::movies {

// The movie rate of every Theora movie in a layer, whatever its own rate says.
inline constexpr int kMovieFramesPerSecond = 30;

// The one Theora movie that plays into a layer: the file bytes, the decoders, the engine-owned
// frame buffer (BGRA rows with their row table) and the timing. Every frame step shows the
// frame that the time since the start asks for (30 per second), so a slow frame loop skips
// frames instead of slowing the movie; when that frame is past the last, the movie closes.
//
// The target layer is kept by its path and looked up at each copy: a layer that a script
// deletes while the movie plays only stops receiving frames.
class MoviePlayer {
 public:
  MoviePlayer(graphics::LayerTree& layers, audio::Mixer& mixer);
  ~MoviePlayer();
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;

  // A plain message box (Shift-JIS text): the frame buffer's allocation failure.
  std::function<void(std::string_view text)> message_box;
  // The frame buffer's allocation notice (Shift-JIS text), "メモリ確保します. ...".
  std::function<void(std::string_view text)> notice;

  // Replaces any movie: takes the file bytes, loads the movie and its sound, shows frame 0 into
  // the layer at `layer_path` and starts the clock at `now_ms`.
  void open(FileBuffer file, std::string layer_path, uint32_t now_ms);
  // The frame step: shows the frame of the time elapsed since the start, or ends the movie.
  void step(uint32_t now_ms);
  // Frees the decoders, the frame buffer and the file bytes; the layer keeps its last frame.
  void close();

  bool playing() const { return playing_; }
  int64_t total_frames() const { return total_frames_; }
  int64_t current_frame() const { return current_frame_; }
  // The sample position of the movie's sound (0 without sound).
  int64_t now_sample();
  int frame_width() const { return buffer_width_; }
  int frame_height() const { return buffer_height_; }

  // The size the play command asked for (the main window's size by default).
  int32_t requested_width = 0;
  int32_t requested_height = 0;

 private:
  void show_frame(int64_t index);
  void reset_buffer(int width, int height);

  graphics::LayerTree& layers_;
  audio::Mixer& mixer_;
  bool playing_ = false;
  std::string layer_path_;
  FileBuffer file_;
  std::unique_ptr<TheoraMovieDecoder> movie_;
  std::unique_ptr<MovieWave> wave_;
  // The engine's frame buffer: left untouched (so never paged in) while every frame goes
  // straight into a layer that holds the whole picture.
  std::unique_ptr<uint8_t[]> buffer_;
  std::vector<uint8_t*> rows_;
  graphics::PixelBuffer* direct_ = nullptr;  // the layer the decoder writes into, while it does
  int buffer_width_ = 1;
  int buffer_height_ = 1;
  int64_t total_frames_ = 0;
  int64_t current_frame_ = 0;
  int64_t shown_frame_ = -1;  // the frame the layer holds, so that a repeat is not copied again
  uint32_t start_ms_ = 0;
  uint32_t elapsed_ms_ = 0;
};

// The file-type probe of the movie query over a file's first bytes: 0 for a missing file (an
// empty span), 1 an MPEG-1 program stream, 2 an MPEG-2 program stream, 255 anything else.
int probe_movie_file(std::span<const uint8_t> head, bool exists);

}  // namespace kestro::movies
