#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "audio/mixer.h"

namespace kestro::audio {

// The file bytes and the read position that vorbisfile's callbacks move.
struct OggMemory {
  std::span<const uint8_t> bytes;
  size_t at = 0;
};

// An Ogg Vorbis file decoded from memory through vorbisfile: the file bytes stay with the
// caller for the life of the stream. Decodes to 16-bit signed little-endian PCM.
class OggStream {
 public:
  OggStream();
  ~OggStream();
  OggStream(const OggStream&) = delete;
  OggStream& operator=(const OggStream&) = delete;

  // Opens the stream. It must be seekable and hold exactly one logical stream of one or two
  // channels at a rate up to 384 kHz; false (and closed) otherwise.
  bool open(std::span<const uint8_t> file);
  void close();
  bool is_open() const;

  PcmFormat format() const { return format_; }
  double total_seconds() const { return total_seconds_; }
  // Decodes up to `out.size()` bytes: the count, 0 at the end, negative on a decode error.
  long read(std::span<uint8_t> out);
  bool seek_seconds(double seconds);
  bool seek_frame(int64_t frame);
  int64_t frame_position() const;

 private:
  struct File;
  std::unique_ptr<File> file_;
  OggMemory memory_;
  PcmFormat format_;
  double total_seconds_ = 0;
  bool open_ = false;
};

}  // namespace kestro::audio
