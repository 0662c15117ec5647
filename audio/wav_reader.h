#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "audio/mixer.h"

namespace kestro::audio {

// A WAV file read for playing. PCM (tag 1) of 8, 16, 24 or 32 bits is played in place inside
// the file bytes; the other formats we know (IEEE float, a-law, mu-law, IMA and Microsoft
// ADPCM, the extensible header over PCM or float) are converted to 16-bit PCM of the same
// channels and rate, as the system's codec manager suggested for them.
struct WavSound {
  PcmFormat format;                // of the PCM that plays
  uint16_t tag = 0;                // the file's format tag
  size_t data_offset = 0;          // PCM in place: where it starts in the file bytes
  size_t data_size = 0;            // bytes of PCM (in place, or in `converted`), whole frames
  std::vector<uint8_t> converted;  // non-empty for a converted file
  bool in_place() const { return converted.empty(); }
};

enum class WavResult { ok, not_riff, no_format, no_data, unsupported, damaged };

// Reads the RIFF/WAVE chunks of `file`. Nothing outside `file` is read: a data chunk that
// claims more than the file holds is cut to what is there. Refused: no channels or more than
// two, a rate of 0 or above 384 kHz, a block align that does not match, empty data.
WavResult read_wav(std::span<const uint8_t> file, WavSound& out);

}  // namespace kestro::audio
