#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::host {

// The fields of a comma-separated text (Shift-JIS bytes), in order. A comma ends a field unless
// a double or a single quote is open (each quote character toggles its own state and stays in
// the field); CR LF, a lone CR or a lone LF ends a line and closes the double quote; an empty
// line gives one empty field; blanks at the start of a field are dropped. Two-byte characters
// are taken whole, so a trail byte never reads as a comma or a line break. The caller appends
// the line break that ends the last line.
std::vector<std::string> csv_fields(std::string_view text);

// The field count of the same rules, as the count command has always given it: a text that
// starts with a comma starts at 1, each comma outside quotes adds one, a line break adds one
// when anything but blanks stood since the last comma or line break, and a last line without a
// line break does not count its last field.
int64_t csv_field_count(std::string_view text);

}  // namespace kestro::host
