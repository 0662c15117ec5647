#pragma once
#include <cstdint>
#include <vector>

namespace kestro::sdk {

// Sound files for games and tests, made from samples we compute (no recorded material).

// A RIFF/WAVE file of integer PCM: `samples` are interleaved, already in the width of `bits`
// (8-bit values 0..255, others signed), written little-endian.
std::vector<uint8_t> write_wav(const std::vector<int32_t>& samples, int channels, int bits,
                               int rate);
// An Ogg Vorbis file of one logical stream from interleaved float samples in -1..1 (quality
// 0.4, a fixed serial number, so the same samples give the same bytes).
std::vector<uint8_t> write_ogg(const std::vector<float>& samples, int channels, int rate);

// A sine of `hz` at `amplitude` (0..1 of full scale), `frames` long, the same in each channel.
std::vector<float> sine(double hz, double amplitude, int rate, int frames, int channels);
// Float samples as 16-bit values for write_wav.
std::vector<int32_t> to_16bit(const std::vector<float>& samples);

}  // namespace kestro::sdk
