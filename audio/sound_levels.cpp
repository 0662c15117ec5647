/*
 * Turns the script's volume, pan and frequency numbers into the mixer's centibels and hertz, and
 * centibels into gain.
 */
#include "audio/sound_levels.h"

#include <algorithm>
#include <cmath>

namespace kestro::audio {

int32_t volume_centibels(int64_t v) {
  if (v <= 0) return -10000;
  const double cb = std::trunc(std::log10(double(v) / 256.0) * 40.0 * 100.0);
  return int32_t(std::clamp(cb, -10000.0, 0.0));
}

int32_t pan_centibels(int64_t p) {
  if (p < 0 || p > 512) p = 256;
  // Folds the right half onto the left: 384 becomes 128, whose log10(0.5) x 4000 truncates to
  // -1204, returned as 1204.
  const int64_t c = p <= 256 ? p : 512 - p;
  int32_t a = -10000;
  if (c > 0)
    a = int32_t(std::clamp(std::trunc(std::log10(double(c) / 256.0) * 4000.0), -10000.0, 0.0));
  return p <= 256 ? a : -a;
}

uint32_t frequency_hz(uint32_t rate, int64_t f) {
  if (f < 0 || f > 512) f = 256;
  return uint32_t(int64_t(rate) + (f - 256) * int64_t(rate / 2) / 256);
}

float centibel_gain(int32_t cb) {
  if (cb <= -10000) return 0.0f;
  return float(std::pow(10.0, double(cb) / 2000.0));
}

}  // namespace kestro::audio
