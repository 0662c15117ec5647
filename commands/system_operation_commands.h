#pragma once

namespace kestro {

namespace platform {
class Platform;
}
namespace host {
class DebugLog;
struct HostState;
}  // namespace host
class ControlCanvas;
class Dispatcher;
class ErrorReporter;
class Evaluator;
class FileLayer;
class Input;
class ScriptData;
class TextEntryBox;
struct CommandTable;
struct RunState;

// What the system command (116) and the registry-reading command (78) drive: the host folder
// rule and registry stand-in, the debug log, the file list (kept with the dropped files, which
// system values 14 and 15 read), the game's files and packs, the run state's switches and the
// platform's boxes, dialogs and windows, the engine's own dialogs and the text-entry box.
struct SystemOperationContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  Evaluator& evaluator;  // the system variables that a parameter may name
  ScriptData& script;
  FileLayer& files;
  Input& input;
  host::HostState& host;
  host::DebugLog& debug_log;
  RunState& state;  // the modal-box flag, the switches, the pause of the run
  platform::Platform& platform;
  ControlCanvas& controls;  // where the dialogs are drawn
  TextEntryBox& entry_box;
};

void bind_system_operation_commands(CommandTable& table);

}  // namespace kestro
