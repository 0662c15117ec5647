#include "movies/ogg_packets.h"

#include <ogg/ogg.h>

#include <optional>

namespace kestro::movies {

OggPackets read_ogg_stream(const MovieFileAccess& file,
                           const std::function<bool(std::span<const uint8_t>)>& accept,
                           size_t byte_limit) {
  OggPackets out;
  if (!file.read || !file.size) return out;
  const size_t size = file.size();
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  ogg_stream_state stream;
  std::optional<int> chosen;  // the serial of the kept stream
  std::vector<int> refused;
  bool full = false;
  constexpr size_t kChunk = 64 * 1024;
  size_t offset = 0;
  ogg_page page;
  while (!full) {
    const int got = ogg_sync_pageout(&sync, &page);
    if (got == 0) {
      if (offset >= size) break;
      char* buffer = ogg_sync_buffer(&sync, long(kChunk));
      if (!buffer) break;
      const size_t n = file.read(reinterpret_cast<uint8_t*>(buffer), offset, kChunk);
      if (n == 0) break;
      offset += n;
      ogg_sync_wrote(&sync, long(n));
      continue;
    }
    if (got < 0) continue;  // bytes skipped up to the next page
    const int serial = ogg_page_serialno(&page);
    if (chosen && serial != *chosen) continue;
    if (!chosen) {
      // Only a stream's first page can make it the chosen one.
      if (!ogg_page_bos(&page)) continue;
      bool seen = false;
      for (int s : refused) seen = seen || s == serial;
      if (seen) continue;
      ogg_stream_init(&stream, serial);
      ogg_stream_pagein(&stream, &page);
      ogg_packet first;
      if (ogg_stream_packetout(&stream, &first) == 1 &&
          accept({first.packet, size_t(first.bytes)})) {
        chosen = serial;
        out.serial = serial;
        out.bytes.assign(first.packet, first.packet + first.bytes);
        out.ends.push_back(out.bytes.size());
      } else {
        refused.push_back(serial);
        ogg_stream_clear(&stream);
        continue;
      }
    } else if (ogg_stream_pagein(&stream, &page) != 0) {
      continue;
    }
    ogg_packet p;
    int r;
    while ((r = ogg_stream_packetout(&stream, &p)) != 0) {
      if (r < 0) continue;  // a gap: the packets around it stay
      if (out.bytes.size() + size_t(p.bytes) > byte_limit) {
        full = true;
        break;
      }
      out.bytes.insert(out.bytes.end(), p.packet, p.packet + p.bytes);
      out.ends.push_back(out.bytes.size());
      if (p.granulepos >= 0) out.last_granule = p.granulepos;
    }
  }
  if (chosen) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return out;
}

}  // namespace kestro::movies
