#pragma once

namespace kestro {

namespace graphics {
class TextRenderer;
}
class Dispatcher;
class ErrorReporter;
class MessageBuffer;
class ScriptData;
struct CommandTable;

// What the text-settings (26) and text-information (27) commands drive: the text slots of the
// renderer, and the message record's mirror of slot 0.
struct TextCommandContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  ScriptData& script;
  graphics::TextRenderer& text;
  MessageBuffer& message;
};

void bind_text_commands(CommandTable& table);

}  // namespace kestro
