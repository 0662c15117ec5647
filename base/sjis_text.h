#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestro {

// Shift-JIS texts as scripts see them: characters, not bytes. A lead byte and its trail byte are
// one character; a lead byte at the very end of a text is a character of one byte.

// Bytes of the character that starts at `pos` (1 or 2; 0 at or past the end).
inline size_t sjis_char_size(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  const auto c = static_cast<unsigned char>(text[pos]);
  const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
  return lead && pos + 1 < text.size() ? 2 : 1;
}

size_t sjis_char_count(std::string_view text);

// The character code: lead byte x 256 + trail byte for a two-byte character, else the byte; 0
// for the empty text.
uint32_t sjis_first_char_code(std::string_view text);

// Single-byte characters (ASCII 32..126, half-width katakana) to their two-byte forms, and
// two-byte characters that have one to their single-byte forms (a voiced katakana becomes its
// half-width letter and the half-width voicing mark). Other characters are copied.
std::string sjis_to_two_byte(std::string_view text);
std::string sjis_to_single_byte(std::string_view text);

// Case mapping. Without `two_byte` only a..z / A..Z change and two-byte characters are skipped
// whole; with it the full-width Latin, Greek and Cyrillic letters change too.
std::string sjis_upper(std::string_view text, bool two_byte);
std::string sjis_lower(std::string_view text, bool two_byte);

}  // namespace kestro
