/*
 * Converts script volume to mixer attenuation; the MCI path goes through a whole-number device
 * level first.
 */
#include "movies/media_volume.h"

#include <algorithm>
#include <cmath>

namespace kestro::movies {

namespace {
constexpr int32_t kSilent = -10000;
}

int32_t filter_graph_volume(int32_t volume) {
  // Zero and below must leave here, as log10 needs a positive argument.
  if (volume <= 0) return kSilent;
  const double cb = std::trunc(std::log10(double(volume) / 256.0) * 40.0 * 100.0);
  return int32_t(std::clamp(cb, double(kSilent), 0.0));
}

int32_t mci_volume_level(int32_t volume) {
  return int32_t(int64_t(volume) * 1000 / 256);
}

int32_t media_volume_centibels(MediaPlayerBackEnd back_end, int32_t volume) {
  if (back_end == MediaPlayerBackEnd::filter_graph) return filter_graph_volume(volume);
  const int32_t level = mci_volume_level(volume);
  if (level <= 0) return kSilent;
  // Volume 128 becomes level 500 and gives -602, half the filter graph's -1204.
  const double cb = std::trunc(std::log10(double(level) / 1000.0) * 2000.0);
  return int32_t(std::clamp(cb, double(kSilent), 0.0));
}

}  // namespace kestro::movies
