#include "base/hash.h"

#include <zlib.h>

namespace kestro {

uint32_t murmur_hash2(const void* data, size_t length, uint32_t seed) {
  constexpr uint32_t m = 0x5bd1e995;
  const auto* p = static_cast<const unsigned char*>(data);
  uint32_t h = seed ^ static_cast<uint32_t>(length);
  while (length >= 4) {
    uint32_t k = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    k *= m;
    k ^= k >> 24;
    k *= m;
    h *= m;
    h ^= k;
    p += 4;
    length -= 4;
  }
  switch (length) {
    case 3:
      h ^= uint32_t(p[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= uint32_t(p[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= uint32_t(p[0]);
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

uint32_t crc32_ieee(const void* data, size_t length, uint32_t crc) {
  // zlib's crc32 is exactly this polynomial and convention, and is table/SIMD accelerated.
  const auto* p = static_cast<const Bytef*>(data);
  uLong c = crc;
  while (length > 0) {
    const uInt chunk = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    c = ::crc32(c, p, chunk);
    p += chunk;
    length -= chunk;
  }
  return static_cast<uint32_t>(c);
}

}  // namespace kestro
