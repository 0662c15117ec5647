#pragma once
#include <cstdint>
#include <memory>

#include "audio/mixer.h"
#include "movies/ogg_packets.h"

namespace kestro::movies {

// The sound side of the companion library, over libvorbis: the first Vorbis stream of the movie
// file, decoded a little ahead of the play cursor into a streaming voice of our mixer. The voice
// plays from the load on; `pump` (each frame step) keeps its ring filled, and the position is
// what the mixer has played.
class MovieWave {
 public:
  explicit MovieWave(audio::Mixer& mixer);
  ~MovieWave();  // the voice goes with it
  MovieWave(const MovieWave&) = delete;
  MovieWave& operator=(const MovieWave&) = delete;

  // False when the file holds no usable Vorbis stream (a silent movie): nothing plays.
  bool load(const MovieFileAccess& file);
  // The same from the stream's packets, already read (read_ogg_streams).
  bool load(OggPackets packets);
  static bool is_vorbis_header(std::span<const uint8_t> first_packet);
  bool loaded() const { return voice_ >= 0; }
  void pump();
  // Sample frames played so far.
  int64_t now_sample();
  // The stream's length in sample frames (from its last page), 0 when unknown.
  int64_t total_samples() const;
  int64_t total_time_ms() const;
  uint32_t rate() const;
  int channels() const;
  // Decodes up to `frames` sample frames of 16-bit stereo or mono into `out`; the count, 0 at
  // the end.
  int decode_samples(int16_t* out, int frames);

 private:
  struct State;
  void track_cursor();

  audio::Mixer& mixer_;
  std::unique_ptr<State> state_;
  audio::Mixer::VoiceId voice_ = -1;
  uint32_t ring_bytes_ = 0;
  uint32_t last_cursor_ = 0;
  int64_t played_ = 0;   // sample frames
  int64_t written_ = 0;  // sample frames, silence after the end included
};

}  // namespace kestro::movies
