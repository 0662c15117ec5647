#include "movies/media_player.h"

#include <algorithm>
#include <deque>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "audio/stream_voice.h"

namespace kestro::movies {

namespace {

// Pictures wider or taller than this are refused, as the working frame refuses them.
constexpr int kMaxPictureSide = 8192;
// The sound kept queued ahead of the play cursor.
constexpr uint32_t kSoundLeadMs = 250;
// Work done in one call at most, so that a damaged file cannot hold the frame loop.
constexpr int kMaxStepsPerCall = 4096;
// Picture packets read ahead while looking for sound; beyond this the sound waits.
constexpr size_t kMaxQueuedPictures = 512;
// The containers of the movies games shipped. Anything else (playlists, network streams, raw
// text that a demuxer could take as pictures) is not a movie for us.
constexpr const char* kContainers =
    "mpeg,mpegts,mpegvideo,m4v,h264,hevc,vc1,avi,asf,mov,matroska,flv,ogg,wav,mp3";

struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

int64_t to_ms(int64_t ts, AVRational tb) {
  return av_rescale_q(ts, tb, AVRational{1, 1000});
}

}  // namespace

struct MediaPlayer::Impl {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* sound = nullptr;
  int video_index = -1;
  int sound_index = -1;
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  AVFrame* next = nullptr;   // decoded, not yet due
  AVFrame* shown = nullptr;  // the picture on screen
  AVFrame* sound_frame = nullptr;
  AVPacket* read_packet = nullptr;
  std::deque<Packet> picture_packets;
  std::vector<uint8_t> pcm;  // resampled sound not yet in the voice
  size_t pcm_read = 0;
  std::unique_ptr<audio::StreamVoice> voice;
  uint32_t pcm_rate = 0;
  int32_t volume_cb = 0;

  bool demux_done = false;
  bool video_flushed = false;
  bool video_done = true;
  bool have_next = false;
  bool have_shown = false;
  bool sound_flushed = false;
  bool sound_done = true;
  bool pictures_over = false;
  int64_t first_pts_ms = INT64_MIN;
  int64_t next_ms = 0;         // when `next` is due, movie time
  int64_t last_end_ms = 0;     // when the last picture's time ends
  int64_t frame_ms = 33;       // one picture's duration when the stream does not say
  uint64_t sound_written = 0;  // bytes of PCM given to the voice

  bool is_running = false;
  uint32_t run_started = 0;
  int64_t elapsed_before = 0;  // movie time at the last stop

  int out_width = 0, out_height = 0;
  std::vector<uint8_t> picture;
  int picture_w = 0, picture_h = 0;
  bool picture_stale = false;  // the output size changed since the last conversion
  uint64_t decoded = 0, converted = 0;

  ~Impl() { close(); }

  void close() {
    voice.reset();
    picture_packets.clear();
    if (read_packet) av_packet_free(&read_packet);
    if (next) av_frame_free(&next);
    if (shown) av_frame_free(&shown);
    if (sound_frame) av_frame_free(&sound_frame);
    if (scaler) sws_freeContext(scaler);
    scaler = nullptr;
    if (resampler) swr_free(&resampler);
    if (video) avcodec_free_context(&video);
    if (sound) avcodec_free_context(&sound);
    if (format) avformat_close_input(&format);
    video_index = sound_index = -1;
    pcm.clear();
    pcm_read = 0;
    demux_done = video_flushed = sound_flushed = false;
    video_done = sound_done = true;
    have_next = have_shown = pictures_over = false;
    first_pts_ms = INT64_MIN;
    next_ms = last_end_ms = 0;
    sound_written = 0;
    is_running = false;
    elapsed_before = 0;
    picture.clear();
    picture_w = picture_h = 0;
    picture_stale = false;
    decoded = converted = 0;
  }

  static AVCodecContext* open_decoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    // One thread: the pictures come out at once, in order, and a run is reproducible.
    c->thread_count = 1;
    if (avcodec_parameters_to_context(c, stream->codecpar) < 0 ||
        avcodec_open2(c, codec, nullptr) < 0) {
      avcodec_free_context(&c);
      return nullptr;
    }
    return c;
  }

  bool open(const std::string& path, audio::Mixer* mixer) {
    close();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kContainers, 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int rc = avformat_open_input(&format, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
      format = nullptr;
      return false;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) return fail();
    video_index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video_index >= 0) {
      const AVCodecParameters* p = format->streams[video_index]->codecpar;
      if (p->width <= 0 || p->height <= 0 || p->width > kMaxPictureSide ||
          p->height > kMaxPictureSide)
        return fail();
      video = open_decoder(format->streams[video_index]);
      if (!video) video_index = -1;
    }
    sound_index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (sound_index >= 0) {
      sound = open_decoder(format->streams[sound_index]);
      if (!sound) sound_index = -1;
    }
    if (video_index < 0 && sound_index < 0) return fail();
    if (video_index >= 0) {
      const AVRational rate = av_guess_frame_rate(format, format->streams[video_index], nullptr);
      if (rate.num > 0 && rate.den > 0) frame_ms = std::max<int64_t>(1, 1000 * rate.den / rate.num);
      video_done = false;
    }
    read_packet = av_packet_alloc();
    next = av_frame_alloc();
    shown = av_frame_alloc();
    sound_frame = av_frame_alloc();
    if (!read_packet || !next || !shown || !sound_frame) return fail();
    if (sound && mixer) open_sound(*mixer);
    return true;
  }

  bool fail() {
    close();
    return false;
  }

  // Stereo 16-bit PCM at the mixer's rate, so that the mixer does not resample it again.
  void open_sound(audio::Mixer& mixer) {
    pcm_rate = mixer.device_rate();
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, int(pcm_rate),
                            &sound->ch_layout, sound->sample_fmt, sound->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(resampler) < 0) {
      if (resampler) swr_free(&resampler);
      return;
    }
    voice = std::make_unique<audio::StreamVoice>(mixer, audio::PcmFormat{2, 16, pcm_rate});
    if (!voice->valid()) {
      voice.reset();
      swr_free(&resampler);
      return;
    }
    voice->set_volume(volume_cb);
    sound_done = false;
  }

  int64_t movie_ms(uint32_t now) const {
    return elapsed_before + (is_running ? int64_t(uint32_t(now - run_started)) : 0);
  }

  // One packet from the file into its queue (pictures) or through the sound decoder.
  void read_one() {
    int rc = av_read_frame(format, read_packet);
    if (rc < 0) {
      demux_done = true;  // the end, or a file that cannot be read on: both end the movie
      return;
    }
    if (read_packet->stream_index == video_index) {
      picture_packets.emplace_back(av_packet_clone(read_packet));
      if (!picture_packets.back()) picture_packets.pop_back();
    } else if (read_packet->stream_index == sound_index && voice) {
      // A damaged packet is skipped; the decoder goes on with the next.
      if (avcodec_send_packet(sound, read_packet) >= 0) take_sound();
    }
    av_packet_unref(read_packet);
  }

  void take_sound() {
    while (avcodec_receive_frame(sound, sound_frame) >= 0) {
      const int capacity = swr_get_out_samples(resampler, sound_frame->nb_samples);
      if (capacity > 0) {
        const size_t at = pcm.size();
        pcm.resize(at + size_t(capacity) * 4);
        uint8_t* out = pcm.data() + at;
        const int got = swr_convert(resampler, &out, capacity,
                                    const_cast<const uint8_t**>(sound_frame->extended_data),
                                    sound_frame->nb_samples);
        pcm.resize(at + size_t(std::max(got, 0)) * 4);
      }
      av_frame_unref(sound_frame);
    }
  }

  // The next picture into `next`; false when there is none (yet: `video_done` says which).
  bool decode_picture() {
    for (int step = 0; step < kMaxStepsPerCall; ++step) {
      const int rc = avcodec_receive_frame(video, next);
      if (rc == 0) {
        ++decoded;
        return true;
      }
      if (rc != AVERROR(EAGAIN)) {
        video_done = true;
        return false;
      }
      if (picture_packets.empty() && !demux_done) {
        read_one();
        continue;
      }
      if (!picture_packets.empty()) {
        Packet p = std::move(picture_packets.front());
        picture_packets.pop_front();
        avcodec_send_packet(video, p.get());  // a damaged packet is skipped
      } else if (!video_flushed) {
        avcodec_send_packet(video, nullptr);
        video_flushed = true;
      } else {
        video_done = true;
        return false;
      }
    }
    return false;  // more than a call's work: the next call goes on
  }

  int64_t pts_ms(const AVFrame* f) {
    const int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return INT64_MIN;
    return to_ms(ts, format->streams[video_index]->time_base);
  }

  // Movie time of the picture in `next` (pictures without a time follow the one before).
  void time_next() {
    int64_t ms = pts_ms(next);
    if (ms != INT64_MIN && first_pts_ms == INT64_MIN) first_pts_ms = ms;
    if (ms == INT64_MIN)
      ms = have_shown || decoded > 1 ? next_ms + frame_ms : 0;
    else
      ms -= first_pts_ms;
    next_ms = std::max<int64_t>(ms, 0);
  }

  bool advance_pictures(int64_t t) {
    bool fresh = false;
    for (int step = 0; step < kMaxStepsPerCall && !video_done; ++step) {
      if (!have_next) {
        if (!decode_picture()) break;
        time_next();
        have_next = true;
      }
      // The first picture shows at once, as a player shows it on start.
      if (next_ms > t && have_shown) break;
      std::swap(next, shown);
      av_frame_unref(next);
      have_next = false;
      have_shown = true;
      fresh = true;
      last_end_ms = next_ms + frame_ms;
    }
    if (fresh || (picture_stale && have_shown)) return convert();
    return false;
  }

  bool convert() {
    picture_stale = false;
    if (out_width <= 0 || out_height <= 0) return false;
    scaler = sws_getCachedContext(scaler, shown->width, shown->height, AVPixelFormat(shown->format),
                                  out_width, out_height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                  nullptr, nullptr);
    if (!scaler) return false;
    picture.resize(size_t(out_width) * size_t(out_height) * 4);
    uint8_t* dst[4] = {picture.data(), nullptr, nullptr, nullptr};
    const int pitch[4] = {out_width * 4, 0, 0, 0};
    sws_scale(scaler, shown->data, shown->linesize, 0, shown->height, dst, pitch);
    picture_w = out_width;
    picture_h = out_height;
    ++converted;
    return true;
  }

  void advance_sound(int64_t t) {
    if (!voice || sound_done) return;
    const uint64_t lead = uint64_t(pcm_rate) * 4 * kSoundLeadMs / 1000;
    for (int step = 0; step < kMaxStepsPerCall; ++step) {
      if (pcm_read < pcm.size()) {
        const size_t n = voice->push({pcm.data() + pcm_read, pcm.size() - pcm_read});
        pcm_read += n;
        sound_written += n;
        if (pcm_read == pcm.size()) pcm.clear(), pcm_read = 0;
        if (n == 0) break;
        continue;
      }
      if (voice->queued() >= lead) break;
      if (!demux_done && picture_packets.size() < kMaxQueuedPictures) {
        read_one();
      } else if (demux_done && !sound_flushed) {
        avcodec_send_packet(sound, nullptr);
        take_sound();
        sound_flushed = true;
      } else {
        break;
      }
    }
    // Done when everything was given to the voice and it has been played, or when its time has
    // passed by a margin (a mixer that no device drives never moves its cursor).
    if (sound_flushed && pcm_read >= pcm.size()) {
      const int64_t written_ms = int64_t(sound_written * 1000 / (uint64_t(pcm_rate) * 4));
      if (voice->queued() == 0 || t >= written_ms + 500) sound_done = true;
    }
  }
};

MediaPlayer::MediaPlayer() : impl_(std::make_unique<Impl>()) {
  // FFmpeg reports damaged data on stderr; a damaged movie is the game's business, not the
  // player's console.
  av_log_set_level(AV_LOG_FATAL);
}
MediaPlayer::~MediaPlayer() = default;

bool MediaPlayer::open(const std::string& path, audio::Mixer* mixer) {
  return impl_->open(path, mixer);
}
void MediaPlayer::close() {
  impl_->close();
}
bool MediaPlayer::is_open() const {
  return impl_->format != nullptr;
}

void MediaPlayer::set_output_size(int width, int height) {
  width = std::clamp(width, 0, kMaxPictureSide);
  height = std::clamp(height, 0, kMaxPictureSide);
  if (width == impl_->out_width && height == impl_->out_height) return;
  impl_->out_width = width;
  impl_->out_height = height;
  impl_->picture_stale = true;
}

void MediaPlayer::run(uint32_t now_ms) {
  Impl& m = *impl_;
  if (!m.format || m.is_running) return;
  m.is_running = true;
  m.run_started = now_ms;
  if (m.voice) m.voice->play();
}

void MediaPlayer::stop(uint32_t now_ms) {
  Impl& m = *impl_;
  if (!m.is_running) return;
  m.elapsed_before = m.movie_ms(now_ms);
  m.is_running = false;
  if (m.voice) m.voice->pause();
}

bool MediaPlayer::running() const {
  return impl_->is_running;
}

void MediaPlayer::set_volume(int32_t centibels) {
  impl_->volume_cb = std::clamp(centibels, -10000, 0);
  if (impl_->voice) impl_->voice->set_volume(impl_->volume_cb);
}

bool MediaPlayer::advance(uint32_t now_ms) {
  Impl& m = *impl_;
  if (!m.format) return false;
  const int64_t t = m.movie_ms(now_ms);
  const bool fresh = m.video ? m.advance_pictures(t) : false;
  if (m.is_running) m.advance_sound(t);
  // The last picture keeps its time on screen: a player's end notice comes after it.
  m.pictures_over = !m.video || (m.video_done && !m.have_next && t >= m.last_end_ms);
  return fresh;
}

bool MediaPlayer::ended() const {
  return impl_->format && impl_->pictures_over && impl_->sound_done;
}

const uint8_t* MediaPlayer::picture() const {
  return impl_->picture_w > 0 ? impl_->picture.data() : nullptr;
}
int MediaPlayer::picture_width() const {
  return impl_->picture_w;
}
int MediaPlayer::picture_height() const {
  return impl_->picture_h;
}
int MediaPlayer::video_width() const {
  return impl_->video ? impl_->video->width : 0;
}
int MediaPlayer::video_height() const {
  return impl_->video ? impl_->video->height : 0;
}
uint64_t MediaPlayer::pictures_decoded() const {
  return impl_->decoded;
}
uint64_t MediaPlayer::pictures_converted() const {
  return impl_->converted;
}

}  // namespace kestro::movies
