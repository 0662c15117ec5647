#include "movies/ogg_packets.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <optional>

namespace kestro::movies {

namespace {

// A stream being gathered: libogg's state for it and where its packets go.
struct Gathered {
  int serial = 0;
  ogg_stream_state stream;
  size_t slot = 0;
  bool full = false;
};

}  // namespace

std::vector<OggPackets> read_ogg_streams(const MovieFileAccess& file,
                                         const std::vector<OggStreamTest>& accepts,
                                         size_t byte_limit) {
  std::vector<OggPackets> out(accepts.size());
  if (!file.read || !file.size || accepts.empty()) return out;
  const size_t size = file.size();
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  std::vector<Gathered> chosen;
  chosen.reserve(accepts.size());  // pointers into it are kept while a page is read
  std::vector<int> refused;
  constexpr size_t kChunk = 64 * 1024;
  size_t offset = 0;
  ogg_page page;
  auto all_full = [&] {
    return chosen.size() == accepts.size() &&
           std::all_of(chosen.begin(), chosen.end(), [](const Gathered& g) { return g.full; });
  };
  while (!all_full()) {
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
    Gathered* g = nullptr;
    for (Gathered& c : chosen)
      if (c.serial == serial) g = &c;
    if (!g) {
      // Only a stream's first page can make it a chosen one.
      if (!ogg_page_bos(&page) || chosen.size() == accepts.size()) continue;
      if (std::find(refused.begin(), refused.end(), serial) != refused.end()) continue;
      ogg_stream_state stream;
      ogg_stream_init(&stream, serial);
      ogg_stream_pagein(&stream, &page);
      ogg_packet first;
      std::optional<size_t> slot;
      if (ogg_stream_packetout(&stream, &first) == 1)
        for (size_t i = 0; i < accepts.size() && !slot; ++i)
          if (out[i].ends.empty() && accepts[i]({first.packet, size_t(first.bytes)})) slot = i;
      if (!slot) {
        refused.push_back(serial);
        ogg_stream_clear(&stream);
        continue;
      }
      OggPackets& o = out[*slot];
      o.serial = serial;
      // The packets are at most the file: one allocation instead of a copy at every growth.
      o.bytes.reserve(std::min(size, byte_limit));
      o.bytes.assign(first.packet, first.packet + first.bytes);
      o.ends.push_back(o.bytes.size());
      chosen.push_back({serial, stream, *slot, false});
      g = &chosen.back();
    } else if (g->full || ogg_stream_pagein(&g->stream, &page) != 0) {
      continue;
    }
    OggPackets& o = out[g->slot];
    ogg_packet p;
    int r;
    while ((r = ogg_stream_packetout(&g->stream, &p)) != 0) {
      if (r < 0) continue;  // a gap: the packets around it stay
      if (o.bytes.size() + size_t(p.bytes) > byte_limit) {
        g->full = true;
        break;
      }
      o.bytes.insert(o.bytes.end(), p.packet, p.packet + p.bytes);
      o.ends.push_back(o.bytes.size());
      if (p.granulepos >= 0) o.last_granule = p.granulepos;
    }
  }
  for (Gathered& g : chosen) ogg_stream_clear(&g.stream);
  ogg_sync_clear(&sync);
  return out;
}

OggPackets read_ogg_stream(const MovieFileAccess& file, const OggStreamTest& accept,
                           size_t byte_limit) {
  return std::move(read_ogg_streams(file, {accept}, byte_limit)[0]);
}

}  // namespace kestro::movies
