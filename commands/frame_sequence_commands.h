#pragma once

namespace kestro {

namespace graphics {
class LayerTree;
}
class Dispatcher;
class ErrorReporter;
class FileLayer;
class ScriptData;
struct CommandTable;

// What the frame-sequence commands drive: 109 (attach a sequence and show a frame), 110 (release
// it) and 111 (query it).
struct FrameSequenceContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  ScriptData& script;
  graphics::LayerTree& layers;
  FileLayer& files;
};

void bind_frame_sequence_commands(CommandTable& table);

}  // namespace kestro
