#pragma once
#include <cstdint>

namespace kestro {

// Compiled expressions are postfix token streams. Each token is a one-byte opcode, a u16
// little-endian payload length N and N payload bytes; the next token follows at 3 + N.
enum class Opcode : uint8_t {
  not_equal = 0x21,       // '!'
  remainder = 0x25,       // '%'
  logical_and = 0x26,     // '&'
  close_index = 0x29,     // ')': close an indexed reference, push the element
  multiply = 0x2a,        // '*'
  add = 0x2b,             // '+': sum, or concatenation of two texts
  separator = 0x2c,       // ','
  subtract = 0x2d,        // '-'
  divide = 0x2f,          // '/'
  less = 0x3c,            // '<'
  equal = 0x3d,           // '='
  greater = 0x3e,         // '>'
  bit_and = 0x41,         // 'A'
  push_int8 = 0x42,       // 'B': 1 byte
  push_double = 0x46,     // 'F': 8 bytes
  push_variable = 0x48,   // 'H': prefix byte, u16 id
  push_int32 = 0x49,      // 'I': 4 bytes
  push_int64 = 0x4c,      // 'L': 8 bytes
  push_text = 0x4d,       // 'M': delimiter, characters, delimiter
  bit_or = 0x4f,          // 'O'
  negate = 0x52,          // 'R'
  less_equal = 0x53,      // 'S'
  open_index = 0x56,      // 'V': prefix byte, u16 id
  push_int16 = 0x57,      // 'W': 2 bytes
  greater_equal = 0x5a,   // 'Z'
  bit_xor = 0x5e,         // '^'
  to_number = 0x69,       // 'i'
  to_text = 0x73,         // 's'
  whole_variable = 0x76,  // 'v': prefix byte, u16 id
  logical_or = 0x7c,      // '|'
};

// Prefix bytes of the variable opcodes: a handle instead of the value.
inline constexpr uint8_t kHandlePrefixBacktick = '`';
inline constexpr uint8_t kHandlePrefixHash = '#';

// The result kinds of an evaluation. Integer arithmetic is in force for kinds 1 and 3 and inside
// every index list; real arithmetic otherwise.
enum class ResultKind : uint8_t { integer = 1, real = 2, text_integer = 3, text_real = 4 };

}  // namespace kestro
