#pragma once
#include <cstdint>
#include <string_view>

#include "audio/sound_record.h"

namespace kestro {
class FileLayer;
}

namespace kestro::audio {

class Mixer;

// What the sound thread does to one voice: loading and preparing its file, seeking, filling
// a half of its ring, starting, fading, counting passes, pausing. Every call runs under the
// sound lock. Results below 0 are internal failures: the voice stays unloaded or silent.
class VoicePlayer {
 public:
  VoicePlayer(Mixer& mixer, FileLayer& files) : mixer_(mixer), files_(files) {}

  // Request 1 on an unloaded voice: reads the file (or makes the silence) and prepares it.
  int load(SoundNode& n, std::string_view name);
  // Opens the decoder and makes the voice's ring in the mixer (load and resume).
  int prepare(SoundNode& n);
  void unload(SoundNode& n);
  void seek(SoundNode& n, int64_t ms);
  int fill_half(SoundNode& n);
  // Request 2 from states 0 and 1: seek to the start, fill, start with the fade.
  int start(SoundNode& n, int32_t fade_ms, uint32_t now);
  // Starts a fade from the current volume to `target` over `ms` (0: at once).
  static void begin_fade(SoundRecord& r, int32_t target, int32_t ms, uint32_t now);
  // One fade step; true when the fade reached its target.
  static bool fade_step(SoundRecord& r, uint32_t now);
  // Advances the played bytes by the cursor's move; 1 when a pass ended and the play count is
  // used up (the caller unloads).
  int track(SoundNode& n);
  int refill(SoundNode& n);
  void pause(SoundNode& n, uint32_t now);
  int resume(SoundNode& n, uint32_t now);
  // Sends a volume (already scaled by the groups) and the pan and frequency to the mixer.
  void send_volume(const SoundRecord& r, int32_t effective);
  void send_pan(const SoundRecord& r);
  void send_frequency(const SoundRecord& r);

  // The keep-alive voice's sound: 0.5 s of 8-bit mono silence at 8000 Hz as a WAV file.
  static FileBuffer silence_wav();

 private:
  int create_ring(SoundRecord& r);
  void release_ring(SoundRecord& r);
  Mixer& mixer_;
  FileLayer& files_;
};

}  // namespace kestro::audio
