#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/ogg_stream.h"
#include "base/tree_node.h"
#include "resources/file_buffer.h"

namespace kestro::audio {

// Voice states.
enum : uint8_t {
  kUnloaded = 0,
  kLoaded = 1,
  kFadingIn = 2,  // playing with a fade running
  kPlaying = 3,
  kFadingOut = 4,  // fading out to stop
};
// File formats and who owns the PCM.
enum : uint8_t { kFormatNone = 0, kFormatOgg = 1, kFormatWav = 2 };
enum : uint8_t { kPcmInFile = 0, kPcmOgg = 1, kPcmConverted = 2 };

// The node value that marks the keep-alive voice: its sound is generated silence.
inline constexpr int64_t kSilenceNode = 999999999;

// What the sound tree keeps per node, groups and voices alike. Times are milliseconds; byte
// counts are of the voice's PCM. Only the sound thread changes a record, except the format,
// the audible switch and the play count that the sound command sets while it posts.
struct SoundRecord {
  std::string file_name;  // resolved name, empty when none
  uint8_t format = kFormatNone;
  uint8_t audible = 1;
  uint8_t pcm_owner = kPcmInFile;
  uint8_t state = kUnloaded;
  uint8_t paused = 0;
  uint32_t play_count = 0;  // 0: forever
  int32_t plays_done = 0;
  int32_t decoder_loops_left = 0;  // 0: forever, 1: the last pass
  int64_t played_bytes = 0;        // may be below 0 while inserted silence plays
  uint64_t length = 0;
  int32_t start_position = 0;
  int32_t loop_start = 0;
  uint32_t pause_time = 0;
  int32_t end_position = 0;
  int32_t pass_end = 0, pass_loop_start = 0;
  uint32_t pan = 256;
  uint32_t frequency = 256;
  int32_t volume = 256;
  int32_t fade_start_volume = 0;
  int32_t target_volume = 256;
  int32_t previous_target = 256;
  int32_t fade_time = 0;
  int32_t fade_slope = 0;  // volume units per millisecond, times 1024
  uint32_t fade_start_time = 0;
  uint32_t fade_end_time = 0;

  // The voice's data: the file bytes (or the converted PCM), the decoder, the mixer's ring.
  FileBuffer file_bytes;
  std::unique_ptr<OggStream> ogg;
  size_t pcm_offset = 0, pcm_size = 0;  // WAV: where the PCM lies in file_bytes
  PcmFormat pcm;
  Mixer::VoiceId voice = -1;
  uint32_t buffer_size = 0;            // bytes per second: the ring holds one second
  std::vector<uint8_t> stream_buffer;  // half the ring + 4096
  std::vector<uint8_t> carry;          // decoded bytes that did not fit the last half
  uint32_t carry_length = 0;
  uint32_t fill_offset = 0;
  uint32_t last_cursor = 0;
  int64_t decoded_bytes = 0;  // bytes produced for the current pass, silence included
  uint8_t next_half = 1;
  int64_t decoder_position = 0;  // Ogg: PCM frame; WAV: byte offset in the PCM
  uint64_t silence_left = 0;
  uint64_t bytes_per_second = 0;
};

// A node of the sound tree: a group (kind 1) or a voice (kind 0), each with its record.
class SoundNode : public TreeNode {
 public:
  SoundRecord record;
  int64_t value = 0;  // kSilenceNode for the keep-alive voice
  SoundNode* parent_node() const { return static_cast<SoundNode*>(parent); }
  SoundNode* first() const { return static_cast<SoundNode*>(first_child); }
  SoundNode* after() const { return static_cast<SoundNode*>(next); }
};

}  // namespace kestro::audio
