/*
 * Decodes requested frames from stored Theora packets and writes them as BGRA rows to the target.
 * Loading parses the headers, announces the picture size through resize and then creates the
 * decoder. A frame request feeds packets in order up to the wanted one and converts only that
 * picture. next_ follows the decoder while in_buffer_ follows the target, so the two part ways
 * when a frame fails.
 */
#include "movies/theora_decoder.h"

#include <theora/theoradec.h>

#include <cstring>
#include <vector>

#include "movies/yuv_to_bgra.h"

namespace kestro::movies {

namespace {

// The packet borrows `bytes`, which must outlive its use. The number counts header packets too,
// and number 0 carries the start flag that libtheora requires on the identification header.
ogg_packet as_packet(std::span<const uint8_t> bytes, int64_t number) {
  ogg_packet p{};
  p.packet = const_cast<unsigned char*>(bytes.data());
  p.bytes = long(bytes.size());
  p.b_o_s = number == 0;
  p.granulepos = -1;
  p.packetno = number;
  return p;
}

}  // namespace

struct TheoraMovieDecoder::State {
  OggPackets packets;
  size_t first_frame = 0;  // the packet of frame 0
  th_info info;
  th_comment comment;
  // Kept after the headers are read, because every restart builds a new decoder from it.
  th_setup_info* setup = nullptr;
  th_dec_ctx* decoder = nullptr;
  std::vector<uint8_t> scratch;  // a row that starts one pixel early (odd picture offsets)

  State() {
    th_info_init(&info);
    th_comment_init(&comment);
  }
  ~State() {
    if (decoder) th_decode_free(decoder);
    if (setup) th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
  }
};

TheoraMovieDecoder::TheoraMovieDecoder() = default;
TheoraMovieDecoder::~TheoraMovieDecoder() = default;

bool TheoraMovieDecoder::loaded() const {
  return state_ && state_->decoder;
}

int64_t TheoraMovieDecoder::total_frames() const {
  // Every packet after the headers counts as one frame.
  return loaded() ? int64_t(state_->packets.count() - state_->first_frame) : 0;
}

int64_t TheoraMovieDecoder::total_time_ms() const {
  if (!loaded() || state_->info.fps_numerator == 0) return 0;
  // Multiplying first keeps fractional rates exact: 300 frames at 30000/1001 last 10010 ms.
  return total_frames() * 1000 * int64_t(state_->info.fps_denominator) /
         int64_t(state_->info.fps_numerator);
}

int TheoraMovieDecoder::width() const {
  return state_ ? int(state_->info.pic_width) : 0;
}
int TheoraMovieDecoder::height() const {
  return state_ ? int(state_->info.pic_height) : 0;
}

bool TheoraMovieDecoder::is_theora_header(std::span<const uint8_t> p) {
  return p.size() >= 7 && p[0] == 0x80 && std::memcmp(p.data() + 1, "theora", 6) == 0;
}

bool TheoraMovieDecoder::load(const MovieFileAccess& file, MovieFrameTarget target) {
  // The packets are a copy of part of the file, so they can never outgrow it.
  const size_t limit = file.size ? file.size() : 0;
  return load(read_ogg_stream(file, is_theora_header, limit), std::move(target));
}

bool TheoraMovieDecoder::load(OggPackets packets, MovieFrameTarget target) {
  state_.reset();
  next_ = 0;
  in_buffer_ = -1;
  target_ = std::move(target);
  auto s = std::make_unique<State>();
  s->packets = std::move(packets);
  size_t k = 0;
  for (; k < s->packets.count(); ++k) {
    ogg_packet p = as_packet(s->packets.packet(k), int64_t(k));
    const int r = th_decode_headerin(&s->info, &s->comment, &s->setup, &p);
    if (r == 0) break;  // the first frame's packet
    if (r < 0) return false;
  }
  // All three headers must have come (the setup exists only after the third).
  if (!s->setup) return false;
  s->first_frame = k;
  const th_info& i = s->info;
  if (i.pic_width == 0 || i.pic_height == 0 || i.pixel_fmt == TH_PF_RSVD) return false;
  // Only the pointer moves, so `i` stays valid. If a step below fails, the decoder is still null
  // and loaded() stays false, although width and height already answer.
  state_ = std::move(s);
  if (target_.resize) target_.resize(int(i.pic_width), int(i.pic_height));
  // The coded frame includes padding around the picture and can be larger than it, so it is the
  // size checked before the decoder is allocated.
  if (int64_t(i.frame_width) * int64_t(i.frame_height) > kMaxMoviePixels) return false;
  return restart();
}

// Going back means a fresh decoder, since each frame may depend on those before it. in_buffer_ is
// left alone because the target still holds its picture. If allocation fails, loaded() turns
// false.
bool TheoraMovieDecoder::restart() {
  State& s = *state_;
  if (s.decoder) th_decode_free(s.decoder);
  s.decoder = th_decode_alloc(&s.info, s.setup);
  next_ = 0;
  return s.decoder != nullptr;
}

bool TheoraMovieDecoder::decode_frame(int64_t index) {
  if (!loaded() || index < 0 || index >= total_frames()) return false;
  if (index == in_buffer_) return true;
  // After frame 9, next_ is 10: asking for 12 feeds 10, 11 and 12, while asking for 4 restarts and
  // feeds 0 to 4.
  if (index < next_ && !restart()) return false;
  State& s = *state_;
  int last = -1;
  for (; next_ <= index; ++next_) {
    const size_t k = s.first_frame + size_t(next_);
    ogg_packet p = as_packet(s.packets.packet(k), int64_t(k));
    last = th_decode_packetin(s.decoder, &p, nullptr);
  }
  // Only the wanted packet's result counts. A duplicate frame repeats the previous picture and is
  // still converted, as the target may hold an older one.
  if (last != 0 && last != TH_DUPFRAME) return false;
  if (!convert()) return false;
  in_buffer_ = index;
  return true;
}

bool TheoraMovieDecoder::convert() {
  State& s = *state_;
  th_ycbcr_buffer planes;
  if (th_decode_ycbcr_out(s.decoder, planes) != 0) return false;
  const th_info& i = s.info;
  // Shifts from luma to chroma coordinates: 4:4:4 uses 0 and 0, 4:2:2 halves the width only, 4:2:0
  // halves both.
  const int xs = i.pixel_fmt == TH_PF_444 ? 0 : 1;
  const int ys = i.pixel_fmt == TH_PF_420 ? 1 : 0;
  const int w = int(i.pic_width), h = int(i.pic_height);
  const int px = int(i.pic_x), py = int(i.pic_y);
  // An odd picture offset splits a chroma pair: convert from one pixel earlier and drop it.
  const int lead = (px & xs);
  // With halved chroma, px 5 and w 100, conversion starts at luma 4 and chroma 2, makes 101
  // pixels, and the copy skips the first 4 bytes.
  if (lead) s.scratch.resize(size_t(w + 1) * 4);
  for (int r = 0; r < h; ++r) {
    uint8_t* out = target_.row ? target_.row(vertical_reverse_ ? r : h - 1 - r) : nullptr;
    if (!out) return false;
    // The shift applies to the row in the coded frame, so an odd py keeps its pairing: in 4:2:0
    // with py 3, row 0 uses chroma row 1 and rows 1 and 2 share chroma row 2.
    const int yr = py + r, cr = (py + r) >> ys;
    const uint8_t* y = planes[0].data + ptrdiff_t(yr) * planes[0].stride + (px - lead);
    const uint8_t* u = planes[1].data + ptrdiff_t(cr) * planes[1].stride + ((px - lead) >> xs);
    const uint8_t* v = planes[2].data + ptrdiff_t(cr) * planes[2].stride + ((px - lead) >> xs);
    if (lead) {
      yuv_row_to_bgra(y, u, v, s.scratch.data(), w + 1, xs);
      std::memcpy(out, s.scratch.data() + 4, size_t(w) * 4);
    } else {
      yuv_row_to_bgra(y, u, v, out, w, xs);
    }
  }
  return true;
}

}  // namespace kestro::movies
