#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_paths.h"

namespace kestro {

namespace platform {
class Platform;
}
namespace graphics {
class FontList;
class LayerTree;
}  // namespace graphics
namespace host {
class DebugLog;
struct HostState;
}  // namespace host
class ControlCanvas;
class Dispatcher;
class ErrorReporter;
class FileLayer;
class ScriptData;
struct CommandTable;
struct EngineSettings;
struct RunState;
struct EnginePaths;

inline constexpr int kErrorHostLayerNotFound = 101250;  // command name, layer path

// What the host commands drive: clipboard (5, 6), comma-separated files (7, 8), message and
// input boxes (10), file operations and layer image saving (20), file queries (21). Every path
// a script names passes the host folder rule (host/host_paths.h) first.
struct HostCommandContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  ScriptData& script;
  FileLayer& files;
  graphics::LayerTree& layers;
  host::HostState& host;
  host::DebugLog& debug_log;
  const EngineSettings& settings;  // the preload queue's switch
  RunState& state;                 // the modal-box flag, debug mode
  platform::Platform& platform;
  ControlCanvas& controls;  // where the input box is drawn
};

void bind_host_commands(CommandTable& table);

// Start-up: the folders of the host folder rule (the game folder, the save folder and the
// documents folder) and what the registry stand-in answers for the shell folders and fonts.
void configure_host_state(host::HostState& host, const EnginePaths& paths,
                          const std::string& save_dir, const graphics::FontList& fonts);

// A script's path as a path on disk under the host folder rule; a refused path is reported
// (error 109010 with the path, the run goes on) and gives nothing. An existing file of the game
// folder is also found by its name in another letter case.
std::optional<std::string> host_path(ErrorReporter& errors, host::HostState& host, FileLayer& files,
                                     std::string_view sjis_name, host::HostPaths::Use use);

// Starts a program for a script and says so in the debug log in debug mode.
bool start_for_script(host::HostState& host, host::DebugLog& log, const RunState& state,
                      const std::vector<std::string>& argv, bool wait);

}  // namespace kestro
