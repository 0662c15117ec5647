#pragma once
// Comparing and normalising game-file names (Shift-JIS, Windows style).
#include <string>
#include <string_view>

namespace kestro {

// Equal without regard to ASCII letter case; the trail byte of a two-byte character is compared
// exactly, as the system's own name comparison does.
bool sjis_equal_ignore_case(std::string_view a, std::string_view b);

// Orders names as their lower-cased forms (sjis_ascii_lower) would compare as unsigned bytes,
// without making them: < 0, 0 (exactly when sjis_equal_ignore_case holds) or > 0.
int sjis_compare_ignore_case(std::string_view a, std::string_view b);

// True when `name` ends in the ASCII `suffix`, without regard to case.
bool ends_with_ignore_case(std::string_view name, std::string_view suffix);

// The media-name normalisation: backslashes become slashes; when the name holds a dot, a slash
// or a colon its segments are resolved (a leading colon or slash and "." segments dropped, ".."
// removes the folder before it, a trailing slash removed); then the name is lower-cased and the
// slashes become backslashes. Two-byte characters are left as they are.
std::string normalise_media_name(std::string_view name);

}  // namespace kestro
