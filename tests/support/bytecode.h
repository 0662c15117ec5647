#pragma once
// Builds compiled expressions token by token, in the compiler's postfix order:
//   Code().num(7).num(2).op('/')            7 / 2
//   Code().open(1000).num(1).close()         a[1] for variable 1000
// Each token is the opcode byte, a u16 little-endian payload length and the payload.
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "vm/expression_opcodes.h"

namespace kestro::test {

class Code {
 public:
  Code& token(uint8_t opcode, std::span<const uint8_t> payload = {}) {
    bytes_.push_back(opcode);
    bytes_.push_back(uint8_t(payload.size()));
    bytes_.push_back(uint8_t(payload.size() >> 8));
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    return *this;
  }
  Code& op(char c) { return token(uint8_t(c)); }
  Code& op(Opcode o) { return token(uint8_t(o)); }

  Code& i8(int8_t v) { return fixed('B', uint64_t(int64_t(v)), 1); }
  Code& i16(int16_t v) { return fixed('W', uint64_t(int64_t(v)), 2); }
  Code& i32(int32_t v) { return fixed('I', uint64_t(int64_t(v)), 4); }
  Code& i64(int64_t v) { return fixed('L', uint64_t(v), 8); }
  // The smallest integer constant form that holds v.
  Code& num(int64_t v) {
    if (v >= INT8_MIN && v <= INT8_MAX) return i8(int8_t(v));
    if (v >= INT16_MIN && v <= INT16_MAX) return i16(int16_t(v));
    if (v >= INT32_MIN && v <= INT32_MAX) return i32(int32_t(v));
    return i64(v);
  }
  Code& real(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return fixed('F', bits, 8);
  }
  // A text constant; `chars` is the payload between the delimiters as the compiler writes it
  // (backslash escapes are left for the evaluator).
  Code& text(std::string_view chars, char delimiter = '"') {
    std::vector<uint8_t> p;
    p.push_back(uint8_t(delimiter));
    p.insert(p.end(), chars.begin(), chars.end());
    p.push_back(uint8_t(delimiter));
    return token('M', p);
  }
  Code& var(uint16_t id, char prefix = 0) { return variable('H', id, prefix); }
  Code& open(uint16_t id, char prefix = 0) { return variable('V', id, prefix); }
  Code& close() { return op(')'); }
  Code& whole(uint16_t id, char prefix = 0) { return variable('v', id, prefix); }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  operator std::span<const uint8_t>() const { return bytes_; }

 private:
  Code& fixed(char opcode, uint64_t v, int n) {
    uint8_t p[8];
    for (int k = 0; k < n; ++k) p[k] = uint8_t(v >> (8 * k));
    return token(uint8_t(opcode), std::span<const uint8_t>(p, size_t(n)));
  }
  Code& variable(char opcode, uint16_t id, char prefix) {
    const uint8_t p[3] = {uint8_t(prefix), uint8_t(id), uint8_t(id >> 8)};
    return token(uint8_t(opcode), p);
  }
  std::vector<uint8_t> bytes_;
};

}  // namespace kestro::test
