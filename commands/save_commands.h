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
class SaveData;
class ScriptData;
struct CommandTable;

inline constexpr int kErrorSlotNumber = 102190;     // command, parameter, value
inline constexpr int kErrorDnoNumber = 102200;      // command, parameter, value
inline constexpr int kErrorNothingToSave = 102210;  // command, DNO

// What the save (86), load (54) and discard (87) commands drive: the variables they save and
// restore, the layers whose images they save and restore, the save data (blocks, slots, the
// save folder), and plain message boxes for the conditions that show one.
struct SaveCommandContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  ScriptData& script;
  graphics::LayerTree& layers;
  SaveData& saves;
  platform::Platform& platform;
};

void bind_save_commands(CommandTable& table);

}  // namespace kestro
