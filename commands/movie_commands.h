#pragma once

namespace kestro {

namespace graphics {
class LayerTree;
}
namespace movies {
class MoviePlayer;
struct MediaPlayerState;
}  // namespace movies
namespace platform {
class Platform;
}
class Dispatcher;
class ErrorReporter;
class FileLayer;
class ScriptData;
struct CommandTable;
struct Windows;

// What the Theora movie commands drive: 73 (play into a layer), 74 (stop), 75 (query, which
// also answers for the media-player movie's record) and 76 (reads its arguments only).
struct MovieCommandContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  ScriptData& script;
  graphics::LayerTree& layers;
  FileLayer& files;
  movies::MoviePlayer& movie;
  const movies::MediaPlayerState& media_player;
  const Windows& windows;  // the main window's size, the default movie size
  platform::Platform& platform;
};

void bind_movie_commands(CommandTable& table);

}  // namespace kestro
