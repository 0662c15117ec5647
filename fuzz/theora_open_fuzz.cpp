// Movie files as the movie play command meets them: the Theora stream found and its headers
// read, the picture size handed to a frame buffer, a few frames decoded into it (forward, then
// back to the start), and the Vorbis side opened and pumped into a mixer voice.
#include <cstring>
#include <vector>

#include "audio/mixer.h"
#include "movies/movie_wave.h"
#include "movies/theora_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestro;
  const movies::MovieFileAccess file{[&](uint8_t* to, size_t offset, size_t count) -> size_t {
                                       if (offset >= size) return 0;
                                       const size_t n = std::min(count, size - offset);
                                       std::memcpy(to, data + offset, n);
                                       return n;
                                     },
                                     [&] { return size; }};
  std::vector<uint8_t> pixels;
  int width = 0;
  movies::TheoraMovieDecoder movie;
  movie.set_vertical_reverse((size & 1) != 0);
  movie.load(file, {[&](int r) -> uint8_t* {
                      return pixels.empty() ? nullptr
                                            : pixels.data() + size_t(r) * size_t(width) * 4;
                    },
                    [&](int w, int h) {
                      // The engine bounds its buffer by the movie limit; the fuzzer by less.
                      pixels.clear();
                      width = w;
                      if (int64_t(w) * h <= (int64_t(1) << 22))
                        pixels.assign(size_t(w) * size_t(h) * 4, 0);
                    }});
  for (int64_t i : {0, 1, 2, 5, 1})
    if (i < movie.total_frames()) movie.decode_frame(i);
  audio::Mixer mixer;
  movies::MovieWave wave(mixer);
  if (wave.load(file)) {
    wave.pump();
    std::vector<float> out(2 * 4096);
    mixer.render(out.data(), 4096);
    wave.pump();
    wave.now_sample();
  }
  return 0;
}
