#pragma once
#include <cstdint>
#include <string>

#include "movies/media_player.h"
#include "movies/media_player_state.h"
#include "movies/movie_window_rect.h"

namespace kestro {
struct Windows;
namespace platform {
class Platform;
}
namespace audio {
class Mixer;
}
}  // namespace kestro

namespace kestro::movies {

// The media-player movie on the main window: the player, the rectangle it is shown in (laid over
// the client area through the platform's overlay, as the system player's child window lay over
// the game's window) and the end notice. Both back ends of the settings file are this one
// player; the back end still decides the rectangle, the volume scale and when the game picture
// is held back.
class MediaMovie {
 public:
  MediaMovie(MediaPlayerState& state, platform::Platform& platform, const Windows& windows);

  // Where the sound goes (null: none); read at each start.
  void set_mixer(audio::Mixer* mixer) { mixer_ = mixer; }

  // The stored file's place on disk (the play command checked it).
  void set_path(std::string path) { path_ = std::move(path); }
  const std::string& path() const { return path_; }

  // Starts the stored file in the stored rectangle at the stored volume, releasing the movie
  // before. 0 started, -1 no file name, -2 the file does not play (the filter graph's
  // failures). On the MCI back end the open flag takes the outcome and nothing fails.
  int start();
  // Halts the movie where it is (the play command's stop).
  void halt();
  // Releases the player and removes the movie from the window (the release command, shutdown).
  // The stored file stays: the release command forgets it itself.
  void release();
  // The stored volume to the running player.
  void apply_volume();
  // The client area changed: the movie follows the picture.
  void reposition();
  // The frame step: decodes what is due and shows it; the end of the movie clears the playing
  // flag (and, on the filter graph, releases the player, as its end notice does).
  void frame_step();

  // The game picture is held back: on the MCI back end while its device is open, on the filter
  // graph while the movie plays.
  bool holds_presentation() const;

  MovieRect rect() const { return rect_; }
  MediaPlayer& player() { return player_; }

 private:
  void show();  // the player's picture into the overlay

  MediaPlayerState& state_;
  platform::Platform& platform_;
  const Windows& windows_;
  audio::Mixer* mixer_ = nullptr;
  MediaPlayer player_;
  std::string path_;
  MovieRect rect_;
  bool overlay_shown_ = false;
};

}  // namespace kestro::movies
