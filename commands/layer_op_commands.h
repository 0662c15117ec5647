#pragma once

namespace kestro {

namespace graphics {
class LayerTree;
class TextRenderer;
}  // namespace graphics
class Dispatcher;
class ErrorReporter;
class Evaluator;
class ScriptData;
struct CommandTable;

// What the layer-operation command (2) drives: the layer tree, the evaluator for its two
// values, and the text renderer for its text operation.
struct LayerOpContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  Evaluator& evaluator;
  ScriptData& script;
  graphics::LayerTree& layers;
  graphics::TextRenderer& text;
};

void bind_layer_op_commands(CommandTable& table);

}  // namespace kestro
