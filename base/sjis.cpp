/*
 * Converts text between Shift-JIS (as CP932) and UTF-8 with iconv, and edits Shift-JIS text
 * without breaking its two-byte characters. The whole-string conversions do not fail: what iconv
 * rejects becomes '?'. SjisCharDecoder instead keeps one converter open for single characters and
 * answers 0 for what it cannot decode.
 */
#include "base/sjis.h"

#include <iconv.h>

#include <cerrno>

namespace kestro {
namespace {

std::string convert(std::string_view in, const char* to, const char* from) {
  std::string out;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter: keep ASCII, mark the rest.
    for (unsigned char c : in) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
  }
  // A first guess only; the E2BIG branch doubles the buffer when it runs out.
  out.resize(in.size() * 3 + 8);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  while (src_left > 0) {
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      // resize may move the buffer, so the write position is kept as an offset and `dst` is
      // rebuilt from it.
      size_t used = dst - out.data();
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dst_left = out.size() - used;
      continue;
    }
    // EILSEQ or EINVAL: skip one byte and substitute.
    if (dst_left == 0) {
      size_t used = dst - out.data();
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dst_left = out.size() - used;
    }
    *dst++ = '?';
    --dst_left;
    // iconv stops with `src` at the rejected sequence, so stepping one byte and looping resumes
    // right after it. A lone lead byte at the end also becomes one '?'.
    ++src;
    --src_left;
  }
  out.resize(dst - out.data());
  iconv_close(cd);
  return out;
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string sjis_to_utf8(std::string_view sjis) {
  // Pure ASCII needs no converter, and returning it as it is keeps a backslash a backslash.
  if (is_ascii(sjis)) return std::string(sjis);
  return convert(sjis, "UTF-8", "CP932");
}

std::string utf8_to_sjis(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  return convert(utf8, "CP932", "UTF-8");
}

SjisCharDecoder::SjisCharDecoder() : converter_(iconv_open("UTF-32LE", "CP932")) {}

SjisCharDecoder::~SjisCharDecoder() {
  if (converter_ != reinterpret_cast<void*>(-1)) iconv_close(static_cast<iconv_t>(converter_));
}

// Takes the bytes of exactly one character. ASCII is answered before the converter is checked, so
// it works even if iconv_open failed.
char32_t SjisCharDecoder::decode(std::string_view character) {
  if (character.empty() || character.size() > 2) return 0;
  if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80)
    return static_cast<unsigned char>(character[0]);
  if (converter_ == reinterpret_cast<void*>(-1)) return 0;
  auto cd = static_cast<iconv_t>(converter_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a failed call may leave a shift state
  char in[2] = {character[0], character.size() > 1 ? character[1] : '\0'};
  unsigned char out[8] = {};
  char* src = in;
  size_t src_left = character.size();
  char* dst = reinterpret_cast<char*>(out);
  size_t dst_left = sizeof out;
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) return 0;
  if (sizeof out - dst_left < 4) return 0;
  return char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
}

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = text[i];
    // `n` is the number of continuation bytes the lead byte announces, or -1 for a byte that
    // cannot start a character.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // The last continuation byte, at i + n, must lie inside the text: a three-byte lead at index 4
    // of 6 bytes gives 4 + 2 >= 6 and fails. The added 1 exempts ASCII.
    if (n < 0 || i + n >= text.size() + (n == 0)) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    i += n + 1;
  }
  return true;
}

std::string replace_sjis_char(std::string_view text, char from, char to) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    // A trail byte can equal an ASCII character, as in 0x95 0x5C, whose second byte is a
    // backslash, so both bytes are stepped over.
    if (is_sjis_lead(static_cast<unsigned char>(out[i])) && i + 1 < out.size()) {
      ++i;
      continue;
    }
    if (out[i] == from) out[i] = to;
  }
  return out;
}

std::string sjis_ascii_lower(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    // Trail bytes can also fall in 'A' to 'Z': lowering the second byte of 0x83 0x41 would make it
    // another character.
    if (is_sjis_lead(static_cast<unsigned char>(out[i])) && i + 1 < out.size()) {
      ++i;
      continue;
    }
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = char(out[i] - 'A' + 'a');
  }
  return out;
}

}  // namespace kestro
