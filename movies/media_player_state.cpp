/*
 * Resets the movie record's playback fields, keeping back end and rectangle.
 */
#include "movies/media_player_state.h"

namespace kestro::movies {

void MediaPlayerState::release() {
  file_name.clear();
  playing = false;
  mci_open = false;
  volume = kFullVolume;
}

}  // namespace kestro::movies
