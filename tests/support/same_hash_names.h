#pragma once
// Names that all have one MurmurHash2, for tests and benchmarks of the pack index. MurmurHash2
// mixes each 4-byte word into its state with an invertible step, so after any 8 free bytes one
// word can be solved that brings the state back to a chosen value; every name of the same
// length then ends with the same hash.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kestro::test {

inline std::vector<std::string> same_hash_names(size_t count) {
  constexpr uint32_t m = 0x5bd1e995;
  uint32_t m_inverse = m;  // Newton's iteration for the inverse modulo 2^32
  for (int i = 0; i < 5; ++i) m_inverse *= 2 - m * m_inverse;
  auto mix = [](uint32_t h, const char* p) {
    uint32_t k = uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 |
                 uint32_t(uint8_t(p[2])) << 16 | uint32_t(uint8_t(p[3])) << 24;
    k *= m;
    k ^= k >> 24;
    k *= m;
    return (h * m) ^ k;
  };
  // "cg\s" + 8 digits + the solved word + ".png": 20 bytes, the state seeded by the length.
  const std::string prefix = "cg\\s", suffix = ".png";
  const uint32_t length = uint32_t(prefix.size() + 8 + 4 + suffix.size());
  uint32_t target = 0;
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%08zu", i);
    std::string name = prefix + digits;
    uint32_t h = length;
    for (size_t at = 0; at < name.size(); at += 4) h = mix(h, name.data() + at);
    if (i == 0) target = (h * m) ^ 0x9E3779B9u;  // any reachable state will do
    // Solve the word k with mix(h, k) == target: undo the two multiplications and the shift.
    uint32_t k = (target ^ (h * m)) * m_inverse;
    k ^= k >> 24;
    k *= m_inverse;
    for (int b = 0; b < 4; ++b) name.push_back(char(k >> (8 * b)));
    names.push_back(name + suffix);
  }
  return names;
}

}  // namespace kestro::test
