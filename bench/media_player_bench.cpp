// The media player's cost per picture: a whole 1280x720 movie played through MediaPlayer (the
// file opened, every picture decoded when its time comes and converted to BGRA at the output
// size) against libavcodec decoding and libswscale converting the same pictures of the same file
// directly. Processor time, fastest of five; the goal is at most 10% over.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "movies/media_player.h"
#include "support/fastest_runs.h"
#include "support/goal.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kRepetitions = 5;

std::string movie(const char* name) {
  return std::string(KESTRO_BENCH_MEDIA) + "/" + name;
}

// Every picture of the movie through the player, on a clock that moves one picture at a time
// (the tone is not decoded: the player has no mixer).
void BM_Player(benchmark::State& state, std::string path) {
  kestro::movies::MediaPlayer player;
  int64_t pictures = 0;
  for (auto _ : state) {
    if (!player.open(path, nullptr)) {
      state.SkipWithError("the movie does not open");
      return;
    }
    player.set_output_size(kWidth, kHeight);
    player.run(0);
    // Picture i is due at i / 30 s, rounded up to the millisecond: one picture per call.
    for (uint32_t i = 0; !player.ended() && i < 100000; ++i) player.advance((i * 1000 + 29) / 30);
    pictures += int64_t(player.pictures_converted());
    player.close();
    benchmark::ClobberMemory();
  }
  state.counters["pictures"] =
      benchmark::Counter(double(pictures), benchmark::Counter::kAvgIterations);
}

// The same file: demuxed, decoded on one thread and converted to BGRA by the libraries alone.
void BM_AvcodecSwscale(benchmark::State& state, std::string path) {
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
  int64_t pictures = 0;
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      state.SkipWithError("the movie does not open");
      return;
    }
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->thread_count = 1;
    avcodec_parameters_to_context(c, format->streams[index]->codecpar);
    avcodec_open2(c, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    auto drain = [&] {
      while (avcodec_receive_frame(c, frame) == 0) {
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format),
                                   kWidth, kHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                   nullptr);
        uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
        const int pitch[4] = {kWidth * 4, 0, 0, 0};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, pitch);
        ++pictures;
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && avcodec_send_packet(c, packet) >= 0) drain();
      av_packet_unref(packet);
    }
    avcodec_send_packet(c, nullptr);
    drain();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    avformat_close_input(&format);
    benchmark::ClobberMemory();
  }
  state.counters["pictures"] =
      benchmark::Counter(double(pictures), benchmark::Counter::kAvgIterations);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::pair<const char*, const char*> movies[] = {{"h264", "h264.mp4"},
                                                        {"mpeg2", "mpeg2.mpg"}};
  bool any = false;
  for (auto [kind, file] : movies) {
    const std::string path = movie(file);
    if (!std::filesystem::exists(path)) {
      std::printf("no %s (made by the ffmpeg command at build time): its case is left out\n",
                  path.c_str());
      continue;
    }
    any = true;
    for (auto [name, fn] :
         {std::pair{std::string("BM_Player_") + kind, &BM_Player},
          std::pair{std::string("BM_AvcodecSwscale_") + kind, &BM_AvcodecSwscale}})
      benchmark::RegisterBenchmark(name.c_str(), fn, path)
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->Repetitions(kRepetitions)
          ->ReportAggregatesOnly(false);
  }
  if (!any) return 0;
  kestro::bench::FastestRuns collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  for (auto [kind, file] : movies) {
    auto a = collector.fastest.find(std::string("BM_Player_") + kind);
    auto b = collector.fastest.find(std::string("BM_AvcodecSwscale_") + kind);
    if (a == collector.fastest.end() || b == collector.fastest.end() || b->second <= 0) continue;
    // Per picture: both convert every picture of the same file.
    kestro::bench::report_goal(std::string("media_player_") + kind + "_vs_avcodec_swscale",
                               a->second / b->second, 1.10);
  }
  benchmark::Shutdown();
  return 0;
}
