// The SDL2 audio output: one device, opened once, float at the device's own rate when it can,
// else 16-bit (converted here from the mixer's float frames).
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audio_device.h"

namespace kestro::platform {

namespace {

class SdlAudioDevice final : public AudioDevice {
 public:
  ~SdlAudioDevice() override { close(); }

  bool open(const AudioFormat& wanted, Render render, AudioFormat& obtained,
            std::string& error) override {
    close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = SDL_GetError();
      return false;
    }
    render_ = std::move(render);
    SDL_AudioSpec want{}, have{};
    want.freq = wanted.rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = Uint16(std::clamp(wanted.period_frames, 64, 8192));
    want.callback = [](void* self, Uint8* stream, int len) {
      static_cast<SdlAudioDevice*>(self)->pull(stream, len);
    };
    want.userdata = this;
    // The device's rate and sample format are taken as they come: the mixer resamples to any
    // rate, and 16-bit output is converted here. Two channels are always asked for (SDL maps
    // them onto the device's layout).
    const int changes = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                        SDL_AUDIO_ALLOW_SAMPLES_CHANGE;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, changes);
    if (device_ == 0 && !SDL_getenv("SDL_AUDIODRIVER")) {
      // A machine without a sound card (a server, a container) still runs the game: the mix
      // goes to SDL's dummy output, at the pace of a real one, and the caller is told why.
      error = std::string("no audio device (") + SDL_GetError() + "): the sound plays into nothing";
      SDL_AudioQuit();
      if (SDL_AudioInit("dummy") == 0)
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, changes);
    }
    if (device_ == 0) {
      error = SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    if (have.format != AUDIO_F32SYS && have.format != AUDIO_S16SYS) {
      // Reopen asking for exactly 16-bit: SDL converts from it to anything.
      SDL_CloseAudioDevice(device_);
      want.format = AUDIO_S16SYS;
      device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
      if (device_ == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
      }
    }
    format_.rate = have.freq;
    format_.channels = 2;
    format_.float_samples = have.format == AUDIO_F32SYS;
    format_.period_frames = have.samples;
    scratch_.assign(size_t(std::max<int>(have.samples, 64)) * 2 * 4, 0.0f);
    obtained = format_;
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void close() override {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    render_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  bool is_open() const override { return device_ != 0; }

 private:
  void pull(Uint8* stream, int len) {
    if (format_.float_samples) {
      const int frames = len / int(sizeof(float) * 2);
      auto* out = reinterpret_cast<float*>(stream);
      std::fill_n(out, size_t(frames) * 2, 0.0f);
      if (render_) render_(out, frames);
      return;
    }
    auto* out = reinterpret_cast<int16_t*>(stream);
    int frames = len / int(sizeof(int16_t) * 2);
    const int block = int(scratch_.size() / 2);
    while (frames > 0) {
      const int n = std::min(frames, block);
      std::fill_n(scratch_.data(), size_t(n) * 2, 0.0f);
      if (render_) render_(scratch_.data(), n);
      for (int i = 0; i < n * 2; ++i)
        out[i] = int16_t(
            std::clamp(std::nearbyint(scratch_[size_t(i)] * 32768.0f), -32768.0f, 32767.0f));
      out += n * 2;
      frames -= n;
    }
  }

  SDL_AudioDeviceID device_ = 0;
  Render render_;
  AudioFormat format_;
  std::vector<float> scratch_;
};

}  // namespace

std::unique_ptr<AudioDevice> make_sdl_audio_device() {
  return std::make_unique<SdlAudioDevice>();
}

}  // namespace kestro::platform
