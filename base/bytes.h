/*
 * Converts little-endian integers to and from raw bytes, independent of the host's byte order and
 * of alignment. The free functions check no bounds. ByteReader does: its field reads go through
 * take, which advances the position or sets a failure flag that stays set, so the reads after a
 * failure fail too.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace kestro {

inline uint16_t load_le16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t load_le32(const uint8_t* p) {
  // The casts come before the shifts, because a byte of 0x80 or more shifted by 24 would not fit
  // an int.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t load_le64(const uint8_t* p) {
  return uint64_t(load_le32(p)) | uint64_t(load_le32(p + 4)) << 32;
}
inline void store_le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void store_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void store_le64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Reads little-endian fields from a byte image without ever stepping outside it. A read past
// the end sets `failed` and yields zeros, so a parser can read a whole record and test once.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data, size_t pos = 0) : data_(data), pos_(pos) {
    if (pos_ > data_.size()) failed_ = true;
  }
  size_t pos() const { return pos_; }
  size_t remaining() const { return failed_ ? 0 : data_.size() - pos_; }
  bool failed() const { return failed_; }
  // A seek past the end fails and leaves the position alone; a later valid seek does not clear the
  // failure.
  void seek(size_t pos) {
    if (pos > data_.size())
      failed_ = true;
    else
      pos_ = pos;
  }
  bool skip(size_t n) { return take(n) != nullptr; }
  uint8_t u8() {
    auto p = take(1);
    return p ? p[0] : 0;
  }
  uint16_t u16() {
    auto p = take(2);
    return p ? load_le16(p) : 0;
  }
  uint32_t u32() {
    auto p = take(4);
    return p ? load_le32(p) : 0;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  uint64_t u64() {
    auto p = take(8);
    return p ? load_le64(p) : 0;
  }
  int64_t i64() { return static_cast<int64_t>(u64()); }
  double f64() {
    uint64_t bits = u64();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  // A NUL-terminated text; fails when no terminator lies inside the data.
  std::string_view cstr() {
    if (failed_) return {};
    const void* nul = std::memchr(data_.data() + pos_, 0, data_.size() - pos_);
    if (!nul) {
      failed_ = true;
      return {};
    }
    size_t len = static_cast<const uint8_t*>(nul) - (data_.data() + pos_);
    std::string_view s(reinterpret_cast<const char*>(data_.data() + pos_), len);
    pos_ += len + 1;
    return s;
  }
  // The result is a view into the reader's data, not a copy, so it is valid only as long as that
  // data. A failed read gives an empty span, as does n = 0, and only failed() tells them apart.
  std::span<const uint8_t> bytes(size_t n) {
    auto p = take(n);
    return p ? std::span<const uint8_t>(p, n) : std::span<const uint8_t>();
  }

 private:
  const uint8_t* take(size_t n) {
    // While `failed_` is false, `pos_` is at most the data size, so the subtraction cannot wrap;
    // `pos_ + n` could overflow for a huge n.
    if (failed_ || n > data_.size() - pos_) {
      failed_ = true;
      return nullptr;
    }
    const uint8_t* p = data_.data() + pos_;
    pos_ += n;
    return p;
  }
  std::span<const uint8_t> data_;
  size_t pos_;
  bool failed_ = false;
};

}  // namespace kestro
