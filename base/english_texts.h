#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// The English set of the engine's own texts. The engine composes its messages from the original
// Japanese format texts; where the person's language is English, the finished text is matched
// against those formats here and written again in English with the same arguments. A text that
// matches no format (a game's own catalogue text, a script's message) is left as it is.

// UTF-8 in and out. "\r\n" and "\n" are the same line break for the match; the English text keeps
// the line breaks of its table entry.
std::optional<std::string> english_text(std::string_view japanese_utf8);

// english_text, or the text unchanged.
std::string in_english(std::string_view utf8);

// Matches `text` against a printf-style `format` (%s, %d, %u, %x, %f with flags and widths, %%):
// the argument texts in order, or nothing when the text does not have the format's shape.
std::optional<std::vector<std::string>> match_format(std::string_view format,
                                                     std::string_view text);

}  // namespace kestro
