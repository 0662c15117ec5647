#pragma once

namespace kestro {

namespace platform {
class Platform;
}
class Dispatcher;
class ErrorReporter;
class Evaluator;
class FileLayer;
class MessageBuffer;
class ScriptData;
struct CommandTable;

inline constexpr int kErrorConversionTypes = 108200;  // two numeric or equal types
inline constexpr int kErrorNotANumber = 108210;
inline constexpr int kErrorNeedsText = 108220;
inline constexpr int kErrorExtractStart = 120010;  // first character beyond the text
inline constexpr int kErrorExtractCount = 120020;  // characters beyond the text
inline constexpr int kErrorDeleteStart = 120110;
inline constexpr int kErrorDeleteCount = 120120;
inline constexpr int kErrorEmptyText = 101450;  // command name, parameter name

// What the text and array command (102), the variable information command (103) and the
// text-file-to-array command (98) drive: the variables (system texts read through the
// evaluator's system values), game files through the file layer, the message buffer that a text
// file may clear, and plain message boxes for the array operations that cannot apply.
struct TextArrayContext {
  Dispatcher& dispatch;
  Evaluator& evaluator;
  ErrorReporter& errors;
  ScriptData& script;
  FileLayer& files;
  MessageBuffer& message;
  platform::Platform& platform;
};

void bind_text_array_commands(CommandTable& table);

}  // namespace kestro
