#pragma once
// The engine's own picture container, `.kcg`: a 56-byte little-endian header, then the BGRA
// pixels (top row first, straight alpha) in two parts split at a row boundary, each stored raw,
// as a zlib stream, as a Snappy block or as a WebP picture of its rows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/bytes.h"

namespace kestro::kcg {

inline constexpr size_t kHeaderSize = 56;
inline constexpr uint8_t kMagic[4] = {'K', 'C', 'G', 0};

enum Method : int32_t { kRaw = 0, kZlib = 1, kSnappy = 2, kWebp = 3 };

struct Header {
  bool magic_ok = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t method = 0;
  uint32_t part1_output = 0;  // bytes part 1 decodes to
  uint32_t part1_stored = 0;  // bytes it takes in the file
  uint32_t part2_output = 0;
  uint32_t part2_stored = 0;
};

// Fields that lie past the end of a short file read as 0.
inline Header read_header(std::span<const uint8_t> file) {
  uint8_t h[kHeaderSize] = {};
  if (!file.empty())
    std::memcpy(h, file.data(), file.size() < kHeaderSize ? file.size() : kHeaderSize);
  Header r;
  r.magic_ok = file.size() >= 4 && std::memcmp(h, kMagic, 4) == 0;
  r.width = int32_t(load_le32(h + 4));
  r.height = int32_t(load_le32(h + 8));
  r.method = int32_t(load_le32(h + 16));
  r.part1_output = load_le32(h + 32);
  r.part1_stored = load_le32(h + 36);
  r.part2_output = load_le32(h + 48);
  r.part2_stored = load_le32(h + 52);
  return r;
}

// Fields the reader ignores are written as 0.
inline void write_header(const Header& r, uint8_t out[kHeaderSize]) {
  std::memset(out, 0, kHeaderSize);
  std::memcpy(out, kMagic, 4);
  store_le32(out + 4, uint32_t(r.width));
  store_le32(out + 8, uint32_t(r.height));
  store_le32(out + 16, uint32_t(r.method));
  store_le32(out + 32, r.part1_output);
  store_le32(out + 36, r.part1_stored);
  store_le32(out + 48, r.part2_output);
  store_le32(out + 52, r.part2_stored);
}

}  // namespace kestro::kcg
