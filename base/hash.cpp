/*
 * Computes MurmurHash2 over a whole buffer or over pieces, and a CRC-32 through zlib. The one-shot
 * function and the stream share the same mixing and finishing steps, so they agree for the same
 * bytes, length and seed however the pieces are cut.
 */
#include "base/hash.h"

#include <zlib.h>

namespace kestro {

namespace {

constexpr uint32_t kMurmurM = 0x5bd1e995;

uint32_t murmur_mix(uint32_t h, const unsigned char* p) {
  // Assembled byte by byte, so the value does not depend on the host's byte order or on alignment.
  uint32_t k = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  k *= kMurmurM;
  k ^= k >> 24;
  k *= kMurmurM;
  return (h * kMurmurM) ^ k;
}

// `n` is the 0 to 3 bytes left after the last whole word; with 0 the switch does nothing and only
// the final mixing runs.
uint32_t murmur_finish(uint32_t h, const unsigned char* tail, size_t n) {
  constexpr uint32_t m = kMurmurM;
  switch (n) {
    case 3:
      h ^= uint32_t(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= uint32_t(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= uint32_t(tail[0]);
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

}  // namespace

uint32_t murmur_hash2(const void* data, size_t length, uint32_t seed) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint32_t h = seed ^ static_cast<uint32_t>(length);
  for (; length >= 4; p += 4, length -= 4) h = murmur_mix(h, p);
  return murmur_finish(h, p, length);
}

void MurmurHash2Stream::update(const void* data, size_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Completes a word left open by the last piece. Pieces of 3 and 6 bytes: the first leaves 3
  // carried, the second adds 1 to finish that word, mixes 4 directly and carries 1.
  while (carried_ > 0 && carried_ < 4 && length > 0) {
    carry_[carried_++] = *p++;
    --length;
  }
  if (carried_ == 4) {
    h_ = murmur_mix(h_, carry_);
    carried_ = 0;
  }
  for (; length >= 4; p += 4, length -= 4) h_ = murmur_mix(h_, p);
  while (length > 0) {
    carry_[carried_++] = *p++;
    --length;
  }
}

uint32_t MurmurHash2Stream::finish() const {
  return murmur_finish(h_, carry_, carried_);
}

uint32_t crc32_ieee(const void* data, size_t length, uint32_t crc) {
  // zlib's crc32 is exactly this polynomial and convention, and is table/SIMD accelerated.
  const auto* p = static_cast<const Bytef*>(data);
  uLong c = crc;
  while (length > 0) {
    // zlib takes a uInt length, so larger buffers go in by steps of 1 GiB. With length 0 the loop
    // is skipped and `crc` comes back unchanged.
    const uInt chunk = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    c = ::crc32(c, p, chunk);
    p += chunk;
    length -= chunk;
  }
  return static_cast<uint32_t>(c);
}

}  // namespace kestro
