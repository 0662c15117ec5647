#pragma once
#include <string_view>

namespace kestro {

class Engine;

// The mouse cursor made from a layer's pixels (command 69, parameters 8 to 10). The path is
// resolved from "W0"; a path that names no layer leaves the cursor as it is. Returns 0, or -1
// when the path itself is faulty (after its error report).
int set_layer_cursor(Engine& engine, std::string_view path, int hot_x, int hot_y);

}  // namespace kestro
