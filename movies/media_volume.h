#pragma once
#include <cstdint>

#include "movies/media_player_state.h"

namespace kestro::movies {

// The scripts' volume (0..256, 256 unchanged) as each back end sets it.
// Filter graph: hundredths of a decibel, truncate(log10(v / 256) * 4000) clipped to
// -10000..0, and 0 gives -10000 (128 gives -1204).
int32_t filter_graph_volume(int32_t volume);
// MCI: the device's 0..1000 level, volume * 1000 / 256.
int32_t mci_volume_level(int32_t volume);

// What our mixer is given (hundredths of a decibel) for the volume on the chosen back end: the
// filter graph's own attenuation, or the MCI level (linear, 1000 full) in decibels.
int32_t media_volume_centibels(MediaPlayerBackEnd back_end, int32_t volume);

}  // namespace kestro::movies
