// example-movie: makes the example game's opening movie (every pixel and sample computed here):
// rings of colour that open from the centre, over a soft chord, as an Ogg Theora file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/sdk/movie_writer.h"

namespace {

// The caller picks the stream: stdout when help was asked for, stderr when the arguments were
// wrong.
void usage(std::FILE* to) {
  std::fprintf(to,
               "Usage: example-movie OUT.ogv [--width W] [--height H] [--frames N] [--silent]\n"
               "Writes the example game's opening movie: W x H (default 640 x 480), N frames at\n"
               "30 per second (default 45), with a tone unless --silent.\n");
}

uint8_t clamp8(double v) {
  // Limits first, because converting a double outside the byte range is undefined; fractions are
  // cut off.
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

void draw(int n, const kestro::sdk::MoviePicture& p) {
  const double cx = p.width / 2.0, cy = p.height / 2.0;
  // The front starts at 8 pixels and grows by 6 per frame: n = 44 gives 272. The ring phase is
  // measured from it, so the rings travel outwards.
  const double radius = 8.0 + n * 6.0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      const double ring = 0.5 + 0.5 * std::cos((d - radius) * 0.15);
      // Full strength inside the front, then an exponential fall: 50 pixels beyond it, about 0.37
      // is left.
      const double fade = d < radius ? 1.0 : std::exp(-(d - radius) * 0.02);
      p.y[size_t(y) * size_t(p.y_stride) + size_t(x)] = clamp8(16 + 200 * ring * fade);
    }
  // The colour planes have half the size, rounded up: a width of 641 needs 321 samples. Doubling x
  // and y maps each sample back to picture coordinates, and 0.05 radians per frame turns the hues.
  for (int y = 0; y < (p.height + 1) / 2; ++y)
    for (int x = 0; x < (p.width + 1) / 2; ++x) {
      const double a = std::atan2(y * 2 - cy, x * 2 - cx) + n * 0.05;
      p.cb[size_t(y) * size_t(p.c_stride) + size_t(x)] = clamp8(128 + 60 * std::cos(a));
      p.cr[size_t(y) * size_t(p.c_stride) + size_t(x)] = clamp8(128 + 60 * std::sin(a));
    }
}

}  // namespace

// Exits with 0 on success, 2 for wrong arguments and 1 when encoding or writing fails.
int main(int argc, char** argv) {
  kestro::sdk::MovieRecipe recipe;
  recipe.width = 640;
  recipe.height = 480;
  recipe.frames = 45;
  recipe.tone_hz = 330;
  recipe.draw = draw;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    }
    if (a == "--width" || a == "--height" || a == "--frames") {
      if (i + 1 >= argc) {
        usage(stderr);
        return 2;
      }
      // Text that is not a number becomes 0. Sizes are not checked here; an empty result from the
      // encoder is taken as the refusal.
      const int v = std::atoi(argv[++i]);
      (a == "--width" ? recipe.width : a == "--height" ? recipe.height : recipe.frames) = v;
    } else if (a == "--silent") {
      recipe.tone_hz = 0;
    } else if (out.empty() && a[0] != '-') {
      // Only the first plain argument is the output name; a second one is reported as unknown.
      out = a;
    } else {
      std::fprintf(stderr, "example-movie: unknown argument '%s'; see example-movie --help\n",
                   a.c_str());
      return 2;
    }
  }
  if (out.empty()) {
    usage(stderr);
    return 2;
  }
  const auto bytes = kestro::sdk::write_theora_movie(recipe);
  if (bytes.empty()) {
    std::fprintf(stderr, "example-movie: the encoder refused %d x %d; try another size\n",
                 recipe.width, recipe.height);
    return 1;
  }
  std::FILE* f = std::fopen(out.c_str(), "wb");
  const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing flushes the last buffered bytes, so its failure counts as a failed write.
  if (f && std::fclose(f) != 0) return 1;
  if (!ok) {
    std::fprintf(stderr, "example-movie: cannot write %s; check the folder exists\n", out.c_str());
    return 1;
  }
  return 0;
}
