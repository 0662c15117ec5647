/*
 * Builds the list of installed font families and resolves face names to positions in it.
 * installed() starts fontconfig, groups the outline faces it lists by family, picks a regular and
 * a bold face from each group and stores copies of their names and paths. find() works from those
 * entries and the alias table, and asks the fontconfig configuration, kept alive in fontconfig_,
 * only when both fail. Entries hold Shift-JIS names while fontconfig and the alias table use
 * UTF-8, so names are converted at each crossing.
 */
#include "graphics/font_list.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "base/sjis.h"
#include "graphics/font_aliases.h"

namespace kestro::graphics {
namespace {

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// Copies the string, which belongs to the pattern. An empty result means there is no n-th value,
// and the loops over family names rely on that to stop.
std::string get_string(const FcPattern* p, const char* object, int n = 0) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, object, n, &s) != FcResultMatch || !s) return {};
  return reinterpret_cast<const char*>(s);
}

int get_int(const FcPattern* p, const char* object, int fallback) {
  int v = 0;
  return FcPatternGetInteger(p, object, 0, &v) == FcResultMatch ? v : fallback;
}

// Lowering ASCII letters keeps the length, so differing sizes settle the answer without converting
// either name.
bool same_face(std::string_view a_sjis, std::string_view b_sjis) {
  return a_sjis.size() == b_sjis.size() && sjis_ascii_lower(a_sjis) == sjis_ascii_lower(b_sjis);
}

// One family's faces as fontconfig lists them; the regular and bold faces are picked from them.
struct Family {
  // Borrowed from the FcFontSet in installed(); valid only until that set is destroyed.
  std::vector<const FcPattern*> faces;
};

// Distance of a face from the wanted weight; italic and condensed faces only as a last resort.
int face_distance(const FcPattern* p, int weight) {
  const int slant = get_int(p, FC_SLANT, FC_SLANT_ROMAN);
  const int width = get_int(p, FC_WIDTH, FC_WIDTH_NORMAL);
  // The penalties outweigh any weight difference. When bold (200) is wanted, an upright regular
  // (80) scores 120 and a bold italic 10000, so the upright face wins; a condensed upright face at
  // 1000 also beats the italic.
  return std::abs(get_int(p, FC_WEIGHT, FC_WEIGHT_REGULAR) - weight) +
         (slant != FC_SLANT_ROMAN ? 10000 : 0) + (width != FC_WIDTH_NORMAL ? 1000 : 0);
}

// On a tie the earlier face stays. Null comes back only for a family without faces, which
// installed() never creates.
const FcPattern* closest(const Family& f, int weight) {
  const FcPattern* best = nullptr;
  int best_distance = 0;
  for (const FcPattern* p : f.faces) {
    const int d = face_distance(p, weight);
    if (!best || d < best_distance) best = p, best_distance = d;
  }
  return best;
}

FontFile file_of(const FcPattern* p) {
  return {get_string(p, FC_FILE), get_int(p, FC_INDEX, 0)};
}

}  // namespace

// Owns the configuration for as long as the list may need substitutions.
struct FontList::Fontconfig {
  FcConfig* config = nullptr;
  // Folded names of the families fontconfig offers for its generic families: once a name's
  // substitutions reach one of these, fontconfig is answering "any font", not the name.
  std::set<std::string> fallbacks;
  ~Fontconfig() {
    if (config) FcConfigDestroy(config);
  }

  // The families fontconfig substitutes for `family` (UTF-8), in its order, the name first.
  std::vector<std::string> substitutes(std::string_view family) const {
    std::vector<std::string> out;
    Pattern p(FcPatternCreate());
    if (!p) return out;
    // The view need not end in a null byte, which fontconfig requires, hence the copy.
    const std::string name(family);
    FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    if (!FcConfigSubstitute(config, p.get(), FcMatchPattern)) return out;
    for (int n = 0;; ++n) {
      std::string s = get_string(p.get(), FC_FAMILY, n);
      if (s.empty()) break;
      out.push_back(std::move(s));
    }
    return out;
  }

  static std::unique_ptr<Fontconfig> start() {
    auto fc = std::make_unique<Fontconfig>();
    fc->config = FcInitLoadConfigAndFonts();
    if (!fc->config) return nullptr;
    // substitutes() returns the generic name itself first, so the generic names enter the set
    // along with their families.
    for (const char* generic : {"sans-serif", "serif", "monospace", "system-ui"})
      for (const std::string& s : fc->substitutes(generic)) fc->fallbacks.insert(fold_face_name(s));
    return fc;
  }
};

FontList::FontList(std::vector<FontEntry> entries, bool consult_fontconfig)
    : entries_(std::move(entries)) {
  // Stays null when fontconfig cannot start; find() then stops after the alias table.
  if (consult_fontconfig) fontconfig_ = Fontconfig::start();
}
// The moves and the destructor are defined here because unique_ptr needs the complete Fontconfig
// type to delete it.
FontList::FontList(FontList&&) noexcept = default;
FontList& FontList::operator=(FontList&&) noexcept = default;
FontList::~FontList() = default;

FontList FontList::installed() {
  FontList list({}, true);
  if (!list.fontconfig_) return list;
  Pattern query(FcPatternBuild(nullptr, FC_OUTLINE, FcTypeBool, FcTrue, nullptr));
  FcObjectSet* objects =
      FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH,
                       FC_SPACING, FC_LANG, FC_FILE, FC_INDEX, nullptr);
  FcFontSet* set =
      query && objects ? FcFontList(list.fontconfig_->config, query.get(), objects) : nullptr;
  if (objects) FcObjectSetDestroy(objects);
  if (!set) return list;

  std::map<std::string, Family> families;  // by first family name: sorted, so positions are stable
  for (int i = 0; i < set->nfont; ++i) {
    const std::string name = get_string(set->fonts[i], FC_FAMILY);
    // A family is created only together with its first face, so closest() below never returns
    // null.
    if (!name.empty() && !get_string(set->fonts[i], FC_FILE).empty())
      families[name].faces.push_back(set->fonts[i]);
  }
  for (const auto& [name, family] : families) {
    const FcPattern* regular = closest(family, FC_WEIGHT_REGULAR);
    const FcPattern* bold = closest(family, FC_WEIGHT_BOLD);
    FontEntry e;
    e.face = utf8_to_sjis(name);
    for (int n = 1;; ++n) {
      const std::string other = get_string(regular, FC_FAMILY, n);
      if (other.empty()) break;
      e.other_names.push_back(utf8_to_sjis(other));
    }
    const int spacing = get_int(regular, FC_SPACING, FC_PROPORTIONAL);
    e.pitch = spacing == FC_PROPORTIONAL ? kPitchProportional
              : spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL ? kPitchFixed
                                                                                   : kPitchOther;
    e.regular = file_of(regular);
    // A face only counts as the family's bold when it is really heavier than the regular one.
    if (bold != regular && get_int(bold, FC_WEIGHT, 0) >= FC_WEIGHT_DEMIBOLD &&
        get_int(bold, FC_SLANT, FC_SLANT_ROMAN) == FC_SLANT_ROMAN)
      e.bold = file_of(bold);

    bool japanese = false, other = false;
    FcLangSet* langs = nullptr;
    if (FcPatternGetLangSet(regular, FC_LANG, 0, &langs) == FcResultMatch && langs) {
      // A match that differs only in territory still counts as Japanese.
      japanese =
          FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
      FcStrSet* all = FcLangSetGetLangs(langs);
      FcStrList* it = all ? FcStrListCreate(all) : nullptr;
      while (FcChar8* lang = it ? FcStrListNext(it) : nullptr)
        if (std::string_view(reinterpret_cast<const char*>(lang)).substr(0, 2) != "ja")
          other = true;
      // The string list and set are ours to release; the language set itself belongs to the
      // pattern.
      if (it) FcStrListDone(it);
      if (all) FcStrSetDestroy(all);
    } else {
      other = true;
    }
    if (japanese) {
      e.script = kScriptJapanese;
      list.entries_.push_back(e);
    }
    // Testing !japanese as well gives a family with an empty language set an entry, so no family
    // is dropped.
    if (other || !japanese) {
      e.script = kScriptOther;
      list.entries_.push_back(std::move(e));
    }
  }
  // Every pattern pointer in `families` dangles from here on; the entries hold only copies.
  FcFontSetDestroy(set);
  return list;
}

// The lowest position wins, so a family listed under both scripts resolves to its Japanese entry.
std::optional<int> FontList::find_family(std::string_view utf8) const {
  const std::string sjis = utf8_to_sjis(utf8);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const FontEntry& e = entries_[i];
    if (same_face(e.face, sjis)) return int(i);
    for (const std::string& other : e.other_names)
      if (same_face(other, sjis)) return int(i);
  }
  return std::nullopt;
}

std::optional<int> FontList::find(std::string_view face_sjis) const {
  const std::string utf8 = sjis_to_utf8(face_sjis);
  if (auto i = find_family(utf8)) return i;
  for (std::string_view family : alias_families(utf8))
    if (auto i = find_family(family)) return i;
  if (!fontconfig_) return std::nullopt;
  const std::vector<std::string> substitutes = fontconfig_->substitutes(utf8);
  // Starts at 1 because position 0 is the name itself, already tried above. The fallback test
  // comes before the lookup: for X, Y, Z with Z a generic fallback, Y is tried and Z is not.
  for (size_t n = 1; n < substitutes.size(); ++n) {
    if (fontconfig_->fallbacks.count(fold_face_name(substitutes[n]))) break;
    if (auto i = find_family(substitutes[n])) return i;
  }
  return std::nullopt;
}

// Each face goes through all the steps of find() before the next is tried. An empty list also
// gives 0, so callers must check size() before indexing.
int FontList::default_font() const {
  for (std::string_view face :
       {"ＭＳ ゴシック", "標準ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "標準明朝"})
    if (auto i = find(utf8_to_sjis(face))) return *i;
  return 0;
}

}  // namespace kestro::graphics
