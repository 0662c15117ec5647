#pragma once
#include <string>
#include <string_view>

namespace kestro {
class ErrorReporter;
}

namespace kestro::graphics {

// Makes the full path of a layer name against the current layer directory. Returns 1 when the
// name denotes a layer set (it ended in "/"), 0 for a layer, -1 after reporting error 100242 (a
// component holding a space, unless `allow_spaces`). `errors` may be null (no report).
//   "bg" -> dir/bg; ":/a/b" and ":a/b" -> a/b; "x/../y" -> dir/y; "./y" -> dir/y; "a/b/" -> set
int normalize_layer_path(std::string& out, std::string_view name, std::string_view current_dir,
                         bool allow_spaces, ErrorReporter* errors);

// The name of a numbered layer: base + "." + number (bg and 3 give bg.3).
std::string numbered_layer_name(std::string_view base, long long number);

}  // namespace kestro::graphics
