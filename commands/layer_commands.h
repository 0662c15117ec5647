#pragma once
#include <cstdint>
#include <string>

namespace kestro {

namespace platform {
class Platform;
}
namespace graphics {
class LayerTree;
}
class Dispatcher;
class ErrorReporter;
class ImageLoader;
class ScriptData;
struct CommandTable;
struct RunState;
struct Windows;

// What the layer commands drive: 1 (layer create and set), 3 (layer delete) and 4 (layer
// information).
struct LayerCommandContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  ScriptData& script;
  graphics::LayerTree& layers;
  ImageLoader& images;
  const Windows& windows;  // the window pixel queries
  RunState& state;         // a failed load stops the run
  platform::Platform& platform;
};

void bind_layer_commands(CommandTable& table);

// The full path named by parameters `name_k` and `number_k` ("bg" and 3 name "bg.3", always a
// plain layer). Returns 1 for a layer set, 0 for a layer, -1 after an error report.
int resolve_layer_path(const Dispatcher& d, const graphics::LayerTree& layers,
                       ErrorReporter& errors, int name_k, int number_k, std::string& full);

// The relative form of a numeric parameter: 0 replace, 1 add, 2 subtract, 3 multiply, 4 divide.
// Division by 0 keeps the old value; the arithmetic wraps instead of overflowing.
int64_t apply_operator(uint8_t op, int64_t old_value, int64_t value);

}  // namespace kestro
