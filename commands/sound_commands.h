#pragma once

namespace kestro {

namespace audio {
class SoundSystem;
}
class Dispatcher;
class ErrorReporter;
class FileLayer;
class ScriptData;
struct CommandTable;

// What the sound commands drive: 89 (sound), 90 (sound delete) and 91 (sound information).
struct SoundCommandContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  ScriptData& script;  // command names for the reports
  audio::SoundSystem& sound;
  FileLayer& files;  // sound names are resolved by the script side
};

void bind_sound_commands(CommandTable& table);

}  // namespace kestro
