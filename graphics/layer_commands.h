#pragma once
#include <cstdint>

namespace kestro {

struct CommandTable;

// Commands 1 (layer create and set), 3 (layer delete) and 4 (layer information).
void bind_layer_handlers(CommandTable& table);

// The relative form of a numeric parameter: 0 replace, 1 add, 2 subtract, 3 multiply, 4 divide.
// Division by 0 keeps the old value; the arithmetic wraps instead of overflowing.
int64_t apply_operator(uint8_t op, int64_t old_value, int64_t value);

}  // namespace kestro
