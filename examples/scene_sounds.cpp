// example-sounds: makes the example scene's sounds (no recorded material: every sample is
// computed here) and writes them into a folder: a two-second music loop as Ogg Vorbis and a
// short chime as WAV.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/sdk/sound_writer.h"

namespace {

bool save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// An arpeggio of four soft notes with a bass under them, the notes a little left and the bass
// a little right; each note fades out before the next, so the loop joins without a click.
std::vector<float> music(int rate) {
  const double notes[] = {261.63, 329.63, 392.00, 523.25};
  const int note_frames = rate / 2;
  std::vector<float> s(size_t(note_frames) * 4 * 2);
  for (int n = 0; n < 4; ++n)
    for (int i = 0; i < note_frames; ++i) {
      const double t = double(i) / rate;
      const double envelope =
          std::min(1.0, t * 50) * std::exp(-t * 4) * (1 - double(i) / note_frames);
      const double note = 0.30 * envelope * std::sin(2 * M_PI * notes[n] * t);
      const double bass = 0.20 * std::sin(2 * M_PI * 65.41 * (n * note_frames + i) / rate);
      const size_t at = (size_t(n) * note_frames + size_t(i)) * 2;
      s[at] = float(note * 1.0 + bass * 0.7);
      s[at + 1] = float(note * 0.7 + bass * 1.0);
    }
  return s;
}

std::vector<float> chime(int rate) {
  std::vector<float> s(size_t(rate) * 2 / 5);
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / rate;
    const double envelope = std::min(1.0, t * 400) * std::exp(-t * 9);
    s[i] = float(envelope *
                 (0.35 * std::sin(2 * M_PI * 880 * t) + 0.15 * std::sin(2 * M_PI * 1320 * t)));
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: example-sounds FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  const auto ogg = kestro::sdk::write_ogg(music(44100), 2, 44100);
  const auto wav = kestro::sdk::write_wav(kestro::sdk::to_16bit(chime(22050)), 1, 16, 22050);
  if (ogg.empty() || !save(dir + "/music.ogg", ogg) || !save(dir + "/chime.wav", wav)) {
    std::fprintf(stderr, "example-sounds: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
