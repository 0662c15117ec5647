#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestro::platform {

// What the mixer asks of an output device, and what it got. The mixer always renders
// interleaved float frames; a device whose own format is 16-bit converts them.
struct AudioFormat {
  int rate = 48000;
  int channels = 2;
  bool float_samples = true;  // the device's own sample format: float, else signed 16-bit
  int period_frames = 1024;   // frames the device takes per pull
};

// One audio output. A real device pulls frames on its own thread through `render`; a device on
// the virtual clock (headless) renders only when asked, so a run's samples follow the clock
// exactly and every run gives the same samples.
class AudioDevice {
 public:
  using Render = std::function<void(float* interleaved, int frames)>;
  using ClockListener = std::function<void(uint32_t now_ms)>;
  virtual ~AudioDevice() = default;

  // Opens the device once; `render` must not block for long and must not allocate. False with
  // the reason in `error` when there is no device; true with a text in `error` when the output
  // is a stand-in (no sound card: the frames are taken at a real device's pace and dropped).
  virtual bool open(const AudioFormat& wanted, Render render, AudioFormat& obtained,
                    std::string& error) = 0;
  virtual void close() = 0;
  virtual bool is_open() const = 0;

  // --- the virtual clock (headless devices only) ------------------------------------------
  virtual bool on_virtual_clock() const { return false; }
  // Renders the frames from the last rendered one up to `frame` (counted from the open).
  virtual void render_until(uint64_t /*frame*/) {}
  virtual uint64_t frames_rendered() const { return 0; }
  // Called on the thread that moved the clock, after it moved: the sound engine runs its
  // passes and the mix for the time that passed.
  virtual void set_clock_listener(ClockListener /*listener*/) {}
};

// The SDL2 device (platform/sdl): a real output on SDL's audio thread. It can be made without
// a window, so a test can run it on SDL's "disk" or "dummy" driver.
std::unique_ptr<AudioDevice> make_sdl_audio_device();

}  // namespace kestro::platform
