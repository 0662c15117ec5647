/*
 * Mixes looping PCM rings into stereo float output, resampling each by linear interpolation. The
 * control calls and render share voices_ under mutex_, so a setting takes effect between two
 * render calls. Gain changes go through retarget, which works out target gains and a step per
 * frame. mix_voice then cuts the output into chunks that end with a ramp or at the ring's last
 * frame, and gives each to the mix_frames variant for its sample width, channels and ramping.
 * Released voices whose ramp has ended are freed later by collect, outside render.
 */
#include "audio/mixer.h"

#include <algorithm>
#include <cstring>

#include "audio/sound_levels.h"

namespace kestro::audio {

struct Mixer::Voice {
  PcmFormat format;
  std::vector<uint8_t> buffer;
  uint32_t frames = 0;    // frames in the ring
  uint64_t position = 0;  // play position in frames, 32.32 fixed point
  uint32_t hz = 0;
  bool playing = false;
  bool stopping = false;  // ramping to silence, then stopped
  bool released = false;  // ramping to silence, then gone
  bool finished = false;  // released and silent: collect() frees it
  int32_t volume_cb = -10000;
  int32_t pan_cb = 0;
  float gain_l = 0, gain_r = 0;
  float target_l = 0, target_r = 0;
  float step_l = 0, step_r = 0;
  int ramp_left = 0;
};

namespace {

// Turns the low 32 bits of a position into a fraction of a frame: 0x80000000 becomes 0.5.
constexpr float kFraction = 1.0f / 4294967296.0f;

template <int Bits>
inline float sample(const uint8_t* p) {
  if constexpr (Bits == 8) {
    return float(int(p[0]) - 128);
  } else if constexpr (Bits == 16) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return float(v);
  } else if constexpr (Bits == 24) {
    // The three bytes fill the top of the word so that the shift back down carries the sign: FF FF
    // FF gives 0xFFFFFF00, then -1.
    const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
    return float(v >> 8);
  } else {
    int32_t v;
    std::memcpy(&v, p, 4);
    return float(v);
  }
}

// The full-scale value of each sample width, so that every voice mixes in -1..1.
float sample_scale(int bits) {
  switch (bits) {
    case 8:
      return 1.0f / 128.0f;
    case 16:
      return 1.0f / 32768.0f;
    case 24:
      return 1.0f / 8388608.0f;
    default:
      return 1.0f / 2147483648.0f;
  }
}

// Position and gains are pointers into the Voice, so the next chunk goes on exactly where this one
// ended.
struct Span {
  const uint8_t* buffer;
  uint64_t* position;
  uint64_t step;
  float* out;
  float* gain_l;
  float* gain_r;
  float step_l, step_r;
};

// `n` frames whose interpolation partner lies after them in the ring (no wrap inside), or one
// frame whose partner is the ring's first frame (`wrap_to` set).
template <int Bits, int Channels, bool Ramp>
void mix_frames(const Span& s, int n, const uint8_t* wrap_to) {
  constexpr int kBytes = Bits / 8;
  constexpr int kFrame = kBytes * Channels;
  uint64_t pos = *s.position;
  float gl = *s.gain_l, gr = *s.gain_r;
  float* out = s.out;
  for (int i = 0; i < n; ++i) {
    const uint8_t* a = s.buffer + size_t(pos >> 32) * kFrame;
    const uint8_t* b = wrap_to ? wrap_to : a + kFrame;
    const float f = float(uint32_t(pos)) * kFraction;
    const float a0 = sample<Bits>(a), b0 = sample<Bits>(b);
    const float l = a0 + (b0 - a0) * f;
    float r = l;
    if constexpr (Channels == 2) {
      const float a1 = sample<Bits>(a + kBytes), b1 = sample<Bits>(b + kBytes);
      r = a1 + (b1 - a1) * f;
    }
    out[0] += l * gl;
    out[1] += r * gr;
    out += 2;
    if constexpr (Ramp) {
      gl += s.step_l;
      gr += s.step_r;
    }
    pos += s.step;
  }
  *s.position = pos;
  *s.gain_l = gl;
  *s.gain_r = gr;
}

using MixFn = void (*)(const Span&, int, const uint8_t*);

template <int Bits>
MixFn pick(int channels, bool ramp) {
  if (channels == 1) return ramp ? &mix_frames<Bits, 1, true> : &mix_frames<Bits, 1, false>;
  return ramp ? &mix_frames<Bits, 2, true> : &mix_frames<Bits, 2, false>;
}

MixFn mix_function(const PcmFormat& f, bool ramp) {
  switch (f.bits) {
    case 8:
      return pick<8>(f.channels, ramp);
    case 16:
      return pick<16>(f.channels, ramp);
    case 24:
      return pick<24>(f.channels, ramp);
    default:
      return pick<32>(f.channels, ramp);
  }
}

}  // namespace

Mixer::Mixer(uint32_t device_rate) {
  set_device_rate(device_rate);
}
Mixer::~Mixer() = default;

void Mixer::set_device_rate(uint32_t rate) {
  std::lock_guard lock(mutex_);
  // The floor keeps mix_voice from dividing by zero. At 48000 Hz the ramp is 48000 x 4 / 1000 =
  // 192 frames; a ramp already running keeps its old length.
  device_rate_ = std::max<uint32_t>(rate, 1000);
  ramp_frames_ = std::max(1, int(uint64_t(device_rate_) * kRampMs / 1000));
}

// The caller holds mutex_. A released voice is hidden from every id lookup, though render still
// reaches it through voices_ to play out its ramp.
Mixer::Voice* Mixer::voice(VoiceId id) const {
  if (id < 0 || size_t(id) >= voices_.size()) return nullptr;
  Voice* v = voices_[size_t(id)].get();
  return v && !v->released ? v : nullptr;
}

Mixer::VoiceId Mixer::create(const PcmFormat& format, uint32_t buffer_bytes) {
  // valid() comes first because an invalid format can have a block_align of 0, which would divide
  // by zero below. Two frames are the least that give a frame a partner to interpolate with inside
  // the ring.
  if (!format.valid() || buffer_bytes < format.block_align() * 2) return -1;
  // collect locks mutex_ itself, so it has to run before the lock below is taken.
  collect();
  auto v = std::make_unique<Voice>();
  v->format = format;
  // Rounds down to whole frames: 10 bytes of 16-bit stereo make 2 frames, and the ring is 8 bytes
  // long.
  v->frames = buffer_bytes / format.block_align();
  // Silence of the format: 8-bit samples are unsigned around 128.
  v->buffer.assign(size_t(v->frames) * format.block_align(), format.bits == 8 ? 128 : 0);
  v->hz = format.rate;
  std::lock_guard lock(mutex_);
  // An id is an index into voices_, so slots are refilled but never moved, and a freed id is
  // handed out again.
  for (size_t i = 0; i < voices_.size(); ++i)
    if (!voices_[i]) {
      voices_[i] = std::move(v);
      return VoiceId(i);
    }
  voices_.push_back(std::move(v));
  return VoiceId(voices_.size() - 1);
}

void Mixer::release(VoiceId id) {
  std::lock_guard lock(mutex_);
  Voice* v = voice(id);
  if (!v) return;
  // Set before retarget, which then aims at zero gain.
  v->released = true;
  if (!v->playing || (v->gain_l == 0 && v->gain_r == 0 && v->ramp_left == 0)) {
    v->playing = false;
    v->finished = true;
    return;
  }
  retarget(*v);
}

void Mixer::collect() {
  std::lock_guard lock(mutex_);
  for (auto& v : voices_)
    if (v && v->finished) v.reset();
}

int Mixer::active_voices() const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& v : voices_) n += v && v->playing;
  return n;
}

void Mixer::write(VoiceId id, uint32_t offset, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  Voice* v = voice(id);
  if (!v || v->buffer.empty()) return;
  const size_t size = v->buffer.size();
  size_t at = offset % size;
  // At most one ring's worth is taken, from the start of bytes. With a 100-byte ring, 30 bytes at
  // offset 90 go as 10 at 90 and 20 at 0.
  size_t left = std::min(bytes.size(), size);
  const uint8_t* from = bytes.data();
  while (left > 0) {
    const size_t n = std::min(left, size - at);
    std::memcpy(v->buffer.data() + at, from, n);
    from += n;
    left -= n;
    at = (at + n) % size;
  }
}

void Mixer::play(VoiceId id) {
  std::lock_guard lock(mutex_);
  Voice* v = voice(id);
  if (!v) return;
  if (!v->playing || v->stopping) {
    // A start ramps up from silence like any other change of gain.
    if (!v->playing) v->gain_l = v->gain_r = 0;
    // Has to be true before retarget, which sets the gains at once for a voice that is not
    // playing.
    v->playing = true;
    v->stopping = false;
    retarget(*v);
  }
}

void Mixer::stop(VoiceId id) {
  std::lock_guard lock(mutex_);
  Voice* v = voice(id);
  if (!v || !v->playing) return;
  v->stopping = true;
  retarget(*v);
}

uint32_t Mixer::cursor(VoiceId id) const {
  std::lock_guard lock(mutex_);
  const Voice* v = voice(id);
  if (!v) return 0;
  return uint32_t(v->position >> 32) * v->format.block_align();
}

bool Mixer::frame_at_cursor(VoiceId id, std::span<uint8_t> out) const {
  std::lock_guard lock(mutex_);
  const Voice* v = voice(id);
  if (!v || out.size() > v->format.block_align()) return false;
  std::memcpy(out.data(), v->buffer.data() + size_t(v->position >> 32) * v->format.block_align(),
              out.size());
  return true;
}

void Mixer::set_volume(VoiceId id, int32_t centibels) {
  std::lock_guard lock(mutex_);
  if (Voice* v = voice(id)) {
    v->volume_cb = std::clamp(centibels, -10000, 0);
    retarget(*v);
  }
}

void Mixer::set_pan(VoiceId id, int32_t centibels) {
  std::lock_guard lock(mutex_);
  if (Voice* v = voice(id)) {
    v->pan_cb = std::clamp(centibels, -10000, 10000);
    retarget(*v);
  }
}

void Mixer::set_frequency(VoiceId id, uint32_t hz) {
  std::lock_guard lock(mutex_);
  if (Voice* v = voice(id)) v->hz = std::min<uint32_t>(hz, 1u << 20);
}

// Gains come from the volume and the pan as the sound card applied them: the pan attenuates
// only the far side.
void Mixer::retarget(Voice& v) {
  const bool silent = v.released || v.stopping;
  const float g = silent ? 0.0f : centibel_gain(v.volume_cb) * sample_scale(v.format.bits);
  // A pan of 2000 leaves the right side alone and takes the left to 10^(-2000 / 2000) = 0.1 of it.
  v.target_l = v.pan_cb > 0 ? g * centibel_gain(-v.pan_cb) : g;
  v.target_r = v.pan_cb < 0 ? g * centibel_gain(v.pan_cb) : g;
  if (!v.playing) {
    v.gain_l = v.target_l;
    v.gain_r = v.target_r;
    v.ramp_left = 0;
    return;
  }
  if (v.target_l == v.gain_l && v.target_r == v.gain_r) {
    v.ramp_left = 0;
    return;
  }
  // A change during a ramp starts a full new ramp from the gain reached so far.
  v.ramp_left = ramp_frames_;
  v.step_l = (v.target_l - v.gain_l) / float(ramp_frames_);
  v.step_r = (v.target_r - v.gain_r) / float(ramp_frames_);
}

void Mixer::render(float* out, int frames) {
  std::lock_guard lock(mutex_);
  for (auto& p : voices_) {
    Voice* v = p.get();
    if (v && v->playing) mix_voice(*v, out, frames);
  }
}

void Mixer::mix_voice(Voice& v, float* out, int frames) {
  // Ring frames advanced per output frame, in 32.32 fixed point: 44100 Hz on a 48000 Hz device is
  // 0.91875.
  const uint64_t step = (uint64_t(v.hz) << 32) / device_rate_;
  const uint64_t end = uint64_t(v.frames) << 32;
  // Positions below `last` have their interpolation partner inside the ring.
  const uint64_t last = uint64_t(v.frames - 1) << 32;
  int done = 0;
  while (done < frames && v.playing) {
    const bool ramp = v.ramp_left > 0;
    int n = frames - done;
    if (ramp) n = std::min(n, v.ramp_left);
    Span s{v.buffer.data(), &v.position, step,     out + size_t(done) * 2,
           &v.gain_l,       &v.gain_r,   v.step_l, v.step_r};
    const MixFn fn = mix_function(v.format, ramp);
    // The last frame blends into the ring's first, one output frame at a time.
    if (v.position >= last) {
      n = 1;
      fn(s, 1, v.buffer.data());
    } else {
      // Rounds up to count the output frames that start before `last`: 2.5 frames away at step 1
      // gives 3, at offsets 0, 1 and 2. A step of 0 stays put and must not divide.
      if (step > 0) n = int(std::min<uint64_t>(uint64_t(n), (last - v.position + step - 1) / step));
      fn(s, n, nullptr);
    }
    while (v.position >= end) v.position -= end;
    done += n;
    if (ramp) {
      v.ramp_left -= n;
      if (v.ramp_left == 0) {
        // Sets the exact target, since the added steps can leave a rounding error that would make
        // retarget's equality test fail.
        v.gain_l = v.target_l;
        v.gain_r = v.target_r;
        if (v.released || v.stopping) {
          v.playing = false;
          v.stopping = false;
          v.finished = v.released;
        }
      }
    }
  }
}

}  // namespace kestro::audio
