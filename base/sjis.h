#pragma once
#include <string>
#include <string_view>

namespace kestro {

// Inside the engine every text is Shift-JIS (code page 932) bytes. These helpers are the only
// place where texts change encoding: at the file system, the window title, the terminal, the
// clipboard and fonts.

// True for the first byte of a two-byte Shift-JIS character.
inline bool is_sjis_lead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Conversions through iconv's CP932. A byte sequence that does not convert becomes '?', so a
// damaged name still prints.
std::string sjis_to_utf8(std::string_view sjis);
std::string utf8_to_sjis(std::string_view utf8);

// Decodes one character (one or two Shift-JIS bytes) to its Unicode code point, for glyph
// lookup. The converter is opened once and kept, because the text renderer asks per character
// and opening iconv costs more than the conversion. Answers 0 for bytes that do not convert.
class SjisCharDecoder {
 public:
  SjisCharDecoder();
  ~SjisCharDecoder();
  SjisCharDecoder(const SjisCharDecoder&) = delete;
  SjisCharDecoder& operator=(const SjisCharDecoder&) = delete;
  char32_t decode(std::string_view character);

 private:
  void* converter_;  // iconv_t, or (void*)-1 when CP932 is not available
};

// True when the text is valid UTF-8 (used to decide whether a name on disk needs converting).
bool is_valid_utf8(std::string_view text);

// Replaces every single-byte `from` character, leaving the second byte of two-byte characters
// alone (a trail byte may equal '\\' or '/').
std::string replace_sjis_char(std::string_view text, char from, char to);

// ASCII case folding that skips two-byte characters, for case-insensitive name matching.
std::string sjis_ascii_lower(std::string_view text);

}  // namespace kestro
