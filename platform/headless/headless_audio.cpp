/*
 * Renders sound on demand into 16-bit samples. Opening fixes the format to stereo float and resets
 * the counters; render_until then pulls blocks from the render callback up to a requested frame,
 * and closing completes the file. The samples go to a WAV file, to memory, to both or to neither.
 */
#include "platform/headless/headless_audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestro::platform {

namespace {

// Least significant byte first, as WAV requires, whatever the machine's own order.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The 44-byte header of a 16-bit PCM WAV file with `data_bytes` of samples.
void wav_header(uint8_t* h, int rate, int channels, uint32_t data_bytes) {
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
  put32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  h[20] = 1, h[21] = 0;  // PCM
  h[22] = uint8_t(channels), h[23] = 0;
  put32(h + 24, uint32_t(rate));
  put32(h + 28, uint32_t(rate * channels * 2));
  h[32] = uint8_t(channels * 2), h[33] = 0;
  h[34] = 16, h[35] = 0;
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data_bytes);
}

}  // namespace

int16_t to_int16_sample(float v) {
  // Clipping comes before the cast, since 1.0 scales to 32768, one more than an int16_t holds;
  // -1.0 fits exactly.
  const float s = std::nearbyint(v * 32768.0f);
  return int16_t(std::clamp(s, -32768.0f, 32767.0f));
}

bool HeadlessAudioDevice::open(const AudioFormat& wanted, Render render, AudioFormat& obtained,
                               std::string& error) {
  std::lock_guard lock(mutex_);
  if (open_) {
    error = "the audio device is open already";
    return false;
  }
  format_ = wanted;
  format_.channels = 2;
  format_.float_samples = true;
  obtained = format_;
  render_ = std::move(render);
  rendered_ = 0;
  block_.assign(size_t(format_.period_frames) * 2, 0.0f);
  kept_.clear();
  if (!wav_path_.empty()) {
    file_ = std::fopen(wav_path_.c_str(), "wb");
    if (!file_) {
      error = "cannot write " + wav_path_;
      return false;
    }
    uint8_t header[44];
    // A header for zero bytes holds the place until finish_file knows the length and overwrites
    // it.
    wav_header(header, format_.rate, 2, 0);
    std::fwrite(header, 1, sizeof header, file_);
    file_bytes_ = 0;
  }
  open_ = true;
  return true;
}

void HeadlessAudioDevice::close() {
  std::lock_guard lock(mutex_);
  if (!open_) return;
  finish_file();
  open_ = false;
  render_ = nullptr;
}

// The cap on the length leaves room for the 36 that wav_header adds: 0xFFFFFFD0 + 36 is
// 0xFFFFFFF4, still within 32 bits.
void HeadlessAudioDevice::finish_file() {
  if (!file_) return;
  uint8_t header[44];
  // A WAV file cannot say more than 4 GiB; what lies beyond stays in the file unannounced.
  wav_header(header, format_.rate, 2, uint32_t(std::min<uint64_t>(file_bytes_, 0xFFFFFFD0u)));
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(header, 1, sizeof header, file_);
  std::fclose(file_);
  file_ = nullptr;
}

void HeadlessAudioDevice::render_until(uint64_t frame) {
  std::lock_guard lock(mutex_);
  if (!open_ || !render_) return;
  int16_t out[2048];
  while (rendered_ < frame) {
    // `frame` is a total since the open, not a count to add. With 1000 frames rendered, a period
    // of 512 and a target of 2000, the blocks are 512 and 488 frames.
    const int n = int(std::min<uint64_t>(frame - rendered_, uint64_t(format_.period_frames)));
    // Clearing first makes a callback that writes nothing yield silence instead of the previous
    // block.
    std::fill_n(block_.data(), size_t(n) * 2, 0.0f);
    render_(block_.data(), n);
    for (int done = 0; done < n * 2;) {
      const int chunk = std::min(n * 2 - done, 2048);
      for (int i = 0; i < chunk; ++i) out[i] = to_int16_sample(block_[size_t(done + i)]);
      if (file_) {
        std::fwrite(out, sizeof(int16_t), size_t(chunk), file_);
        file_bytes_ += uint64_t(chunk) * 2;
      }
      if (keep_) kept_.insert(kept_.end(), out, out + chunk);
      done += chunk;
    }
    rendered_ += uint64_t(n);
  }
}

void HeadlessAudioDevice::set_clock_listener(ClockListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void HeadlessAudioDevice::clock_moved(uint32_t now_ms) {
  std::lock_guard lock(mutex_);
  if (listener_) listener_(now_ms);
}

}  // namespace kestro::platform
