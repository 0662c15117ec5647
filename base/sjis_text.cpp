/*
 * Converts Shift-JIS text between single-byte and two-byte forms, maps letter case and counts
 * characters. The loops over text step by sjis_char_size, so a trail byte that equals an ASCII
 * letter is not taken for one. Both width conversions read one table object, built on first use
 * through utf8_to_sjis; case mapping works by fixed code distances instead. Characters without a
 * mapping are copied unchanged.
 */
#include "base/sjis_text.h"

#include <array>
#include <unordered_map>

#include "base/sjis.h"

namespace kestro {

namespace {

// Handles code points up to 0xFFFF, which take at most three bytes: 0x30AB becomes E3 82 AB.
std::string utf8_of(uint32_t code_point) {
  std::string s;
  if (code_point < 0x80) {
    s += char(code_point);
  } else if (code_point < 0x800) {
    s += char(0xC0 | (code_point >> 6));
    s += char(0x80 | (code_point & 0x3F));
  } else {
    s += char(0xE0 | (code_point >> 12));
    s += char(0x80 | ((code_point >> 6) & 0x3F));
    s += char(0x80 | (code_point & 0x3F));
  }
  return s;
}

// The full-width katakana and signs of the half-width ones U+FF61..U+FF9F (bytes 0xA1..0xDF).
constexpr std::array<uint16_t, 63> kFullWidthKana = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};

constexpr unsigned char kVoicingMark = 0xDE;
constexpr unsigned char kSemiVoicingMark = 0xDF;

// The code page's pairs of single-byte and two-byte forms, made once through the one
// conversion point so that the two-byte codes are the code page's own.
struct WidthTables {
  std::array<std::string, 256> two_byte;  // by single byte; empty: none
  std::unordered_map<uint16_t, std::string> single_byte;

  WidthTables() {
    // A `narrow` of 0 fills only the two-byte to single-byte direction, for forms that need two
    // single bytes.
    auto add = [&](unsigned char narrow, uint32_t wide_code_point, std::string narrow_text) {
      const std::string wide = utf8_to_sjis(utf8_of(wide_code_point));
      // The map key needs exactly two bytes. Any other result, such as the '?' of a failed
      // conversion, gets no entry, and the character is later copied as it is.
      if (wide.size() != 2) return;
      if (narrow) two_byte[narrow] = wide;
      single_byte.emplace(uint16_t((uint8_t(wide[0]) << 8) | uint8_t(wide[1])),
                          std::move(narrow_text));
    };
    add(' ', 0x3000, " ");
    for (unsigned c = 0x21; c <= 0x7E; ++c)
      add(uint8_t(c), 0xFF01 + (c - 0x21), std::string(1, char(c)));
    for (unsigned c = 0xA1; c <= 0xDF; ++c)
      add(uint8_t(c), kFullWidthKana[c - 0xA1], std::string(1, char(c)));
    // Voiced katakana have no single-byte letter of their own: the letter and its mark.
    auto voiced = [&](unsigned char base, uint32_t offset, unsigned char mark) {
      // Unicode puts the voiced letter right after its base and the semi-voiced one next: 0xCA is
      // U+30CF, so offset 1 gives U+30D0 and offset 2 gives U+30D1.
      add(0, kFullWidthKana[base - 0xA1] + offset, std::string{char(base), char(mark)});
    };
    for (unsigned c = 0xB6; c <= 0xC4; ++c) voiced(uint8_t(c), 1, kVoicingMark);  // ka .. to
    for (unsigned c = 0xCA; c <= 0xCE; ++c) {                                     // ha .. ho
      voiced(uint8_t(c), 1, kVoicingMark);
      voiced(uint8_t(c), 2, kSemiVoicingMark);
    }
    // The code point after the base U+30A6 is the small letter U+30A7, so the offset rule does not
    // fit here.
    add(0, 0x30F4, std::string{char(0xB3), char(kVoicingMark)});  // vu
  }
};

const WidthTables& width_tables() {
  static const WidthTables tables;  // constant data, made on first use
  return tables;
}

// Two-byte letters whose other case is a fixed distance away: full-width Latin, Greek and
// Cyrillic (whose lower case skips the code 0x847F).
uint16_t two_byte_upper(uint16_t c) {
  if (c >= 0x8281 && c <= 0x829A) return uint16_t(c - 0x21);
  if (c >= 0x83BF && c <= 0x83D6) return uint16_t(c - 0x20);
  // Past the gap the distance grows by one: 0x847E gives 0x844E, and 0x8480 gives 0x844F.
  if (c >= 0x8470 && c <= 0x8491 && c != 0x847F) return uint16_t(c - (c > 0x847F ? 0x31 : 0x30));
  return c;
}

uint16_t two_byte_lower(uint16_t c) {
  if (c >= 0x8260 && c <= 0x8279) return uint16_t(c + 0x21);
  if (c >= 0x839F && c <= 0x83B6) return uint16_t(c + 0x20);
  if (c >= 0x8440 && c <= 0x8460) {
    const uint16_t l = uint16_t(c + 0x30);
    // 0x844F + 0x30 would land on the skipped 0x847F, so from there on results move up one, to
    // 0x8480.
    return l >= 0x847F ? uint16_t(l + 1) : l;
  }
  return c;
}

std::string map_case(std::string_view text, bool two_byte, bool upper) {
  std::string out(text);
  for (size_t i = 0; i < out.size();) {
    const size_t n = sjis_char_size(out, i);
    if (n == 1) {
      char& c = out[i];
      // Bytes above 0x7F miss both letter ranges whether char is signed or not, so half-width
      // katakana stay unchanged.
      if (upper && c >= 'a' && c <= 'z') c = char(c - 32);
      if (!upper && c >= 'A' && c <= 'Z') c = char(c + 32);
    } else if (two_byte) {
      const uint16_t code = uint16_t((uint8_t(out[i]) << 8) | uint8_t(out[i + 1]));
      const uint16_t m = upper ? two_byte_upper(code) : two_byte_lower(code);
      out[i] = char(m >> 8);
      out[i + 1] = char(m & 0xFF);
    }
    i += n;
  }
  return out;
}

}  // namespace

size_t sjis_char_count(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i += sjis_char_size(text, i)) ++count;
  return count;
}

uint32_t sjis_first_char_code(std::string_view text) {
  const size_t n = sjis_char_size(text, 0);
  if (n == 0) return 0;
  if (n == 1) return uint8_t(text[0]);
  return (uint32_t(uint8_t(text[0])) << 8) | uint8_t(text[1]);
}

// Each byte is looked up alone, so 0xB6 0xDE becomes a two-byte letter and a two-byte mark, not
// one voiced letter. Voiced katakana therefore do not survive a round trip.
std::string sjis_to_two_byte(std::string_view text) {
  const WidthTables& t = width_tables();
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = sjis_char_size(text, i);
    const std::string& wide = t.two_byte[uint8_t(text[i])];
    if (n == 1 && !wide.empty())
      out += wide;
    else
      out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string sjis_to_single_byte(std::string_view text) {
  const WidthTables& t = width_tables();
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = sjis_char_size(text, i);
    // end() stands for "no entry", so single bytes and unmapped codes share the copying branch
    // below.
    auto it = n == 2 ? t.single_byte.find(uint16_t((uint8_t(text[i]) << 8) | uint8_t(text[i + 1])))
                     : t.single_byte.end();
    if (it != t.single_byte.end())
      out += it->second;
    else
      out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string sjis_upper(std::string_view text, bool two_byte) {
  return map_case(text, two_byte, true);
}

std::string sjis_lower(std::string_view text, bool two_byte) {
  return map_case(text, two_byte, false);
}

}  // namespace kestro
