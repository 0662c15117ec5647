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
struct RunState;
struct WindowActions;
struct Windows;

// What the window command (105), the hide command (106) and the window query (107) drive.
struct WindowCommandContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  ScriptData& script;
  graphics::LayerTree& layers;
  Windows& windows;
  Menus& menus;
  const SystemValues& values;  // the menu current directory
  RunState& state;
  platform::Platform& platform;
  WindowActions& actions;
};

void bind_window_commands(CommandTable& table);

// Builds the menu bar of window `window` from the record's menu name: 0, or -1 after error
// 101250 (the node does not exist). A tree too deep for the table leaves the window without one.
int build_window_menu_bar(WindowCommandContext& c, int window);

}  // namespace kestro
