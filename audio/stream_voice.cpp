#include "audio/stream_voice.h"

#include <algorithm>

namespace kestro::audio {

StreamVoice::StreamVoice(Mixer& mixer, const PcmFormat& format, uint32_t ring_ms)
    : mixer_(mixer), format_(format) {
  if (!format.valid()) return;
  const uint32_t align = format.block_align();
  const uint64_t frames = std::max<uint64_t>(uint64_t(format.rate) * ring_ms / 1000, 64);
  ring_bytes_ = uint32_t(frames * align);
  id_ = mixer_.create(format, ring_bytes_);
  if (id_ < 0) return;
  // 8-bit PCM is unsigned: its silence is 0x80.
  zeros_.assign(ring_bytes_, format.bits == 8 ? 0x80 : 0);
}

StreamVoice::~StreamVoice() {
  if (id_ >= 0) mixer_.release(id_);
}

void StreamVoice::update() {
  if (id_ < 0) return;
  const uint32_t cursor = mixer_.cursor(id_);
  const uint32_t passed = (cursor + ring_bytes_ - last_cursor_) % ring_bytes_;
  if (passed) {
    // Clear what was just played, so that the cursor meets silence when the stream runs dry.
    const uint32_t first = std::min(passed, ring_bytes_ - last_cursor_);
    mixer_.write(id_, last_cursor_, {zeros_.data(), first});
    if (passed > first) mixer_.write(id_, 0, {zeros_.data(), passed - first});
  }
  last_cursor_ = cursor;
  played_ += passed;
  // Starved: what comes next is written at the cursor.
  if (written_ < played_) written_ = played_;
}

size_t StreamVoice::push(std::span<const uint8_t> pcm) {
  if (id_ < 0) return 0;
  update();
  const uint32_t align = format_.block_align();
  // One frame stays free: a full ring would put the write position on the cursor.
  const uint64_t room = ring_bytes_ - align - (written_ - played_);
  size_t n = size_t(std::min<uint64_t>(room, pcm.size()));
  n -= n % align;
  if (n == 0) return 0;
  mixer_.write(id_, uint32_t(written_ % ring_bytes_), pcm.first(n));
  written_ += n;
  return n;
}

uint64_t StreamVoice::queued() {
  update();
  return written_ - played_;
}

uint64_t StreamVoice::played() {
  update();
  return played_;
}

void StreamVoice::play() {
  if (id_ < 0 || playing_) return;
  update();
  mixer_.play(id_);
  playing_ = true;
}

void StreamVoice::pause() {
  if (id_ < 0 || !playing_) return;
  mixer_.stop(id_);
  playing_ = false;
}

void StreamVoice::set_volume(int32_t centibels) {
  if (id_ >= 0) mixer_.set_volume(id_, centibels);
}

}  // namespace kestro::audio
