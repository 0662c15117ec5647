/*
 * Builds complete sound files in memory, and the samples that go into them. Sample vectors are
 * interleaved and carry neither rate nor channel count, so the caller must give the generator and
 * the writer the same values. Floats go straight to the Ogg writer; the WAV path needs them as
 * integers of the target width first.
 */
#include "tools/sdk/sound_writer.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestro::sdk {

namespace {

// Appends the low `bytes` bytes of `v`, lowest first: 0x1234 in 2 bytes gives 34 12. A negative
// sample cast to unsigned keeps its two's complement form, so -2 gives FE FF.
void put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> write_wav(const std::vector<int32_t>& samples, int channels, int bits,
                               int rate) {
  const uint32_t width = uint32_t(bits / 8);
  const uint32_t data = uint32_t(samples.size()) * width;
  std::vector<uint8_t> b;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // 36 covers WAVE (4), the format chunk (24) and the data chunk's header (8). Three 8-bit samples
  // give 36 + 3 + 1 = 40: the pad byte counts here but not in the data size.
  put(b, 36 + data + (data & 1), 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(b, 16, 4);
  put(b, 1, 2);
  put(b, uint32_t(channels), 2);
  put(b, uint32_t(rate), 4);
  put(b, uint32_t(rate) * uint32_t(channels) * width, 4);
  put(b, uint32_t(channels) * width, 2);
  put(b, uint32_t(bits), 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put(b, data, 4);
  for (int32_t s : samples) put(b, uint32_t(s), int(width));
  if (data & 1) b.push_back(0);
  return b;
}

std::vector<uint8_t> write_ogg(const std::vector<float>& samples, int channels, int rate) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x4B53);
  auto write_page = [&](const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  };
  ogg_packet header, comments, code;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &code);
  // Flushing forces the three headers out now, so that audio starts on a new page as Vorbis
  // requires.
  ogg_page page;
  while (ogg_stream_flush(&os, &page)) write_page(page);

  const size_t frames = samples.size() / size_t(channels);
  size_t at = 0;
  bool eos = false;
  while (!eos) {
    // 2500 frames go in as 1024, 1024 and 452. The next pass has n == 0, and writing 0 tells the
    // encoder that the input is over; without it no page would carry the end flag that stops the
    // loop.
    const size_t n = std::min<size_t>(1024, frames - at);
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, int(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
          buffer[c][i] = samples[(at + i) * size_t(channels) + size_t(c)];
      vorbis_analysis_wrote(&vd, int(n));
      at += n;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) {
          write_page(page);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  }
  // The block and the encoder state are cleared before `vi`, which the encoder state points to.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

std::vector<float> sine(double hz, double amplitude, int rate, int frames, int channels) {
  std::vector<float> s(size_t(frames) * size_t(channels));
  for (int i = 0; i < frames; ++i) {
    const float v = float(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    for (int c = 0; c < channels; ++c) s[size_t(i) * size_t(channels) + size_t(c)] = v;
  }
  return s;
}

std::vector<int32_t> to_16bit(const std::vector<float>& samples) {
  std::vector<int32_t> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i)
    out[i] = int32_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
  return out;
}

}  // namespace kestro::sdk
