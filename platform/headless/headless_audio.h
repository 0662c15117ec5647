#pragma once
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_device.h"

namespace kestro::platform {

// The headless output: no sound card, time is the platform's virtual clock. It renders only
// when the sound engine asks (render_until), and can keep the mix as a 16-bit stereo WAV file
// (--audio-out), so tests compare samples exactly.
class HeadlessAudioDevice final : public AudioDevice {
 public:
  explicit HeadlessAudioDevice(std::string wav_path = {}) : wav_path_(std::move(wav_path)) {}
  ~HeadlessAudioDevice() override { close(); }

  bool open(const AudioFormat& wanted, Render render, AudioFormat& obtained,
            std::string& error) override;
  void close() override;
  bool is_open() const override { return open_; }

  bool on_virtual_clock() const override { return true; }
  void render_until(uint64_t frame) override;
  uint64_t frames_rendered() const override { return rendered_; }
  void set_clock_listener(ClockListener listener) override;

  // The platform's clock moved to `now_ms` (called by the headless platform's sleep).
  void clock_moved(uint32_t now_ms);
  // What was rendered since the open, as 16-bit samples (kept only when `keep_samples`).
  void keep_samples(bool keep) { keep_ = keep; }
  const std::vector<int16_t>& samples() const { return kept_; }

 private:
  void finish_file();

  std::string wav_path_;
  std::recursive_mutex mutex_;  // the listener renders from inside clock_moved
  bool open_ = false;
  Render render_;
  ClockListener listener_;
  AudioFormat format_;
  uint64_t rendered_ = 0;
  std::vector<float> block_;
  std::FILE* file_ = nullptr;
  uint64_t file_bytes_ = 0;
  bool keep_ = false;
  std::vector<int16_t> kept_;
};

// A float sample as the 16-bit value a WAV file holds: scaled, rounded, clipped.
int16_t to_int16_sample(float v);

}  // namespace kestro::platform
