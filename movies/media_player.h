#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace kestro::audio {
class Mixer;
}

namespace kestro::movies {

// The media-player movie's player: FFmpeg (libavformat, libavcodec, libswscale, libswresample)
// reads a movie file (MPEG-1/2 program streams, MPEG-4 and H.264 in their containers, WMV/VC-1,
// ...) and decodes it on the caller's thread as the movie's clock asks: each frame step decodes
// the pictures that fell due and converts only the last of them to BGRA at the output size, so
// a slow frame loop drops pictures instead of slowing the movie. Its sound goes to our mixer
// through a stream voice.
//
// The clock is the caller's (platform milliseconds), so a run on the virtual clock shows the
// same pictures on every run.
class MediaPlayer {
 public:
  MediaPlayer();
  ~MediaPlayer();
  MediaPlayer(const MediaPlayer&) = delete;
  MediaPlayer& operator=(const MediaPlayer&) = delete;

  // Opens a movie (a path on disk, UTF-8) and closes the one before. False when it is not a
  // movie it can play: unreadable, an unknown or damaged container, no picture or sound that
  // it decodes, a picture larger than 8192 pixels. Sound goes to `mixer` (null: no sound).
  bool open(const std::string& path, audio::Mixer* mixer);
  void close();
  bool is_open() const;

  // The size the pictures are converted to (client pixels); 0 converts nothing.
  void set_output_size(int width, int height);
  // Starts or resumes at `now_ms`; stop halts at the current picture (the position stays).
  void run(uint32_t now_ms);
  void stop(uint32_t now_ms);
  bool running() const;
  // Sound level in hundredths of a decibel, -10000 (silent) .. 0.
  void set_volume(int32_t centibels);

  // Decodes what is due at `now_ms`: true when a new picture (or one at a new output size) is
  // in picture().
  bool advance(uint32_t now_ms);
  // The last picture and its sound have been played out.
  bool ended() const;

  // The last picture at the output size, BGRA rows of width * 4 bytes; null before the first.
  const uint8_t* picture() const;
  int picture_width() const;
  int picture_height() const;
  // The movie's own picture size (0 without pictures) and the pictures decoded so far.
  int video_width() const;
  int video_height() const;
  uint64_t pictures_decoded() const;
  uint64_t pictures_converted() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestro::movies
