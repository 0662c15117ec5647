#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "audio/mixer.h"

namespace kestro::audio {

// A voice fed from a stream (a movie's decoded sound) instead of a file: PCM is appended behind
// what was written before and the mixer plays it in order. What has been played is cleared at
// once, so a feeder that falls behind makes silence, not an echo of the ring's old contents; the
// stream then goes on from the play cursor.
class StreamVoice {
 public:
  // A ring of `ring_ms` of PCM in the mixer; valid() is false when the format is not playable.
  StreamVoice(Mixer& mixer, const PcmFormat& format, uint32_t ring_ms = 1000);
  ~StreamVoice();
  StreamVoice(const StreamVoice&) = delete;
  StreamVoice& operator=(const StreamVoice&) = delete;

  bool valid() const { return id_ >= 0; }
  const PcmFormat& format() const { return format_; }

  // Appends whole frames of `pcm` while the ring has room; returns the bytes taken.
  size_t push(std::span<const uint8_t> pcm);
  // Bytes written and not yet played.
  uint64_t queued();
  // Bytes played since the start (the stream's clock).
  uint64_t played();

  void play();
  void pause();
  void set_volume(int32_t centibels);

 private:
  void update();  // follows the play cursor and clears what it passed

  Mixer& mixer_;
  PcmFormat format_;
  Mixer::VoiceId id_ = -1;
  uint32_t ring_bytes_ = 0;
  uint32_t last_cursor_ = 0;
  uint64_t played_ = 0;   // bytes the cursor has passed
  uint64_t written_ = 0;  // bytes of the stream written (absolute)
  bool playing_ = false;
  std::vector<uint8_t> zeros_;
};

}  // namespace kestro::audio
