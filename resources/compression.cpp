/*
 * Wraps zlib and the Snappy C interface, turning their status codes into the small result codes
 * callers test. The three inflaters run the same zlib loop over different shapes of input and
 * output: whole buffers, input in pieces with the output only counted, and output in pieces. When
 * zlib can go no further, they tell a cut-short stream from a full destination by what input or
 * room is left. The two classes keep their zlib stream between calls, and a recorded failure stops
 * later calls from touching it.
 */
#include "resources/compression.h"

#include <snappy-c.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

namespace kestro {

int zlib_inflate(uint8_t* dest, size_t* dest_length, const uint8_t* source, size_t source_length) {
  // zlib's one-call functions take uLong lengths; feed larger inputs through the stream form.
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return kInflateNoMemory;
  // zlib refuses null buffers even when their length is 0.
  Bytef none = 0;
  s.next_in = source ? const_cast<Bytef*>(source) : &none;
  s.next_out = dest ? dest : &none;
  size_t in_left = source_length, out_left = *dest_length;
  int r = Z_OK;
  while (r == Z_OK) {
    // zlib's counters are narrower than size_t, so each side is handed over in portions of at most
    // UINT_MAX. Only the counters are refilled; zlib advances the pointers itself.
    if (s.avail_in == 0) {
      s.avail_in = uInt(in_left > UINT_MAX ? UINT_MAX : in_left);
      in_left -= s.avail_in;
    }
    if (s.avail_out == 0) {
      s.avail_out = uInt(out_left > UINT_MAX ? UINT_MAX : out_left);
      out_left -= s.avail_out;
    }
    r = inflate(&s, Z_NO_FLUSH);
    // Both counters were just topped up, so no progress here means that the input or the room is
    // really used up.
    if (r == Z_BUF_ERROR) break;
  }
  const size_t produced = size_t(s.total_out);
  const bool input_ended = s.avail_in == 0 && in_left == 0;
  inflateEnd(&s);
  // `dest_length` changes only on success. Input after the end of the stream is ignored.
  if (r == Z_STREAM_END) {
    *dest_length = produced;
    return kInflateOk;
  }
  // A stream that asks for a preset dictionary counts as damaged, since there is none to give.
  if (r == Z_NEED_DICT || r == Z_DATA_ERROR) return kInflateDamaged;
  if (r == Z_MEM_ERROR) return kInflateNoMemory;
  // Stuck: a stream that ran out of input is damaged (cut short); otherwise it wanted more room.
  return input_ended ? kInflateDamaged : kInflateTooSmall;
}

// `ready` records whether inflateInit succeeded and so whether inflateEnd is due. `scratch` is
// overwritten on each round, which keeps memory constant.
struct InflateCounter::State {
  z_stream stream{};
  bool ready = false;
  uint8_t scratch[64 * 1024];
};

InflateCounter::InflateCounter(uint64_t limit) : state_(std::make_unique<State>()), limit_(limit) {
  state_->ready = inflateInit(&state_->stream) == Z_OK;
  if (!state_->ready) {
    result_ = kInflateNoMemory;
    done_ = true;
  }
}

InflateCounter::~InflateCounter() {
  if (state_->ready) inflateEnd(&state_->stream);
}

bool InflateCounter::feed(const uint8_t* piece, size_t length) {
  if (done_) return false;
  z_stream& s = state_->stream;
  Bytef none = 0;
  const bool input_ended = length == 0;
  s.next_in = piece ? const_cast<Bytef*>(piece) : &none;
  s.avail_in = uInt(length);
  for (;;) {
    // The room shrinks to what the limit leaves: with a limit of 100000 the full rounds get 65536,
    // then 34464, then 0. The round with no room still matters, because a stream of exactly
    // `limit` bytes can reach its end there.
    const uInt room = uInt(std::min<uint64_t>(sizeof state_->scratch, limit_ - produced_));
    s.next_out = state_->scratch;
    s.avail_out = room;
    int r = inflate(&s, Z_NO_FLUSH);
    produced_ += room - s.avail_out;
    if (r == Z_OK) {
      // A used-up piece hands control back for the next one. After the empty closing piece the
      // loop goes on instead, to drain output zlib still holds and reach a final verdict.
      if (s.avail_in == 0 && !input_ended) return true;
      continue;
    }
    if (r == Z_BUF_ERROR && s.avail_in == 0 && !input_ended) return true;
    // The one-call inflate's verdicts: a stream that is stuck with all its input read was cut
    // short; stuck with input left, it wanted more room than the limit.
    if (r == Z_STREAM_END)
      result_ = kInflateOk;
    else if (r == Z_NEED_DICT || r == Z_DATA_ERROR)
      result_ = kInflateDamaged;
    else if (r == Z_MEM_ERROR)
      result_ = kInflateNoMemory;
    else
      result_ = s.avail_in == 0 && input_ended ? kInflateDamaged : kInflateTooSmall;
    done_ = true;
    return false;
  }
}

struct InflateReader::State {
  z_stream stream{};
  bool ready = false;
};

// The source is not copied, so it must outlive the reader. Its whole length is given to zlib at
// once and never topped up, which is why it must fit in a uInt.
InflateReader::InflateReader(const uint8_t* source, size_t length)
    : state_(std::make_unique<State>()) {
  z_stream& s = state_->stream;
  state_->ready = length <= UINT_MAX && inflateInit(&s) == Z_OK;
  if (!state_->ready) {
    result_ = length <= UINT_MAX ? kInflateNoMemory : kInflateDamaged;
    return;
  }
  // Static because the stream keeps this pointer after the constructor returns.
  static const Bytef kNone = 0;
  s.next_in = const_cast<Bytef*>(source ? source : &kNone);
  s.avail_in = uInt(length);
}

InflateReader::~InflateReader() {
  if (state_->ready) inflateEnd(&state_->stream);
}

// The first failure stays in `result_`, and later reads return it without writing anything.
int InflateReader::read(uint8_t* dest, size_t n) {
  z_stream& s = state_->stream;
  while (n > 0 && result_ == kInflateOk) {
    const uInt room = uInt(std::min<size_t>(n, UINT_MAX));
    s.next_out = dest;
    s.avail_out = room;
    const int r = inflate(&s, Z_NO_FLUSH);
    // Reaching the end of the stream is fine only if it comes with the last byte asked for; the
    // check of the trailing checksum may be left to finish().
    const size_t made = room - s.avail_out;
    dest += made;
    n -= made;
    // The stream ending, or standing still, before the bytes asked for is damage.
    if ((r != Z_OK && !(r == Z_STREAM_END && n == 0)) || (made == 0 && n > 0))
      result_ = r == Z_MEM_ERROR ? kInflateNoMemory : kInflateDamaged;
  }
  return result_;
}

int InflateReader::finish() {
  if (result_ != kInflateOk) return result_;
  z_stream& s = state_->stream;
  // One spare byte probes for more output. If it is filled, the stream holds more than was read;
  // if it stays free and the end is not reached, the stream was cut short. Unlike zlib_inflate,
  // input left after the end is damage.
  Bytef extra = 0;
  s.next_out = &extra;
  s.avail_out = 1;
  const int r = inflate(&s, Z_FINISH);
  if (r == Z_STREAM_END && s.avail_out == 1) return s.avail_in == 0 ? kInflateOk : kInflateDamaged;
  return r == Z_DATA_ERROR || r == Z_NEED_DICT || s.avail_out == 1 ? kInflateDamaged
                                                                   : kInflateTooSmall;
}

int zlib_deflate_parts(uint8_t* dest, size_t* dest_length,
                       std::span<const std::span<const uint8_t>> parts, int level) {
  z_stream s{};
  if (deflateInit(&s, level) != Z_OK) return -4;
  s.next_out = dest;
  size_t out_left = *dest_length;
  int r = Z_OK;
  // Runs one turn past the parts: with two parts, turns 0 and 1 feed data and turn 2, with no
  // input, finishes the stream. Output room carries over from part to part.
  for (size_t i = 0; i <= parts.size() && r != Z_STREAM_END; ++i) {
    const bool last = i == parts.size();
    const std::span<const uint8_t> part = last ? std::span<const uint8_t>() : parts[i];
    size_t in_left = part.size();
    s.next_in = const_cast<Bytef*>(part.data());
    s.avail_in = 0;
    // A full output may mean that deflate still holds bytes back, so a part is left only when its
    // input is used and some room remains. The last turn repeats until the stream ends.
    do {
      if (s.avail_in == 0) {
        s.avail_in = uInt(std::min<size_t>(in_left, UINT_MAX));
        in_left -= s.avail_in;
      }
      if (s.avail_out == 0) {
        if (out_left == 0) {
          deflateEnd(&s);
          return -5;
        }
        s.avail_out = uInt(std::min<size_t>(out_left, UINT_MAX));
        out_left -= s.avail_out;
      }
      r = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
      // Z_BUF_ERROR is let through, as deflate can return it for an empty part, where there is
      // simply nothing to do.
      if (r == Z_STREAM_ERROR || r == Z_MEM_ERROR) {
        deflateEnd(&s);
        return -4;
      }
    } while (last ? r != Z_STREAM_END : (s.avail_in > 0 || in_left > 0 || s.avail_out == 0));
  }
  *dest_length = size_t(s.total_out);
  deflateEnd(&s);
  return 0;
}

int zlib_deflate(uint8_t* dest, size_t* dest_length, const uint8_t* source, size_t source_length,
                 int level) {
  uLongf out = uLongf(*dest_length);
  int r = compress2(dest, &out, source, uLong(source_length), level);
  if (r == Z_OK) {
    *dest_length = size_t(out);
    return 0;
  }
  // -2 covers the remaining case, a level that zlib rejects.
  return r == Z_MEM_ERROR ? -4 : r == Z_BUF_ERROR ? -5 : -2;
}

size_t zlib_deflate_bound(size_t source_length) {
  return size_t(compressBound(uLong(source_length)));
}

int snappy_uncompress_block(const uint8_t* source, size_t source_length, uint8_t* dest,
                            size_t* dest_length) {
  return snappy_uncompress(reinterpret_cast<const char*>(source), source_length,
                           reinterpret_cast<char*>(dest), dest_length) == SNAPPY_OK
             ? 0
             : -1;
}

int snappy_compress_block(const uint8_t* source, size_t source_length, uint8_t* dest,
                          size_t* dest_length) {
  // snappy-c refuses room smaller than snappy_compressed_length(source_length), even if the actual
  // result would fit.
  return snappy_compress(reinterpret_cast<const char*>(source), source_length,
                         reinterpret_cast<char*>(dest), dest_length) == SNAPPY_OK
             ? 0
             : -1;
}

size_t snappy_compressed_length(size_t source_length) {
  return snappy_max_compressed_length(source_length);
}

bool snappy_plain_length(const uint8_t* source, size_t source_length, size_t* length) {
  // Only the length at the head of the block is decoded, so true does not show that the rest is
  // intact.
  if (::snappy_uncompressed_length(reinterpret_cast<const char*>(source), source_length, length) ==
      SNAPPY_OK)
    return true;
  *length = 0;
  return false;
}

}  // namespace kestro
