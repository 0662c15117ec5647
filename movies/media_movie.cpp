#include "movies/media_movie.h"

#include "movies/media_volume.h"
#include "platform/platform.h"
#include "presentation/windows.h"

namespace kestro::movies {

MediaMovie::MediaMovie(MediaPlayerState& state, platform::Platform& platform,
                       const Windows& windows)
    : state_(state), platform_(platform), windows_(windows) {}

int MediaMovie::start() {
  const bool mci = state_.back_end == MediaPlayerBackEnd::mci;
  if (!mci && state_.file_name.empty()) return -1;
  release();
  if (state_.file_name.empty() || !player_.open(path_, mixer_)) {
    state_.mci_open = false;
    return mci ? 0 : -2;
  }
  if (mci) state_.mci_open = true;
  rect_ = movie_window_rect(state_, movie_geometry(windows_));
  player_.set_output_size(rect_.width, rect_.height);
  apply_volume();
  const uint32_t now = platform_.now_ms();
  player_.run(now);
  // The first picture shows at once, as the player window does when it opens.
  if (player_.advance(now)) show();
  return 0;
}

void MediaMovie::halt() {
  player_.stop(platform_.now_ms());
}

void MediaMovie::release() {
  player_.close();
  if (overlay_shown_) platform_.show_overlay(0, nullptr, 0, 0, 0, 0, 0);
  overlay_shown_ = false;
}

void MediaMovie::apply_volume() {
  player_.set_volume(media_volume_centibels(state_.back_end, state_.volume));
}

void MediaMovie::reposition() {
  if (!state_.playing || !player_.is_open()) return;
  const MovieRect r = movie_window_rect(state_, movie_geometry(windows_));
  if (r == rect_) return;
  rect_ = r;
  player_.set_output_size(r.width, r.height);
  // The picture on screen is converted again at the new size, even when the movie is halted.
  if (player_.advance(platform_.now_ms())) show();
}

void MediaMovie::frame_step() {
  if (!player_.is_open()) return;
  if (player_.advance(platform_.now_ms())) show();
  if (!player_.ended()) return;
  if (state_.back_end == MediaPlayerBackEnd::filter_graph) {
    release();  // the graph is released at its end notice
    state_.playing = false;
  } else if (state_.mci_open) {
    state_.playing = false;  // the device stays open until the release command
  }
}

bool MediaMovie::holds_presentation() const {
  return state_.back_end == MediaPlayerBackEnd::mci ? state_.mci_open : state_.playing;
}

void MediaMovie::show() {
  const uint8_t* pixels = player_.picture();
  if (!pixels) return;
  platform_.show_overlay(0, reinterpret_cast<const uint32_t*>(pixels), player_.picture_width(),
                         player_.picture_height(), player_.picture_width() * 4, rect_.x, rect_.y);
  overlay_shown_ = true;
}

}  // namespace kestro::movies
