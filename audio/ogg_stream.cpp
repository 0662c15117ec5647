/*
 * Lets vorbisfile decode a file that lies in memory. Its three callbacks read and move the
 * position in memory_, which open fills before it hands over their addresses. The open_ flag
 * guards the rest: reading, seeking and position queries fail or give 0 without it, and close
 * clears the decoder only once.
 */
#include "audio/ogg_stream.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace kestro::audio {

struct OggStream::File {
  OggVorbis_File vf{};
};

namespace {

size_t read_memory(void* ptr, size_t size, size_t count, void* source) {
  auto* m = static_cast<OggMemory*>(source);
  if (size == 0) return 0;
  // Counts whole items only: with 10 bytes left and a size of 4, 2 items go out and the position
  // moves by 8.
  const size_t n = std::min(count, (m->bytes.size() - m->at) / size);
  std::memcpy(ptr, m->bytes.data() + m->at, n * size);
  m->at += n * size;
  return n;
}

int seek_memory(void* source, ogg_int64_t offset, int whence) {
  auto* m = static_cast<OggMemory*>(source);
  const int64_t size = int64_t(m->bytes.size());
  int64_t to = offset;
  if (whence == SEEK_CUR) to += int64_t(m->at);
  if (whence == SEEK_END) to += size;
  // The end itself is a valid position; a refused seek leaves the old one in place.
  if (to < 0 || to > size) return -1;
  m->at = size_t(to);
  return 0;
}

long tell_memory(void* source) {
  return long(static_cast<OggMemory*>(source)->at);
}

}  // namespace

OggStream::OggStream() : file_(std::make_unique<File>()) {}
OggStream::~OggStream() {
  close();
}

bool OggStream::is_open() const {
  return open_;
}

bool OggStream::open(std::span<const uint8_t> file) {
  close();
  memory_ = {file, 0};
  const ov_callbacks callbacks{&read_memory, &seek_memory, nullptr, &tell_memory};
  if (ov_open_callbacks(&memory_, &file_->vf, nullptr, 0, callbacks) != 0) return false;
  // Set before the checks so that close() also clears the decoder of a refused stream.
  open_ = true;
  const vorbis_info* info = ov_seekable(&file_->vf) ? ov_info(&file_->vf, -1) : nullptr;
  if (!info || ov_streams(&file_->vf) != 1 || info->channels < 1 || info->channels > 2 ||
      info->rate < 1 || info->rate > 384000) {
    close();
    return false;
  }
  format_ = {uint16_t(info->channels), 16, uint32_t(info->rate)};
  const double total = ov_time_total(&file_->vf, -1);
  total_seconds_ = total > 0 ? total : 0;
  return true;
}

void OggStream::close() {
  if (open_) ov_clear(&file_->vf);
  open_ = false;
}

long OggStream::read(std::span<uint8_t> out) {
  if (!open_) return -1;
  int section = 0;
  // The cap keeps the size within int; a larger buffer is filled over several calls.
  const int length = int(std::min<size_t>(out.size(), 1 << 20));
  return ov_read(&file_->vf, reinterpret_cast<char*>(out.data()), length, 0, 2, 1, &section);
}

bool OggStream::seek_seconds(double seconds) {
  return open_ && ov_time_seek(&file_->vf, seconds) == 0;
}

bool OggStream::seek_frame(int64_t frame) {
  return open_ && ov_pcm_seek(&file_->vf, frame) == 0;
}

int64_t OggStream::frame_position() const {
  return open_ ? ov_pcm_tell(&file_->vf) : 0;
}

}  // namespace kestro::audio
