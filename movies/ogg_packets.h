#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kestro::movies {

// How the movie decoders reach the file bytes that the engine holds: `read` copies up to
// `count` bytes from `offset` into `destination` and returns how many it copied (fewer at the
// end of the file); `size` is the file's length.
struct MovieFileAccess {
  std::function<size_t(uint8_t* destination, size_t offset, size_t count)> read;
  std::function<size_t()> size;
};

// One logical stream of an Ogg file: its packets, back to back, in order.
struct OggPackets {
  int serial = 0;
  std::vector<uint8_t> bytes;
  std::vector<size_t> ends;   // packet i is bytes [ends[i - 1], ends[i])
  int64_t last_granule = -1;  // of the last page that ended a packet

  size_t count() const { return ends.size(); }
  std::span<const uint8_t> packet(size_t i) const {
    const size_t from = i ? ends[i - 1] : 0;
    return {bytes.data() + from, ends[i] - from};
  }
};

// Splits the file into its logical streams. `accept` sees the first packet of each stream and
// says whether to keep it; the first stream it accepts is returned (empty `ends` when none is,
// or the file holds no Ogg pages). Damaged pages are skipped, as libogg does; a stream whose
// packets would exceed `byte_limit` stops there.
OggPackets read_ogg_stream(const MovieFileAccess& file,
                           const std::function<bool(std::span<const uint8_t>)>& accept,
                           size_t byte_limit);

// The same for several kinds of stream in one pass over the file (a movie's pictures and its
// sound): entry i is the first stream that `accepts[i]` takes and no earlier entry took. The
// byte limit holds for each stream.
using OggStreamTest = std::function<bool(std::span<const uint8_t>)>;
std::vector<OggPackets> read_ogg_streams(const MovieFileAccess& file,
                                         const std::vector<OggStreamTest>& accepts,
                                         size_t byte_limit);

}  // namespace kestro::movies
