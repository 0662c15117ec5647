#pragma once
// The pack archive format (.kpf): constants and the byte transforms of the index. The pack
// reader of the engine and the SDK's pack writer both take them from here, so the two can never
// disagree about an archive.
//
// Layout (little-endian): "KPF\0", int32 version, int32 entry count, int32 index size, 16 bytes
// not read, then the index (entry records back to back) at offset 32, then entry data, each
// directly followed by its recovery block. An entry record:
//   uint32 name hash | uint8 scrambled length | n scrambled name bytes | uint8 kind |
//   uint8 packing | uint32 size | uint32 stored size | uint64 data offset | uint32 checksum
#include <array>
#include <cstddef>
#include <cstdint>

namespace kestro::pack {

inline constexpr char kMagic[4] = {'K', 'P', 'F', '\0'};
inline constexpr int32_t kMinimumVersion = 234;
inline constexpr int32_t kWriterVersion = 555;
inline constexpr size_t kHeaderSize = 32;
inline constexpr size_t kRecordFixedSize = 27;  // a record is 27 + name length bytes
inline constexpr size_t kMaxNameLength = 255;
inline constexpr int kMaxArchives = 100;        // the 100th archive is refused
inline constexpr int32_t kMaxEntries = 200000;  // an entry total of this many is refused
inline constexpr size_t kRecoveryBlockSize = 1024;

enum Packing : uint8_t { kStored = 0, kZlib = 1 };

// The two format parameters. Changing either makes every existing archive unreadable.
inline constexpr uint8_t kNameKey = 0xA7;

// A fixed permutation of 0..255 (an odd multiplier and an offset modulo 256).
inline constexpr std::array<uint8_t, 256> kLengthTable = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i * 167 + 89);
  return t;
}();

// The stored length byte b means the plain length kLengthTable[255 - b].
constexpr uint8_t decode_length(uint8_t stored) {
  return kLengthTable[size_t(255 - stored)];
}
constexpr uint8_t encode_length(uint8_t plain) {
  for (int i = 0; i < 256; ++i)
    if (kLengthTable[size_t(i)] == plain) return uint8_t(255 - i);
  return 0;  // unreachable for a permutation
}

// Stored name byte s means the plain byte (~s) ^ kNameKey.
constexpr uint8_t unscramble_name_byte(uint8_t stored) {
  return uint8_t(~stored) ^ kNameKey;
}
constexpr uint8_t scramble_name_byte(uint8_t plain) {
  return uint8_t(~(plain ^ kNameKey));
}

static_assert(
    [] {
      std::array<bool, 256> seen{};
      for (uint8_t v : kLengthTable) {
        if (seen[v]) return false;
        seen[v] = true;
      }
      for (int n = 0; n < 256; ++n)
        if (decode_length(encode_length(uint8_t(n))) != n) return false;
      return true;
    }(),
    "the length table must be a permutation");

}  // namespace kestro::pack
