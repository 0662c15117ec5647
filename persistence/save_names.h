#pragma once
#include <string>
#include <string_view>

namespace kestro {

inline constexpr int kErrorSaveNameBackslash = 102150;
inline constexpr int kErrorSaveNameTooLong = 102160;
inline constexpr int kErrorSaveNameNotAName = 102180;  // empty, ".", "..", control bytes
inline constexpr size_t kMaxSaveNameLength = 32;

// A save file name from a script (Shift-JIS) as it is stored: ASCII letters lowered, '/' read as
// '\\', at most 32 bytes, no separator, ".sd" appended when missing. Two-byte characters are
// left whole, so a trail byte that equals '\\' or an upper-case letter is neither a separator
// nor lowered. Returns 0 with `stored` set, or the error number. Because a name never holds a
// separator and is never "." or "..", it cannot reach outside the save folder.
int stored_save_name(std::string_view script_name, std::string& stored);

}  // namespace kestro
