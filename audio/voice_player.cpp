/*
 * Plays one sound by feeding a ring in the mixer, half a ring at a time, from WAV or Ogg bytes
 * held in memory. A sound is loaded first, which opens the data and makes the ring, and then
 * started, which fills the first half and begins a fade from silence. While it plays, tracking
 * turns cursor movement into a position and counts passes, and refilling rewrites the half the
 * cursor has left. The decoder runs ahead of the cursor, so the record keeps decoded_bytes for
 * what was produced and played_bytes for what was heard.
 */
#include "audio/voice_player.h"

#include <algorithm>
#include <cstring>

#include "audio/mixer.h"
#include "audio/sound_levels.h"
#include "audio/wav_reader.h"
#include "resources/file_layer.h"

namespace kestro::audio {

namespace {

// The most that one turn of the fill loop produces, and so also the spare room needed behind a
// half.
constexpr uint32_t kChunk = 4096;

// The result is not rounded to a frame: at 176400 bytes per second 5 ms gives 882, and with 4-byte
// frames a caller that needs a frame boundary must cut it to 880.
int64_t bytes_at(const SoundRecord& r, int64_t ms) {
  return ms * int64_t(r.bytes_per_second) / 1000;
}

uint8_t silence_byte(const SoundRecord& r) {
  return r.pcm.bits == 8 ? 128 : 0;  // 8-bit PCM is unsigned: 0 would be full negative swing
}

}  // namespace

FileBuffer VoicePlayer::silence_wav() {
  static constexpr uint8_t kHeader[44] = {
      'R', 'I', 'F', 'F', 0xC4, 0x0F, 0,   0,   'W', 'A',  'V',  'E',  'f', 'm',  't',
      ' ', 16,  0,   0,   0,    1,    0,   1,   0,   0x40, 0x1F, 0,    0,   0x40, 0x1F,
      0,   0,   1,   0,   8,    0,    'd', 'a', 't', 'a',  0xA0, 0x0F, 0,   0};
  FileBuffer wav(44 + 4000, 128);
  std::memcpy(wav.data(), kHeader, sizeof kHeader);
  return wav;
}

// Returns -1 when the file cannot be read and -2 when its contents cannot be prepared; in the
// second case everything already taken is released again.
int VoicePlayer::load(SoundNode& n, std::string_view name) {
  SoundRecord& r = n.record;
  r.file_name.assign(name.substr(0, 260));
  r.decoder_loops_left = 0;
  r.start_position = r.loop_start = r.end_position = 0;
  r.played_bytes = 0;
  r.pass_end = r.pass_loop_start = 0;
  r.next_half = 1;
  r.pan = r.frequency = 256;
  if (n.value == kSilenceNode) {
    r.file_bytes = silence_wav();
  } else {
    FileRequest request;
    if (files_.LoadFile(request, r.file_name, false, true) != 0) return -1;
    r.file_bytes = std::move(request.data);
    r.file_bytes.resize(size_t(std::max(request.size, 0)));
  }
  if (prepare(n) != 0) {
    unload(n);
    return -2;
  }
  // Length in whole milliseconds of what plays (not whole seconds: a half-second sound would
  // have no length and its refill would never end).
  if (r.format == kFormatOgg)
    r.length = uint64_t(r.ogg->total_seconds() * 1000.0);
  else
    r.length = uint64_t(r.pcm_size) * 1000 / r.bytes_per_second;
  // The length is 64-bit but positions are int32_t milliseconds, so a longer sound is cut at
  // INT32_MAX.
  r.end_position = int32_t(std::min<uint64_t>(r.length, INT32_MAX));
  r.state = kLoaded;
  return 0;
}

// Runs on load and again on resume, so it must work both from fresh file bytes and from what an
// earlier call left in the record.
int VoicePlayer::prepare(SoundNode& n) {
  SoundRecord& r = n.record;
  if (r.format == kFormatOgg) {
    // The decoder stays open while the voice is loaded and playing: opening a stream scans the
    // file, which would cost more than the decoding of each half.
    if (!r.ogg) r.ogg = std::make_unique<OggStream>();
    if (!r.ogg->open({r.file_bytes.data(), r.file_bytes.size()})) return -1;
    r.pcm = r.ogg->format();
    r.pcm_owner = kPcmOgg;
    r.decoder_position = 0;
  } else if (r.format == kFormatWav) {
    // Converted PCM has replaced the file bytes, so there is no WAV header left to read on resume.
    // unload() sets pcm_size to 0, which makes the next load parse its new file.
    if (r.pcm_owner != kPcmConverted || r.pcm_size == 0) {
      WavSound wav;
      if (read_wav({r.file_bytes.data(), r.file_bytes.size()}, wav) != WavResult::ok) return -1;
      r.pcm = wav.format;
      r.pcm_size = wav.data_size;
      if (wav.in_place()) {
        r.pcm_offset = wav.data_offset;
        r.pcm_owner = kPcmInFile;
      } else {
        r.file_bytes.assign(wav.converted.begin(), wav.converted.end());
        r.pcm_offset = 0;
        r.pcm_owner = kPcmConverted;
      }
    }
    r.decoder_position = 0;
  } else {
    return -1;
  }
  r.bytes_per_second = r.pcm.bytes_per_second();
  // load() divides by this rate, as do the position calculations.
  if (r.bytes_per_second == 0) return -1;
  return create_ring(r);
}

int VoicePlayer::create_ring(SoundRecord& r) {
  // Without this, preparing a voice that still has a ring would lose its id and leave it in the
  // mixer.
  release_ring(r);
  // One second, in two halves of whole frames (an odd rate would split a frame between them).
  const uint32_t align = r.pcm.block_align();
  // At 11025 Hz, 16-bit mono, half a second is 11025 bytes; whole frames make it 11024 and the
  // ring 22048.
  const uint32_t half = uint32_t(r.bytes_per_second / 2) / align * align;
  r.buffer_size = half * 2;
  r.voice = mixer_.create(r.pcm, r.buffer_size);
  if (r.voice < 0) return -1;
  mixer_.set_frequency(r.voice, frequency_hz(r.pcm.rate, r.frequency));
  // The fill loop may start a chunk with the half almost full, so it can overrun by just under
  // kChunk. That overrun fits here and then in the carry.
  r.stream_buffer.assign(half + kChunk, 0);
  r.carry.assign(kChunk, 0);
  r.carry_length = 0;
  r.fill_offset = 0;
  r.last_cursor = 0;
  r.next_half = 1;
  return 0;
}

// Leaves the file bytes and the decoder alone, which lets pause() give up the ring and resume()
// build another without loading again.
void VoicePlayer::release_ring(SoundRecord& r) {
  if (r.voice >= 0) mixer_.release(r.voice);
  r.voice = -1;
  r.stream_buffer = {};
  r.carry = {};
  r.carry_length = 0;
}

void VoicePlayer::unload(SoundNode& n) {
  SoundRecord& r = n.record;
  release_ring(r);
  r.ogg.reset();
  r.file_bytes = {};
  r.pcm_size = r.pcm_offset = 0;
  r.silence_left = 0;
  r.pause_time = 0;
  r.state = kUnloaded;
}

void VoicePlayer::seek(SoundNode& n, int64_t p) {
  SoundRecord& r = n.record;
  const int64_t align = r.pcm.block_align();
  if (p >= int64_t(r.length)) p = std::max<int64_t>(int64_t(r.length) - 10, 0);
  // A negative position is a lead-in: -500 ms at 176400 bytes per second queues 88200 bytes of
  // silence, sets decoded_bytes to -88200 and puts the decoder at the beginning. The silence is
  // added to what is still queued, so start() and resume() clear silence_left first.
  if (p < 0) r.silence_left = (r.silence_left + uint64_t(bytes_at(r, -p))) / align * align;
  r.decoded_bytes = bytes_at(r, p);
  const int64_t from = std::max<int64_t>(p, 0);
  if (r.format == kFormatOgg) {
    if (r.ogg && r.ogg->seek_seconds(double(from) / 1000.0))
      r.decoder_position = r.ogg->frame_position();
  } else {
    const int64_t last = std::max<int64_t>(int64_t(r.pcm_size) - align, 0);
    r.decoder_position = std::min(bytes_at(r, from) / align * align, last);
  }
}

// Builds one half in stream_buffer and writes it at fill_offset. Bytes carried over from the last
// call come first, then queued silence, then decoded sound, wrapping to the loop start as often as
// needed.
int VoicePlayer::fill_half(SoundNode& n) {
  SoundRecord& r = n.record;
  if (r.voice < 0 || r.stream_buffer.empty()) return -1;
  const uint32_t half = r.buffer_size / 2;
  const int64_t align = r.pcm.block_align();
  uint8_t* buf = r.stream_buffer.data();
  size_t have = r.carry_length;
  std::memcpy(buf, r.carry.data(), have);
  r.carry_length = 0;
  const uint8_t silence = silence_byte(r);
  int empty_wraps = 0;
  while (have < half) {
    if (r.silence_left > 0) {
      const size_t k = size_t(std::min<uint64_t>(r.silence_left, half - have));
      std::memset(buf + have, silence, k);
      have += k;
      r.silence_left -= k;
      r.decoded_bytes += int64_t(k);
      continue;
    }
    const int64_t end_bytes = bytes_at(r, r.end_position) / align * align;
    int64_t chunk = kChunk;
    // Near the end position the chunk shrinks to the whole frames that remain, and to 0 at the
    // end, which leaves got at 0 and ends the pass below.
    if (end_bytes - r.decoded_bytes < int64_t(kChunk))
      chunk = std::max<int64_t>(end_bytes - r.decoded_bytes, 0) / align * align;
    long got = 0;
    if (r.format == kFormatOgg) {
      // A remainder under 32 bytes is not decoded and counts as the end of the pass.
      if (chunk >= 32) {
        got = r.ogg ? r.ogg->read({buf + have, size_t(chunk)}) : -1;
        if (got < 0) {
          // The empty buffer makes later fills fail at the check on entry until a new ring is
          // created.
          r.stream_buffer = {};
          return -1;
        }
        r.decoder_position = r.ogg->frame_position();
      }
    } else {
      // The PCM may run out before the end position; got is then 0 and the pass ends there too.
      const int64_t left = std::max<int64_t>(int64_t(r.pcm_size) - r.decoder_position, 0);
      got = long(std::min(chunk, left));
      std::memcpy(buf + have, r.file_bytes.data() + r.pcm_offset + size_t(r.decoder_position),
                  size_t(got));
      r.decoder_position += got;
    }
    if (got > 0) {
      have += size_t(got);
      r.decoded_bytes += got;
      empty_wraps = 0;
      continue;
    }
    // The pass is over for the decoder. A pass that gives nothing twice in a row (an end at
    // or before the loop start) would spin: the rest of the half is silence instead.
    if (r.decoder_loops_left == 1 || ++empty_wraps > 1) {
      std::memset(buf + have, silence, half - have);
      have = half;
      break;
    }
    // A count of 0 stays 0 and loops without end. A count of 3 drops to 2 and then 1 at the first
    // two wraps, and the third pass ends in silence.
    r.decoder_loops_left = std::max(r.decoder_loops_left - 1, 0);
    // The cursor reaches this join later than the decoder did, so track() needs the end and loop
    // start used here, even if the record's own values change in between.
    r.pass_end = r.end_position;
    r.pass_loop_start = r.loop_start >= r.end_position ? 0 : r.loop_start;
    seek(n, r.pass_loop_start);
  }
  r.carry_length = uint32_t(have - half);
  std::memcpy(r.carry.data(), buf + half, r.carry_length);
  mixer_.write(r.voice, r.fill_offset, {buf, half});
  return 0;
}

void VoicePlayer::begin_fade(SoundRecord& r, int32_t target, int32_t ms, uint32_t now) {
  r.fade_start_volume = r.volume;
  r.target_volume = target;
  r.fade_time = std::max(ms, 0);
  r.fade_start_time = now;
  r.fade_end_time = 0;
  const int64_t delta = int64_t(target) - r.volume;
  // The slope is volume per millisecond times 1024. From 0 to 100 in 1000 ms it is 102, which
  // gives 49 at 500 ms; fade_step() sets the exact target at the end.
  r.fade_slope = int32_t(r.fade_time ? delta * 1024 / r.fade_time : delta * 1024);
}

bool VoicePlayer::fade_step(SoundRecord& r, uint32_t now) {
  // The unsigned difference taken as signed stays right when the millisecond clock wraps: from
  // 0xFFFFFFF0 to 0x10 is 32 ms.
  const int64_t elapsed = int32_t(now - r.fade_start_time);
  // A fade ends at its end time even when its slope rounded to 0 (a small target over a long
  // time); a time of 0 means at once.
  bool reached = r.fade_time <= 0 || elapsed >= r.fade_time;
  int64_t v = r.target_volume;
  if (!reached) {
    v = r.fade_start_volume + elapsed * r.fade_slope / 1024;
    if ((r.fade_slope < 0 && v <= r.target_volume) || (r.fade_slope >= 0 && v >= r.target_volume))
      reached = true;
  }
  r.volume = int32_t(reached ? r.target_volume : v);
  // begin_fade() stores 0 for a fade still running, so an end at time 0 is recorded as 1.
  if (reached) r.fade_end_time = now ? now : 1;
  return reached;
}

int VoicePlayer::start(SoundNode& n, int32_t fade_ms, uint32_t now) {
  SoundRecord& r = n.record;
  r.last_cursor = 0;
  r.next_half = 1;
  r.fill_offset = 0;
  r.carry_length = 0;
  r.silence_left = 0;
  r.pass_end = r.pass_loop_start = 0;
  r.plays_done = 0;
  seek(n, r.start_position >= r.end_position ? 0 : r.start_position);
  // The count starts where decoding starts, which is below zero during a lead-in, so the silence
  // is not counted as sound played.
  r.played_bytes = r.decoded_bytes;
  if (fill_half(n) != 0) return -1;
  // The voice is silenced before it plays, and begin_fade() takes this 0 as its starting level.
  r.volume = 0;
  send_volume(r, 0);
  send_pan(r);
  mixer_.play(r.voice);
  begin_fade(r, r.target_volume, fade_ms, now);
  r.state = kFadingIn;
  return 0;
}

// Returns 1 when the last pass has been heard, 0 while the sound goes on and -1 without a ring.
// Movement is known only modulo the ring, so calls must come less than one ring length apart: with
// a ring of 176400, going from 170000 to 5000 counts as 11400 bytes.
int VoicePlayer::track(SoundNode& n) {
  SoundRecord& r = n.record;
  if (r.voice < 0 || r.bytes_per_second == 0) return -1;
  const uint32_t cursor = mixer_.cursor(r.voice);
  const uint32_t moved =
      cursor >= r.last_cursor ? cursor - r.last_cursor : cursor + r.buffer_size - r.last_cursor;
  r.played_bytes += moved;
  r.last_cursor = cursor;
  const int32_t pass_end = r.pass_end ? r.pass_end : r.end_position;
  if (r.played_bytes * 1000 / int64_t(r.bytes_per_second) < pass_end) return 0;
  // Counting restarts where the decoder looped to: a loop start at or past the end is 0 for
  // both, or every later pass would end at once.
  const int32_t loop =
      r.pass_end ? r.pass_loop_start : (r.loop_start >= r.end_position ? 0 : r.loop_start);
  r.pass_end = r.pass_loop_start = 0;
  // A play_count of 0 never matches and plays on; a count of 1 finishes at the first pass end.
  if (r.play_count != 0 && uint32_t(r.plays_done + 1) == r.play_count) {
    r.play_count = 0;
    r.plays_done = 0;
    return 1;
  }
  ++r.plays_done;
  r.played_bytes = bytes_at(r, loop);
  return 0;
}

// Writes only the half the cursor is not in. After start() the cursor is in the first half and
// next_half is 1, so the first call supplies the second half; it must come before the cursor gets
// there.
int VoicePlayer::refill(SoundNode& n) {
  SoundRecord& r = n.record;
  if (r.voice < 0) return -1;
  const uint32_t half = r.buffer_size / 2;
  const uint32_t cursor = mixer_.cursor(r.voice);
  if (r.next_half == 1 && cursor < half) {
    r.fill_offset = half;
    r.next_half = 2;
    return fill_half(n);
  }
  if (r.next_half == 2 && cursor >= half) {
    r.fill_offset = 0;
    r.next_half = 1;
    return fill_half(n);
  }
  return 0;
}

void VoicePlayer::pause(SoundNode& n, uint32_t now) {
  SoundRecord& r = n.record;
  if (r.state <= kLoaded || r.pause_time != 0) return;
  // The last cursor movement has to be counted before the ring is released, because resume()
  // restarts from played_bytes.
  if (r.voice >= 0) track(n);
  release_ring(r);
  if (r.ogg) r.ogg->close();
  // Zero means not paused, so a pause at time 0 is stored as 1.
  r.pause_time = now ? now : 1;
}

int VoicePlayer::resume(SoundNode& n, uint32_t now) {
  SoundRecord& r = n.record;
  if (r.state <= kLoaded || r.pause_time == 0) return 0;
  // Sound decoded into the old ring but not yet heard is decoded again: 264600 bytes played at
  // 176400 per second resumes at 1500 ms. A pause inside a lead-in gives a negative position, and
  // seek() queues just the silence that was left.
  const int64_t at = r.bytes_per_second ? r.played_bytes * 1000 / int64_t(r.bytes_per_second) : 0;
  r.start_position = at >= r.end_position ? 0 : int32_t(at);
  const uint32_t paused_for = now - r.pause_time;
  r.pause_time = 0;
  if (prepare(n) != 0) return -1;
  // The new ring starts at cursor 0: counting from the old cursor would add a wrap.
  r.last_cursor = 0;
  r.silence_left = 0;
  r.pass_end = r.pass_loop_start = 0;
  seek(n, r.start_position);
  if (fill_half(n) != 0) return -1;
  // Moving the start by the length of the pause lets a fade go on from where it stood.
  r.fade_start_time += paused_for;
  send_pan(r);
  send_frequency(r);
  mixer_.play(r.voice);
  return 0;
}

// The level comes from the caller and not from r.volume, and is converted to centibels for the
// mixer.
void VoicePlayer::send_volume(const SoundRecord& r, int32_t effective) {
  if (r.voice >= 0) mixer_.set_volume(r.voice, volume_centibels(effective));
}

void VoicePlayer::send_pan(const SoundRecord& r) {
  if (r.voice >= 0) mixer_.set_pan(r.voice, pan_centibels(r.pan));
}

void VoicePlayer::send_frequency(const SoundRecord& r) {
  if (r.voice >= 0) mixer_.set_frequency(r.voice, frequency_hz(r.pcm.rate, r.frequency));
}

}  // namespace kestro::audio
