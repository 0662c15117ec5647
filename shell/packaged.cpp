/*
 * Finds game data appended to an executable by reading backwards: the trailer at the file's end
 * gives the image length, and the marker block at that offset gives the data start. The two
 * builders write the same byte layout, so reader and builders must change together.
 */
#include "shell/packaged.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/bytes.h"

namespace kestro {

std::optional<PackagedInfo> detect_packaged(const std::string& path) {
  PackagedInfo info;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return info;  // cannot read ourselves: behave as a plain runtime
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return info;
  const long long size = std::ftell(f.get());
  // Also catches ftell's -1 on failure.
  if (size < kTrailerSize) return info;
  uint8_t trailer[kTrailerSize];
  if (std::fseek(f.get(), long(size - kTrailerSize), SEEK_SET) != 0 ||
      std::fread(trailer, 1, kTrailerSize, f.get()) != size_t(kTrailerSize))
    return info;
  if (std::memcmp(trailer + 8, kTrailerMagic, 8) != 0) return info;
  info.image_length = int32_t(load_le32(trailer));
  if (info.image_length == 0) return std::nullopt;  // an empty "resource"
  const int32_t L = info.image_length;
  // From here a plain return still carries the non-zero image_length, so callers must test
  // packaged instead.
  if (L < 0 || L == 4 || L >= size) return info;
  uint8_t block[12];
  if (std::fseek(f.get(), L, SEEK_SET) != 0 || std::fread(block, 1, 12, f.get()) != 12) return info;
  if (std::memcmp(block, "KTER", 4) != 0) return info;
  info.data_start = int64_t(int32_t(load_le32(block + 4)));
  info.screen_saver_word = int32_t(load_le32(block + 8));
  // With the marker found, a bad start counts as damage: in a 1000-byte file 999 passes, 1000
  // gives nullopt.
  if (info.data_start < 0 || info.data_start >= size) return std::nullopt;
  info.packaged = true;
  return info;
}

std::string packaged_marker_block(int64_t data_start, int32_t screen_saver_word) {
  std::string b(kMarkerBlockSize, '\0');
  std::memcpy(b.data(), "KTER", 4);
  // Must fit a signed int32, since the reader refuses negative starts.
  store_le32(reinterpret_cast<uint8_t*>(b.data() + 4), uint32_t(data_start));
  store_le32(reinterpret_cast<uint8_t*>(b.data() + 8), uint32_t(screen_saver_word));
  return b;
}

std::string packaged_trailer(int32_t image_length) {
  std::string t(kTrailerSize, '\0');
  store_le32(reinterpret_cast<uint8_t*>(t.data()), uint32_t(image_length));
  std::memcpy(t.data() + 8, kTrailerMagic, 8);
  return t;
}

}  // namespace kestro
