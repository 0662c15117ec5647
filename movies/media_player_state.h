#pragma once
#include <cstdint>
#include <string>

namespace kestro::movies {

// The two players a game may pick in the engine settings file; both are served by one player
// here, but the choice still decides how the movie rectangle is placed.
enum class MediaPlayerBackEnd : uint8_t { mci = 0, filter_graph = 1 };

// The media-player movie's record. The Theora movie query answers its playing flag and volume
// too, so it lives apart from the player that fills it.
struct MediaPlayerState {
  static constexpr int kFullVolume = 256;

  MediaPlayerBackEnd back_end = MediaPlayerBackEnd::filter_graph;
  std::string file_name;  // as last given to the play command, Shift-JIS
  bool playing = false;
  bool mci_open = false;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t volume = kFullVolume;  // 0..256 in the scripts' scale

  // What the stop-and-release command leaves: no file, not playing, full volume.
  void release();
};

}  // namespace kestro::movies
