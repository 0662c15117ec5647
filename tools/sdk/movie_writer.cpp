/*
 * Builds an Ogg movie in memory from a recipe, and can tell from a decoded picture which frame it
 * is. The writer refuses impossible sizes, sets up the Theora encoder and, when a tone is wanted,
 * a Vorbis one, and puts out the headers of both before any picture. Each turn of the frame loop
 * then draws into one shared set of planes, encodes them, brings the tone up to the end of that
 * frame and appends the pages that are ready. The drawing and reading functions share the marker's
 * layout and must change together.
 */
#include "tools/sdk/movie_writer.h"

#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>

namespace kestro::sdk {

namespace {

// Eight bits hold frame numbers 0 to 255; frame 256 reads back as 0.
constexpr int kMarkerBits = 8;

// Copies the page at once, because its pointers lead into the stream's own buffers, which the next
// call on that stream may reuse.
void append_page(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// The Vorbis side: a sine tone fed frame by frame of the movie, so that its pages interleave
// with the pictures' as a player expects them.
class ToneEncoder {
 public:
  ToneEncoder(const MovieRecipe& r) : recipe_(r) {
    vorbis_info_init(&info_);
    ok_ = vorbis_encode_init_vbr(&info_, r.channels, r.sample_rate, 0.1f) == 0;
    // With ok_ false nothing but info_ is set up, and the destructor clears no more than that.
    if (!ok_) return;
    vorbis_comment_init(&comment_);
    vorbis_analysis_init(&dsp_, &info_);
    vorbis_block_init(&dsp_, &block_);
    ogg_stream_init(&stream_, 0x564F);
  }
  ~ToneEncoder() {
    if (ok_) {
      ogg_stream_clear(&stream_);
      vorbis_block_clear(&block_);
      vorbis_dsp_clear(&dsp_);
      vorbis_comment_clear(&comment_);
    }
    vorbis_info_clear(&info_);
  }
  ToneEncoder(const ToneEncoder&) = delete;
  ToneEncoder& operator=(const ToneEncoder&) = delete;

  bool ok() const { return ok_; }
  // The identification header alone (it opens the stream's first page), then the other two.
  void headers(std::vector<uint8_t>& first, std::vector<uint8_t>& rest) {
    ogg_packet id, comments, code;
    vorbis_analysis_headerout(&dsp_, &comment_, &id, &comments, &code);
    ogg_stream_packetin(&stream_, &id);
    // Flushing here forces a page out although it is nearly empty, which keeps the identification
    // header apart from the two packets that follow.
    ogg_page page;
    while (ogg_stream_flush(&stream_, &page)) append_page(first, page);
    ogg_stream_packetin(&stream_, &comments);
    ogg_stream_packetin(&stream_, &code);
    while (ogg_stream_flush(&stream_, &page)) append_page(rest, page);
  }
  // Samples up to `until` (a frame count of the tone); `last` ends the stream.
  void feed(int64_t until, bool last, std::vector<uint8_t>& out) {
    const int64_t n = until - done_;
    // The test also guards the end of the stream: telling Vorbis that 0 samples were written means
    // that no more will come.
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp_, int(n));
      for (int64_t i = 0; i < n; ++i) {
        // Time counts from the start of the movie, not of this call, so the sine runs on without a
        // jump between frames.
        const double t = double(done_ + i) / recipe_.sample_rate;
        const float v = float(0.25 * std::sin(2 * M_PI * recipe_.tone_hz * t));
        for (int c = 0; c < recipe_.channels; ++c) buffer[c][i] = v;
      }
      vorbis_analysis_wrote(&dsp_, int(n));
      done_ = until;
    }
    if (last) vorbis_analysis_wrote(&dsp_, 0);
    // Samples too few for a block stay in dsp_ until a later call adds to them.
    while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
      vorbis_analysis(&block_, nullptr);
      vorbis_bitrate_addblock(&block_);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp_, &packet)) ogg_stream_packetin(&stream_, &packet);
    }
    ogg_page page;
    while (last ? ogg_stream_flush(&stream_, &page) : ogg_stream_pageout(&stream_, &page))
      append_page(out, page);
  }

 private:
  // A reference, so the recipe must outlive the encoder.
  const MovieRecipe& recipe_;
  bool ok_ = false;
  vorbis_info info_;
  vorbis_comment comment_;
  vorbis_dsp_state dsp_;
  vorbis_block block_;
  ogg_stream_state stream_;
  int64_t done_ = 0;
};

uint8_t clamp8(int v) {
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

void draw_marked_frame(int n, const MoviePicture& p) {
  const int marker_height = std::max(1, p.height / 4);
  for (int y = 0; y < p.height; ++y) {
    uint8_t* row = p.y + size_t(y) * size_t(p.y_stride);
    for (int x = 0; x < p.width; ++x) {
      if (y < marker_height) {
        // Cell 0 on the left holds bit 7. At width 64 a cell is 8 pixels wide, so x = 10 gives 10
        // * 8 / 64 = 1 and bit 6.
        const int bit = kMarkerBits - 1 - std::min(kMarkerBits - 1, x * kMarkerBits / p.width);
        row[x] = (n >> bit) & 1 ? 235 : 16;
      } else {
        row[x] = clamp8(40 + ((x + y + n * 4) % 160));
      }
    }
  }
  // Rounding up gives an odd last row or column its chroma sample too.
  for (int y = 0; y < (p.height + 1) / 2; ++y)
    for (int x = 0; x < (p.width + 1) / 2; ++x) {
      // Chroma 128 is neutral, so the cells stay grey and their green value follows the luma.
      const bool marker = y * 2 < marker_height;
      p.cb[size_t(y) * size_t(p.c_stride) + size_t(x)] =
          marker ? 128 : clamp8(64 + (x * 2 + n * 3) % 128);
      p.cr[size_t(y) * size_t(p.c_stride) + size_t(x)] =
          marker ? 128 : clamp8(64 + (y * 2 + n * 5) % 128);
    }
}

int read_frame_marker(const uint8_t* bgra, size_t pitch, int width, int height) {
  // Samples the middle of the marker row and of each cell, away from edges that lossy coding
  // blurs. For 64 x 48 that is y = 6 and x = 4, 12 and so on to 60.
  const int y = std::max(1, height / 4) / 2;
  int n = 0;
  for (int bit = 0; bit < kMarkerBits; ++bit) {
    const int x = (2 * bit + 1) * width / (2 * kMarkerBits);
    const uint8_t g = bgra[size_t(y) * pitch + size_t(x) * 4 + 1];
    if (g > 180)
      n = n * 2 + 1;
    else if (g < 75)
      n = n * 2;
    else
      return -1;
  }
  return n;
}

std::vector<uint8_t> write_theora_movie(const MovieRecipe& r) {
  std::vector<uint8_t> out;
  if (r.width < 1 || r.height < 1 || r.frames < 0 || r.fps_numerator < 1 || r.fps_denominator < 1 ||
      r.picture_x < 0 || r.picture_x > 255)
    return out;
  th_info info;
  th_info_init(&info);
  // Coded sizes are rounded up to multiples of 16: width 64 with picture_x 8 makes 72, coded as
  // 80.
  info.frame_width = uint32_t(r.width + r.picture_x + 15) & ~15u;
  info.frame_height = uint32_t(r.height + 15) & ~15u;
  info.pic_width = uint32_t(r.width);
  info.pic_height = uint32_t(r.height);
  info.pic_x = uint32_t(r.picture_x);
  info.pic_y = 0;
  info.fps_numerator = uint32_t(r.fps_numerator);
  info.fps_denominator = uint32_t(r.fps_denominator);
  info.colorspace = TH_CS_ITU_REC_470BG;
  info.pixel_fmt = TH_PF_420;
  info.quality = r.quality;
  // A target of 0 leaves the rate to the quality setting.
  info.target_bitrate = 0;
  // Finds the smallest power of two that reaches the keyframe interval: 64 gives shift 6, 65 gives
  // 7.
  int shift = 0;
  while ((1 << shift) < r.keyframe_interval && shift < 31) ++shift;
  info.keyframe_granule_shift = shift;
  th_enc_ctx* encoder = th_encode_alloc(&info);
  th_info_clear(&info);
  if (!encoder) return out;

  const bool with_tone = r.tone_hz > 0;
  ToneEncoder tone(r);
  if (with_tone && !tone.ok()) {
    th_encode_free(encoder);
    return out;
  }
  ogg_stream_state video;
  // The serial number must differ from the tone's, since a player sorts the interleaved pages by
  // it.
  ogg_stream_init(&video, 0x5448);
  th_comment comment;
  th_comment_init(&comment);
  // Every identification header comes first, each on a page of its own, then the rest.
  ogg_packet packet;
  ogg_page page;
  // Holds the remaining video headers back until the tone's first page is in `out`.
  std::vector<uint8_t> later;
  bool first = true;
  while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
    ogg_stream_packetin(&video, &packet);
    if (first) {
      while (ogg_stream_flush(&video, &page)) append_page(out, page);
      first = false;
    }
  }
  while (ogg_stream_flush(&video, &page)) append_page(later, page);
  if (with_tone) tone.headers(out, later);
  out.insert(out.end(), later.begin(), later.end());
  th_comment_clear(&comment);

  const int fw = (r.width + r.picture_x + 15) & ~15, fh = (r.height + 15) & ~15;
  // Luma 16 and chroma 128 are black, which is what the margins around the picture keep.
  std::vector<uint8_t> y(size_t(fw) * size_t(fh), 16), cb(size_t(fw / 2) * size_t(fh / 2), 128),
      cr(cb.size(), 128);
  const MoviePicture picture{y.data() + r.picture_x,
                             cb.data() + r.picture_x / 2,
                             cr.data() + r.picture_x / 2,
                             fw,
                             fw / 2,
                             r.width,
                             r.height};
  th_ycbcr_buffer planes;
  planes[0] = {fw, fh, fw, y.data()};
  planes[1] = {fw / 2, fh / 2, fw / 2, cb.data()};
  planes[2] = {fw / 2, fh / 2, fw / 2, cr.data()};
  // The planes are not cleared between frames, so a draw function that paints a part leaves the
  // rest as it was.
  for (int n = 0; n < r.frames; ++n) {
    if (r.draw)
      r.draw(n, picture);
    else
      draw_marked_frame(n, picture);
    if (th_encode_ycbcr_in(encoder, planes) != 0) break;
    const bool last = n + 1 == r.frames;
    while (th_encode_packetout(encoder, last ? 1 : 0, &packet) > 0)
      ogg_stream_packetin(&video, &packet);
    // The target is worked out from the start each time, so rounding doesn't add up: at 24 frames
    // a second and 22050 Hz, frame 0 ends at sample 918 and frame 3 at exactly 3675.
    if (with_tone)
      tone.feed(int64_t(n + 1) * r.sample_rate * r.fps_denominator / r.fps_numerator, last, out);
    while (last ? ogg_stream_flush(&video, &page) : ogg_stream_pageout(&video, &page))
      append_page(out, page);
  }
  // Without frames the loop never ends the tone's stream, so it is ended here with no samples.
  if (r.frames == 0 && with_tone) tone.feed(0, true, out);
  ogg_stream_clear(&video);
  th_encode_free(encoder);
  return out;
}

}  // namespace kestro::sdk
