/*
 * Brings a script's file name into its one stored form, refusing names that hold a separator, a
 * control byte or nothing usable.
 */
#include "persistence/save_names.h"

#include "base/sjis.h"

namespace kestro {

int stored_save_name(std::string_view script_name, std::string& stored) {
  std::string name = sjis_ascii_lower(replace_sjis_char(script_name, '/', '\\'));
  if (name.size() > kMaxSaveNameLength) return kErrorSaveNameTooLong;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (is_sjis_lead(c) && i + 1 < name.size()) {
      ++i;
      continue;
    }
    if (c == '\\') return kErrorSaveNameBackslash;
    // Control bytes (NUL included) make names that cannot be shown or typed again.
    if (c < 0x20 || c == 0x7F) return kErrorSaveNameNotAName;
  }
  if (name.empty() || name == "." || name == "..") return kErrorSaveNameNotAName;
  // Runs after the lowering, so "A.SD" is stored as "a.sd". The length was checked before, so 32
  // bytes can become 35.
  if (name.size() < 3 || name.compare(name.size() - 3, 3, ".sd") != 0) name += ".sd";
  stored = std::move(name);
  return 0;
}

}  // namespace kestro
