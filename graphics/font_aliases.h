#pragma once
#include <span>
#include <string>
#include <string_view>

namespace kestro::graphics {

// Game data names Windows faces ("ＭＳ ゴシック", "Arial", ...) that a Linux machine does not
// have. The alias table maps each of them to free families that look alike or share its metrics,
// best first; docs/fonts.md lists the table and why each family was chosen.

// The form in which face names are compared with the table: UTF-8, full-width ASCII letters and
// the ideographic space folded to ASCII, ASCII lower case, spaces removed. "ＭＳ ゴシック",
// "MS ゴシック" and "ＭＳゴシック" all fold to "msゴシック".
std::string fold_face_name(std::string_view utf8);

// The families (UTF-8) to try for a Windows face, best first; empty when the face is not in the
// table. `utf8` is the face as game data names it, converted to UTF-8.
std::span<const std::string_view> alias_families(std::string_view utf8);

}  // namespace kestro::graphics
