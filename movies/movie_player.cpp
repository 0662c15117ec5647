#include "movies/movie_player.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/format.h"
#include "base/sjis.h"
#include "graphics/layer_tree.h"

namespace kestro::movies {

MoviePlayer::MoviePlayer(graphics::LayerTree& layers, audio::Mixer& mixer)
    : layers_(layers), mixer_(mixer) {}

MoviePlayer::~MoviePlayer() = default;

void MoviePlayer::reset_buffer(int width, int height) {
  rows_.clear();
  buffer_.reset();
  buffer_width_ = width;
  buffer_height_ = height;
  const int64_t pixels = int64_t(width) * int64_t(height);
  if (pixels > 1 && notice)
    notice(format_message(utf8_to_sjis("メモリ確保します. OGV_SX = %d, OGV_SY = %d"),
                          {FormatArg(width), FormatArg(height)}));
  bool ok = width > 0 && height > 0 && pixels <= kMaxMoviePixels;
  if (ok) {
    // Not cleared: every row is written by the conversion before any row is read.
    buffer_.reset(new (std::nothrow) uint8_t[size_t(pixels) * 4]);
    ok = buffer_ != nullptr;
  }
  if (!ok) {
    if (message_box)
      message_box(format_message(utf8_to_sjis("メモリ確保失敗. OGV_SX = %d, OGV_SY = %d"),
                                 {FormatArg(width), FormatArg(height)}));
    return;  // the buffer stays absent: no frame reaches the layer
  }
  rows_.resize(size_t(height));
  for (int r = 0; r < height; ++r) rows_[size_t(r)] = buffer_.get() + size_t(r) * size_t(width) * 4;
}

void MoviePlayer::open(FileBuffer file, std::string layer_path, uint32_t now_ms) {
  close();
  reset_buffer(1, 1);
  file_ = std::move(file);
  const MovieFileAccess access{[this](uint8_t* to, size_t offset, size_t count) -> size_t {
                                 if (offset >= file_.size()) return 0;
                                 const size_t n = std::min(count, file_.size() - offset);
                                 std::memcpy(to, file_.data() + offset, n);
                                 return n;
                               },
                               [this] { return file_.size(); }};
  // The pictures and the sound from one pass over the file; their packets are copies of part of
  // it, so they can never outgrow it.
  auto streams = read_ogg_streams(
      access, {TheoraMovieDecoder::is_theora_header, MovieWave::is_vorbis_header}, file_.size());
  movie_ = std::make_unique<TheoraMovieDecoder>();
  movie_->set_vertical_reverse(true);
  movie_->load(std::move(streams[0]), {[this](int r) -> uint8_t* {
                                         if (r < 0 || size_t(r) >= rows_.size()) return nullptr;
                                         return direct_ ? direct_->row(r) : rows_[size_t(r)];
                                       },
                                       [this](int w, int h) {
                                         if (w != buffer_width_ || h != buffer_height_)
                                           reset_buffer(w, h);
                                       }});
  wave_ = std::make_unique<MovieWave>(mixer_);
  wave_->load(std::move(streams[1]));
  total_frames_ = movie_->total_frames();
  layer_path_ = std::move(layer_path);
  current_frame_ = 0;
  shown_frame_ = -1;
  start_ms_ = now_ms;
  elapsed_ms_ = 0;
  show_frame(0);
  playing_ = true;
}

void MoviePlayer::show_frame(int64_t index) {
  if (!movie_) return;
  graphics::LayerNode* node = layers_.find_node(layers_.root(), layer_path_, 0);
  graphics::PixelBuffer* p = node && node->record ? node->record->pixels : nullptr;
  // A layer that holds the whole picture takes the conversion itself, which spares a copy of
  // every frame; a smaller one gets the top-left part of the frame buffer. A frame already
  // decoded (into the frame buffer, else it would be shown) is copied.
  const bool direct = p && p->width() >= buffer_width_ && p->height() >= buffer_height_ &&
                      !rows_.empty() && index != movie_->now_frame();
  direct_ = direct ? p : nullptr;
  const bool decoded = movie_->decode_frame(index);
  direct_ = nullptr;
  if (!decoded || index == shown_frame_ || !p) return;
  if (!direct) {
    // The layer keeps its size: a smaller layer shows the movie's top-left part.
    const int w = std::min(buffer_width_, p->width()), h = std::min(buffer_height_, p->height());
    for (int r = 0; r < h && size_t(r) < rows_.size(); ++r)
      std::memcpy(p->row(r), rows_[size_t(r)], size_t(w) * 4);
  }
  layers_.mark_whole(node);
  shown_frame_ = index;
}

void MoviePlayer::step(uint32_t now_ms) {
  if (!playing_) return;
  elapsed_ms_ = now_ms - start_ms_;
  const int64_t index = int64_t(elapsed_ms_) * kMovieFramesPerSecond / 1000;
  if (index >= total_frames_) {
    close();
    return;
  }
  current_frame_ = index;
  if (wave_) wave_->pump();
  show_frame(index);
}

void MoviePlayer::close() {
  movie_.reset();
  wave_.reset();
  rows_.clear();
  buffer_.reset();
  file_.clear();
  file_.shrink_to_fit();
  layer_path_.clear();
  playing_ = false;
  shown_frame_ = -1;
}

int64_t MoviePlayer::now_sample() {
  return wave_ ? wave_->now_sample() : 0;
}

int probe_movie_file(std::span<const uint8_t> head, bool exists) {
  if (!exists) return 0;
  if (head.size() < 4 || head[0] != 0 || head[1] != 0 || head[2] != 1 || head[3] != 0xBA)
    return 255;
  if (head.size() < 5) return 255;
  if (head[4] >= 0x20 && head[4] <= 0x2F) return 1;
  if (head[4] >= 0x40) return 2;
  return 255;
}

}  // namespace kestro::movies
