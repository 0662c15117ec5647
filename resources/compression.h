#pragma once
// The compression services: zlib streams (the deflate companion) and the Snappy raw block
// format (the Snappy companion). Results follow the companions' contracts, which are those of
// zlib's one-call functions and of snappy-c.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kestro {

inline constexpr int kInflateOk = 0;
inline constexpr int kInflateDamaged = -3;  // the stream is not valid zlib data
inline constexpr int kInflateNoMemory = -4;
inline constexpr int kInflateTooSmall = -5;  // the destination cannot hold the result

// Decodes one zlib stream. `dest_length` is the room in `dest` on entry and the produced length
// on success.
int zlib_inflate(uint8_t* dest, size_t* dest_length, const uint8_t* source, size_t source_length);
// Inflates one zlib stream whose input arrives in pieces, counting the output instead of keeping
// it, with room for `limit` bytes in all: the results are those of zlib_inflate with a
// destination of `limit` bytes over the whole input, but memory stays small however far the
// stream would expand.
class InflateCounter {
 public:
  explicit InflateCounter(uint64_t limit);
  ~InflateCounter();
  InflateCounter(const InflateCounter&) = delete;
  InflateCounter& operator=(const InflateCounter&) = delete;

  // Feeds the next piece (at most 1 GiB); an empty piece says that the input has ended. True
  // while the stream wants more input; then result() and produced() are final.
  bool feed(const uint8_t* piece, size_t length);
  int result() const { return result_; }
  uint64_t produced() const { return produced_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  uint64_t limit_;
  uint64_t produced_ = 0;
  int result_ = kInflateOk;
  bool done_ = false;
};

// Inflates one zlib stream held in memory into destinations given one after another, so that a
// record's head can be read before the buffer for the rest of it is made. Input over 4 GiB is
// not taken.
class InflateReader {
 public:
  InflateReader(const uint8_t* source, size_t length);
  ~InflateReader();
  InflateReader(const InflateReader&) = delete;
  InflateReader& operator=(const InflateReader&) = delete;

  // Fills exactly `n` bytes. kInflateOk, or kInflateDamaged when the stream is damaged or ends
  // before them (kInflateNoMemory when zlib could not start).
  int read(uint8_t* dest, size_t n);
  // kInflateOk when the stream ends here, its checksum matching, with all input used;
  // kInflateTooSmall when it would produce more.
  int finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
  int result_ = kInflateOk;
};

// Encodes the concatenation of `parts` as one zlib stream, as zlib_deflate does the single
// buffer that holds them, without making that buffer.
int zlib_deflate_parts(uint8_t* dest, size_t* dest_length,
                       std::span<const std::span<const uint8_t>> parts, int level);

// Encodes one zlib stream at `level` (0..9, -1 default). 0 success, -4 out of memory, -5 when
// `dest_length` is too small (zlib_deflate_bound is always enough).
int zlib_deflate(uint8_t* dest, size_t* dest_length, const uint8_t* source, size_t source_length,
                 int level);
size_t zlib_deflate_bound(size_t source_length);

// Snappy raw blocks: 0 success, non-zero failure (damaged input, or a destination too small).
int snappy_uncompress_block(const uint8_t* source, size_t source_length, uint8_t* dest,
                            size_t* dest_length);
int snappy_compress_block(const uint8_t* source, size_t source_length, uint8_t* dest,
                          size_t* dest_length);
// The largest compressed size for `source_length` bytes.
size_t snappy_compressed_length(size_t source_length);
// The plain length recorded in a compressed block; 0 and false when the block is damaged.
bool snappy_plain_length(const uint8_t* source, size_t source_length, size_t* length);

}  // namespace kestro
