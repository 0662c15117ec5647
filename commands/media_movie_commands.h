#pragma once

namespace kestro {

class Dispatcher;
class ErrorReporter;
class FileLayer;
class ScriptData;
struct Windows;
struct CommandTable;
namespace host {
struct HostState;
}
namespace movies {
struct MediaPlayerState;
class MediaMovie;
}  // namespace movies

// What the media-player movie commands drive: 70 (file, rectangle, volume, start and stop), 71
// (stop and release) and 72 (query, with the file probe).
struct MediaMovieContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  ScriptData& script;
  movies::MediaPlayerState& state;
  movies::MediaMovie& movie;
  FileLayer& files;        // the game folder's loose files, found in any letter case
  host::HostState& host;   // the folder rule for names from scripts
  const Windows& windows;  // the game's picture size
};

void bind_media_movie_commands(CommandTable& table);

}  // namespace kestro
