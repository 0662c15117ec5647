// Sound files through a voice: the first byte chooses WAV or Ogg Vorbis, the rest is the file.
// The voice is prepared, started and refilled as the sound thread does, so the WAV reader, its
// conversions, the Ogg open path and the decoding into the ring all see the input.
#include <cstdint>
#include <cstring>

#include "audio/mixer.h"
#include "audio/voice_player.h"
#include "base/errors.h"
#include "base/run_state.h"
#include "resources/file_layer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestro;
  if (size < 1) return 0;
  static RunState run;
  static ErrorReporter errors{run.stop};
  static FileLayer files{errors};
  audio::Mixer mixer(48000);
  audio::VoicePlayer player(mixer, files);
  audio::SoundNode node;
  audio::SoundRecord& r = node.record;
  r.format = data[0] & 1 ? audio::kFormatOgg : audio::kFormatWav;
  r.file_bytes.assign(data + 1, data + size);
  if (player.prepare(node) != 0) return 0;
  r.length = r.format == audio::kFormatOgg ? uint64_t(r.ogg->total_seconds() * 1000.0)
                                           : uint64_t(r.pcm_size) * 1000 / r.bytes_per_second;
  r.end_position = int32_t(r.length > 0x7FFFFFFF ? 0x7FFFFFFF : r.length);
  r.start_position = size > 2 ? int32_t(int8_t(data[1])) * 10 : 0;
  r.loop_start = size > 3 ? data[2] : 0;
  if (player.start(node, 0, 0) == 0) {
    float out[256 * 2] = {};
    for (int i = 0; i < 4; ++i) {
      mixer.render(out, 256);
      player.track(node);
      r.fill_offset = i % 2 ? 0 : r.buffer_size / 2;
      player.fill_half(node);
    }
  }
  player.unload(node);
  return 0;
}
