#pragma once
#include <cstdint>
#include <string>

namespace kestro::movies {

// What kind of movie a file is, by its first five bytes: 0 when it cannot be opened, 1 for an
// MPEG-1 system stream (pack header 00 00 01 BA, then 0010xxxx), 2 for an MPEG-2 program stream
// (pack header, then 01xxxxxx), 255 for anything else.
int32_t probe_movie_file(const std::string& path);

}  // namespace kestro::movies
