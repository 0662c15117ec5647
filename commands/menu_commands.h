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
class ScriptData;
class SystemValues;
struct CommandTable;
struct Menus;

// What the menu commands (62..68, 101) and the tray icon (100) drive.
struct MenuCommandContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  ScriptData& script;
  Menus& menus;
  const SystemValues& values;   // the menu current directory
  graphics::LayerTree& layers;  // the tray icon's picture
  platform::Platform& platform;
};

void bind_menu_commands(CommandTable& table);

}  // namespace kestro
