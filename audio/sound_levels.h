#pragma once
#include <cstdint>

namespace kestro::audio {

// The level arithmetic of the sound commands. Volumes, pans and frequency settings are the
// script's numbers (volume 0..256, pan and frequency 0..512 with 256 in the middle); the mixer
// takes the attenuations in hundredths of a decibel, as the games were tuned by them.

// truncate(log10(v / 256) x 4000) limited to -10000..0; v <= 0 gives -10000.
int32_t volume_centibels(int64_t v);
// Pan p: the attenuation of the far side, negative toward the left (0 is -10000, 512 is 10000).
// Outside 0..512 is centre.
int32_t pan_centibels(int64_t p);
// The playing rate for setting f: rate + (f - 256) x (rate / 2) / 256 (f outside 0..512 counts
// as 256), so 0 plays at half the rate and 512 at one and a half times.
uint32_t frequency_hz(uint32_t rate, int64_t f);
// The amplitude factor of an attenuation: 10^(cb / 2000); -10000 and below is silence.
float centibel_gain(int32_t cb);

}  // namespace kestro::audio
