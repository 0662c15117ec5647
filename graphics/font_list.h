#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::graphics {

// One font file face: a path (UTF-8) and the face's index in a collection.
struct FontFile {
  std::string path;
  int index = 0;
};

inline constexpr uint8_t kPitchFixed = 0;         // fixed pitch: advances come from the size
inline constexpr uint8_t kPitchProportional = 1;  // advances come from the glyph's ink
inline constexpr uint8_t kPitchOther = 255;       // neither: every advance is 4 pixels at most
inline constexpr uint8_t kScriptJapanese = 0;
inline constexpr uint8_t kScriptOther = 1;

// One entry of the installed font list, as scripts see it through the text commands.
struct FontEntry {
  std::string face;                      // Shift-JIS; the family's first name
  std::vector<std::string> other_names;  // Shift-JIS; the family's names in other languages
  uint8_t pitch = kPitchProportional;
  uint8_t script = kScriptOther;
  FontFile regular;
  FontFile bold;  // empty path: the family has no bold face, the renderer emboldens
};

// The installed font families. Built once; read-only afterwards.
//
// From fontconfig, every scalable family gives one entry per script it serves: an entry with
// the Japanese script flag when its language coverage includes "ja", and an entry with the other
// flag when it covers any other language (so a Japanese family is listed twice, Japanese first,
// as Windows lists a Japanese face once per character set). Families are sorted by name so that
// list positions, which scripts store, do not depend on the order fontconfig reads its caches.
// Fixed and dual-width spacing give pitch flag 0, proportional (or none given) 1, other 255.
class FontList {
 public:
  // The installed families, from fontconfig. An empty list when fontconfig cannot start.
  static FontList installed();
  // A list of the given entries; with `consult_fontconfig` false (tests), find() answers from
  // the entries and the alias table alone.
  explicit FontList(std::vector<FontEntry> entries, bool consult_fontconfig = false);
  FontList(FontList&&) noexcept;
  FontList& operator=(FontList&&) noexcept;
  ~FontList();

  size_t size() const { return entries_.size(); }
  const FontEntry& operator[](size_t i) const { return entries_[i]; }
  const std::vector<FontEntry>& entries() const { return entries_; }

  // The list index for a face name from game data (Shift-JIS), or none:
  //   1. an entry whose face or other name equals it (ASCII letters without regard to case);
  //   2. the alias table (font_aliases.h): the first of the face's look-alike families listed;
  //   3. fontconfig's own substitutions for the name (metric aliases and the like), up to the
  //      point where fontconfig falls back to its generic families, which answer any name.
  // An unknown name answers none, so that a settings command naming it leaves the font as it is.
  std::optional<int> find(std::string_view face_sjis) const;

  // The first of the default faces ("ＭＳ ゴシック", "標準ゴシック", "ＭＳ Ｐゴシック",
  // "ＭＳ 明朝", "標準明朝") that find() resolves, else 0.
  int default_font() const;

 private:
  struct Fontconfig;
  std::optional<int> find_family(std::string_view utf8) const;
  std::vector<FontEntry> entries_;
  std::unique_ptr<Fontconfig> fontconfig_;
};

}  // namespace kestro::graphics
