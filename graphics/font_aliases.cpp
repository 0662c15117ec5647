/*
 * Turns a Windows face name into an ordered list of substitute families by folding the name to a
 * canonical spelling and scanning a constant table for an exact match. The table keys must already
 * be in the form that fold_face_name produces, because only the incoming name is folded. The spans
 * handed out view static arrays, so they stay valid for the whole run and callers own nothing.
 */
#include "graphics/font_aliases.h"

#include <array>

namespace kestro::graphics {
namespace {

// Candidate lists shared by the Windows faces that look alike. Fixed-pitch Japanese faces go to
// fixed-pitch families first so that a message laid out for a monospaced face keeps its columns.
constexpr std::array<std::string_view, 6> kGothic = {"IPAGothic",        "Noto Sans Mono CJK JP",
                                                     "VL Gothic",        "IPAexGothic",
                                                     "Noto Sans CJK JP", "TakaoGothic"};
constexpr std::array<std::string_view, 6> kProportionalGothic = {
    "IPAPGothic", "Noto Sans CJK JP", "VL PGothic", "IPAexGothic", "TakaoPGothic", "IPAGothic"};
constexpr std::array<std::string_view, 5> kMincho = {"IPAMincho", "Noto Serif CJK JP",
                                                     "IPAexMincho", "TakaoMincho", "IPAPMincho"};
// Same shape as kMincho: each of the two lists ends with the other's first choice, so the wrong
// pitch is accepted only after the rest.
constexpr std::array<std::string_view, 5> kProportionalMincho = {
    "IPAPMincho", "Noto Serif CJK JP", "IPAexMincho", "TakaoPMincho", "IPAMincho"};
constexpr std::array<std::string_view, 4> kSans = {"Liberation Sans", "Arimo", "DejaVu Sans",
                                                   "Noto Sans"};
constexpr std::array<std::string_view, 4> kSerif = {"Liberation Serif", "Tinos", "DejaVu Serif",
                                                    "Noto Serif"};
constexpr std::array<std::string_view, 4> kMono = {"Liberation Mono", "Cousine", "DejaVu Sans Mono",
                                                   "Noto Sans Mono"};
// DejaVu Sans leads here, unlike in kSans, because its letters are about as wide as Verdana's,
// while Liberation Sans follows the narrower Arial metrics.
constexpr std::array<std::string_view, 3> kWideSans = {"DejaVu Sans", "Liberation Sans",
                                                       "Noto Sans"};

struct Alias {
  std::string_view folded;  // the Windows face, folded
  std::span<const std::string_view> families;
};

// Keys are folded (see fold_face_name) so that width and spacing variants of a name match.
const Alias kAliases[] = {
    {"msゴシック", kGothic},
    {"msgothic", kGothic},
    {"標準ゴシック", kGothic},
    {"msuiゴシック", kProportionalGothic},
    {"msuigothic", kProportionalGothic},
    {"mspゴシック", kProportionalGothic},
    {"mspgothic", kProportionalGothic},
    {"メイリオ", kProportionalGothic},
    {"meiryo", kProportionalGothic},
    {"meiryoui", kProportionalGothic},
    {"游ゴシック", kProportionalGothic},
    {"yugothic", kProportionalGothic},
    {"ms明朝", kMincho},
    {"msmincho", kMincho},
    {"標準明朝", kMincho},
    {"msp明朝", kProportionalMincho},
    {"mspmincho", kProportionalMincho},
    {"游明朝", kProportionalMincho},
    {"yumincho", kProportionalMincho},
    {"arial", kSans},
    {"helvetica", kSans},
    {"microsoftsansserif", kSans},
    {"mssansserif", kSans},
    {"timesnewroman", kSerif},
    {"times", kSerif},
    {"couriernew", kMono},
    {"courier", kMono},
    {"tahoma", kWideSans},
    {"verdana", kWideSans},
};

}  // namespace

std::string fold_face_name(std::string_view utf8) {
  std::string out;
  // Folding never lengthens a name: each step appends at most one byte for the one or three it
  // consumes.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // U+FF01..U+FF5E (full-width ASCII) is EF BC 81..EF BD 9E; U+3000 is E3 80 80.
    if (c == 0xEF && i + 2 < utf8.size()) {
      const auto b1 = static_cast<unsigned char>(utf8[i + 1]);
      const auto b2 = static_cast<unsigned char>(utf8[i + 2]);
      // The code is the offset from U+FF00, and adding 0x20 gives the ASCII character. Full-width
      // M is EF BC AD: 0xAD - 0x80 = 0x2D, plus 0x20 is 0x4D, 'M', stored as 'm'. Half-width
      // katakana lie above 0x5E, fail the range test and are copied unchanged.
      const int code = b1 == 0xBC ? b2 - 0x80 : b1 == 0xBD ? b2 - 0x80 + 0x40 : -1;
      if (code >= 1 && code <= 0x5E) {
        char ascii = char(code + 0x20);
        if (ascii >= 'A' && ascii <= 'Z') ascii = char(ascii - 'A' + 'a');
        out.push_back(ascii);
        // Two bytes here and one from the loop step over the three-byte sequence.
        i += 2;
        continue;
      }
    }
    if (c == 0xE3 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
        static_cast<unsigned char>(utf8[i + 2]) == 0x80) {
      i += 2;
      continue;
    }
    if (c == ' ') continue;
    // Bytes of other multi-byte characters are 0x80 or above, so they miss the A-Z test and pass
    // through intact.
    out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c));
  }
  return out;
}

std::span<const std::string_view> alias_families(std::string_view utf8) {
  const std::string folded = fold_face_name(utf8);
  // The whole folded name must match: "Arial Black" folds to "arialblack" and does not find
  // "arial".
  for (const Alias& a : kAliases)
    if (a.folded == folded) return a.families;
  return {};
}

}  // namespace kestro::graphics
