#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace kestro::audio {

// A voice's PCM layout: integer samples of 8 (unsigned), 16, 24 or 32 bits, one or two
// channels, interleaved.
struct PcmFormat {
  uint16_t channels = 0;
  uint16_t bits = 0;
  uint32_t rate = 0;
  uint32_t block_align() const { return uint32_t(channels) * (bits / 8); }
  uint32_t bytes_per_second() const { return rate * block_align(); }
  bool valid() const {
    return (channels == 1 || channels == 2) &&
           (bits == 8 || bits == 16 || bits == 24 || bits == 32) && rate >= 1 && rate <= 384000;
  }
};

// Our stand-in for the sound card's secondary buffers: each voice is a ring of PCM bytes that
// the sound thread fills and the mixer plays from at the voice's rate, resampled to the
// device's rate, with volume and pan in hundredths of a decibel. The play cursor moves only as
// frames are mixed, so the sound thread's position arithmetic follows the mix sample-exactly.
//
// A change of gain (volume, pan, start, release) ramps over kRampMs so that no step is heard
// as a click; a released voice keeps playing its ramp to silence before it goes.
class Mixer {
 public:
  static constexpr int kRampMs = 4;
  using VoiceId = int32_t;  // -1: none

  explicit Mixer(uint32_t device_rate = 48000);
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;
  ~Mixer();

  uint32_t device_rate() const { return device_rate_; }
  void set_device_rate(uint32_t rate);

  // The sound thread's side. A new voice is stopped, silent (gain 0), at cursor 0, at the
  // format's own rate, its buffer zero-filled. -1 when the format is not playable.
  VoiceId create(const PcmFormat& format, uint32_t buffer_bytes);
  void release(VoiceId id);
  // Copies `bytes` into the ring at `offset`, wrapping at its end.
  void write(VoiceId id, uint32_t offset, std::span<const uint8_t> bytes);
  void play(VoiceId id);  // looping from the cursor
  void stop(VoiceId id);
  uint32_t cursor(VoiceId id) const;  // byte offset of the play cursor
  void set_volume(VoiceId id, int32_t centibels);
  void set_pan(VoiceId id, int32_t centibels);
  void set_frequency(VoiceId id, uint32_t hz);
  // The bytes of the frame at the play cursor; false when the voice is gone.
  bool frame_at_cursor(VoiceId id, std::span<uint8_t> out) const;
  // Frees the buffers of released voices whose ramp has ended (never done while mixing).
  void collect();
  int active_voices() const;

  // The device's side: adds every playing voice into `out` (interleaved stereo float).
  void render(float* out, int frames);

  std::mutex& lock() const { return mutex_; }

 private:
  struct Voice;
  Voice* voice(VoiceId id) const;
  void retarget(Voice& v);
  void mix_voice(Voice& v, float* out, int frames);

  mutable std::mutex mutex_;
  uint32_t device_rate_;
  int ramp_frames_;
  std::vector<std::unique_ptr<Voice>> voices_;
};

}  // namespace kestro::audio
