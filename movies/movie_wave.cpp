/*
 * Decodes stored Vorbis packets into 16-bit samples and streams them through a ring in one mixer
 * voice. Loading feeds the three header packets to libvorbis, creates the voice and fills the ring
 * once before play starts. From then on each pump measures how far the cursor has moved and writes
 * until written_ is one second ahead of played_. Both are running totals in sample frames; only
 * the remainder of the written total picks the place in the ring.
 */
#include "movies/movie_wave.h"

#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kestro::movies {

namespace {

// The voice's ring holds two seconds; the wave stays one second ahead of the play cursor, so a
// frame loop that stalls for less than that is not heard.
constexpr uint32_t kRingSeconds = 2;

// Decoded peaks can pass 1.0, so the clamp comes before the narrowing: 1.2 gives 39320 and is held
// at 32767 instead of wrapping to a negative sample.
int16_t to16(float v) {
  return int16_t(std::clamp(int(v * 32767.0f), -32768, 32767));
}

}  // namespace

// libvorbis links these structs by pointer (block to dsp, dsp to info), so a State stays at one
// heap address and only its owner pointer moves.
struct MovieWave::State {
  OggPackets packets;
  size_t next = 0;  // the next packet to decode
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp{};
  vorbis_block block{};
  // Set once dsp and block are initialised; a load that fails earlier then clears only info and
  // comment.
  bool synthesis = false;
  int channels = 0;  // what the voice plays: 1 or 2

  State() {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
  }
  ~State() {
    if (synthesis) {
      vorbis_block_clear(&block);
      vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  }
};

MovieWave::MovieWave(audio::Mixer& mixer) : mixer_(mixer) {}

MovieWave::~MovieWave() {
  if (voice_ >= 0) mixer_.release(voice_);
}

bool MovieWave::is_vorbis_header(std::span<const uint8_t> p) {
  return p.size() >= 7 && p[0] == 0x01 && std::memcmp(p.data() + 1, "vorbis", 6) == 0;
}

bool MovieWave::load(const MovieFileAccess& file) {
  const size_t limit = file.size ? file.size() : 0;
  return load(read_ogg_stream(file, is_vorbis_header, limit));
}

bool MovieWave::load(OggPackets packets) {
  auto s = std::make_unique<State>();
  s->packets = std::move(packets);
  if (s->packets.count() < 3) return false;
  for (size_t k = 0; k < 3; ++k) {
    const auto bytes = s->packets.packet(k);
    ogg_packet p{};
    p.packet = const_cast<unsigned char*>(bytes.data());
    p.bytes = long(bytes.size());
    p.b_o_s = k == 0;
    p.packetno = int64_t(k);
    if (vorbis_synthesis_headerin(&s->info, &s->comment, &p) != 0) return false;
  }
  s->next = 3;
  // With more than two channels, the first two are played and the rest dropped.
  s->channels = std::min(s->info.channels, 2);
  const audio::PcmFormat format{uint16_t(s->channels), 16, uint32_t(s->info.rate)};
  if (s->info.channels < 1 || !format.valid()) return false;
  if (vorbis_synthesis_init(&s->dsp, &s->info) != 0) return false;
  vorbis_block_init(&s->dsp, &s->block);
  s->synthesis = true;
  // Must precede pump, which reads the rate and channel count through state_.
  state_ = std::move(s);
  ring_bytes_ = format.bytes_per_second() * kRingSeconds;
  voice_ = mixer_.create(format, ring_bytes_);
  if (voice_ < 0) return false;
  mixer_.set_volume(voice_, 0);
  pump();
  mixer_.play(voice_);
  return true;
}

// Drains samples that are already synthesised before feeding another packet, and writes them
// interleaved. The result is below `frames` only when the packets run out.
int MovieWave::decode_samples(int16_t* out, int frames) {
  if (!state_) return 0;
  State& s = *state_;
  int done = 0;
  while (done < frames) {
    float** pcm = nullptr;
    const int ready = vorbis_synthesis_pcmout(&s.dsp, &pcm);
    if (ready > 0) {
      const int n = std::min(ready, frames - done);
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < s.channels; ++c)
          out[size_t(done + i) * size_t(s.channels) + size_t(c)] = to16(pcm[c][i]);
      // Samples beyond n stay in libvorbis for the next call: with 1024 ready and 300 wanted, 724
      // remain.
      vorbis_synthesis_read(&s.dsp, n);
      done += n;
      continue;
    }
    if (s.next >= s.packets.count()) break;
    const auto bytes = s.packets.packet(s.next);
    ogg_packet p{};
    p.packet = const_cast<unsigned char*>(bytes.data());
    p.bytes = long(bytes.size());
    p.packetno = int64_t(s.next);
    p.granulepos = -1;
    ++s.next;
    // A damaged packet is left out; the stream goes on with the next.
    if (vorbis_synthesis(&s.block, &p) == 0) vorbis_synthesis_blockin(&s.dsp, &s.block);
  }
  return done;
}

// Adding the ring size first keeps the unsigned difference from going below zero. In a ring of
// 352800 bytes, a move from 352000 to 400 gives 1200 bytes, or 300 stereo frames. A full lap
// between two calls would go uncounted.
void MovieWave::track_cursor() {
  const uint32_t block = uint32_t(channels()) * 2;
  const uint32_t cursor = mixer_.cursor(voice_);
  played_ += int64_t((cursor + ring_bytes_ - last_cursor_) % ring_bytes_) / block;
  last_cursor_ = cursor;
}

void MovieWave::pump() {
  if (voice_ < 0) return;
  track_cursor();
  const uint32_t block = uint32_t(channels()) * 2;
  const int64_t want = played_ + int64_t(rate());
  std::vector<int16_t> pcm;
  while (written_ < want) {
    const int n = int(std::min<int64_t>(want - written_, 4096));
    // Zeroed for each chunk, so a short decode leaves silence behind its last sample.
    pcm.assign(size_t(n) * size_t(channels()), 0);
    // After the end the ring is filled with silence, so nothing old plays again.
    decode_samples(pcm.data(), n);
    mixer_.write(voice_, uint32_t((written_ * block) % ring_bytes_),
                 {reinterpret_cast<const uint8_t*>(pcm.data()), size_t(n) * block});
    written_ += n;
  }
}

// The cursor runs on through the silence after the end, hence the cap; a total of 0 means unknown
// and sets none.
int64_t MovieWave::now_sample() {
  if (voice_ < 0) return 0;
  track_cursor();
  const int64_t total = total_samples();
  return total > 0 ? std::min(played_, total) : played_;
}

int64_t MovieWave::total_samples() const {
  return state_ ? std::max<int64_t>(state_->packets.last_granule, 0) : 0;
}

int64_t MovieWave::total_time_ms() const {
  return rate() ? total_samples() * 1000 / int64_t(rate()) : 0;
}

uint32_t MovieWave::rate() const {
  return state_ ? uint32_t(state_->info.rate) : 0;
}

int MovieWave::channels() const {
  return state_ ? state_->channels : 0;
}

}  // namespace kestro::movies
