#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestro {

// 32-bit MurmurHash2 with seed 0 (the state starts as the byte length). Labels, tree-node
// names and pack entries are all keyed by it, so the exact variant matters.
uint32_t murmur_hash2(const void* data, size_t length, uint32_t seed = 0);
inline uint32_t murmur_hash2(std::string_view text) {
  return murmur_hash2(text.data(), text.size());
}

// The same MurmurHash2 over data that arrives in pieces, so that a large entry can be checked
// without holding it. The length seeds the state, so the whole length is given first; the pieces
// must add up to it.
class MurmurHash2Stream {
 public:
  explicit MurmurHash2Stream(uint64_t length, uint32_t seed = 0)
      : h_(seed ^ static_cast<uint32_t>(length)) {}
  void update(const void* data, size_t length);
  uint32_t finish() const;

 private:
  uint32_t h_;
  uint8_t carry_[4] = {};  // the bytes of a word that a piece ended inside
  size_t carried_ = 0;
};

// CRC-32 of the zip/ISO-HDLC kind (reflected 0xEDB88320, initial all ones, final complement).
// Pass a previous result as `crc` to continue a running checksum.
uint32_t crc32_ieee(const void* data, size_t length, uint32_t crc = 0);
inline uint32_t crc32_ieee(std::string_view text) {
  return crc32_ieee(text.data(), text.size());
}

}  // namespace kestro
