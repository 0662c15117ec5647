#include "movies/media_file_probe.h"

#include <cstdio>
#include <memory>

namespace kestro::movies {

int32_t probe_movie_file(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return 0;
  unsigned char b[5] = {};
  // A file shorter than five bytes compares its missing bytes as 0, so it is no pack header.
  if (std::fread(b, 1, sizeof b, f.get()) < 4) return 255;
  if (b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != 0xBA) return 255;
  if ((b[4] & 0xF0) == 0x20) return 1;
  if ((b[4] & 0xC0) == 0x40) return 2;
  return 255;
}

}  // namespace kestro::movies
