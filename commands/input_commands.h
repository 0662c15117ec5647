#pragma once

namespace kestro {

namespace platform {
class Platform;
}
namespace graphics {
class LayerTree;
}
class Dispatcher;
class ErrorReporter;
class Input;
struct CommandTable;
struct Windows;

// What the input switches (49) and the mouse cursor (69, with its cursor made from a layer)
// drive.
struct InputCommandContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  Input& input;
  Windows& windows;
  graphics::LayerTree& layers;
  platform::Platform& platform;
};

void bind_input_commands(CommandTable& table);

}  // namespace kestro
