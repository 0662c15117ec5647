// Theora movies in a layer: our frame path (decode, conversion to BGRA, copy into the layer's
// pixels) against libtheora's decode alone of the same frames, measured in the same run; then
// the frames a 720p movie drops at 30 per second on one core, on the real clock.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "base/errors.h"
#include "graphics/layer_tree.h"
#include "movies/movie_player.h"
#include "movies/ogg_packets.h"
#include "support/goal.h"
#include "support/turns.h"
#include "tools/sdk/movie_writer.h"

namespace {

using namespace kestro;

constexpr int kWidth = 1280, kHeight = 720, kFrames = 60;
constexpr int kRepetitions = 5;

uint8_t clamp8(int v) {
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A picture with the detail of filmed material: gradients, a texture that pans (so that motion
// search has work) and a little grain that changes every frame.
void draw(int n, const sdk::MoviePicture& p) {
  uint32_t seed = uint32_t(n) * 2654435761u;
  for (int y = 0; y < p.height; ++y) {
    uint8_t* row = p.y + size_t(y) * size_t(p.y_stride);
    for (int x = 0; x < p.width; ++x) {
      seed = seed * 1103515245 + 12345;
      const int u = x + n * 3, v = y + n;
      const int texture = ((u / 6) ^ (v / 5)) & 31;
      row[x] = clamp8(40 + (x + y) / 16 + texture * 3 + int(seed >> 29));
    }
  }
  for (int y = 0; y < (p.height + 1) / 2; ++y)
    for (int x = 0; x < (p.width + 1) / 2; ++x) {
      p.cb[size_t(y) * size_t(p.c_stride) + size_t(x)] = clamp8(96 + (x + n) / 6 % 64);
      p.cr[size_t(y) * size_t(p.c_stride) + size_t(x)] = clamp8(96 + (y + n) / 4 % 64);
    }
}

const std::vector<uint8_t>& movie_file() {
  static const std::vector<uint8_t> file = [] {
    sdk::MovieRecipe r;
    r.width = kWidth;
    r.height = kHeight;
    r.frames = kFrames;
    r.quality = 40;
    r.tone_hz = 0;  // the pictures are measured; the sound has its own benchmark
    r.draw = draw;
    return sdk::write_theora_movie(r);
  }();
  return file;
}

movies::MovieFileAccess access(const std::vector<uint8_t>& file) {
  return {[&file](uint8_t* to, size_t offset, size_t count) -> size_t {
            if (offset >= file.size()) return 0;
            const size_t n = std::min(count, file.size() - offset);
            std::memcpy(to, file.data() + offset, n);
            return n;
          },
          [&file] { return file.size(); }};
}

// The baseline: the movie's packets (found as ours are) through libtheora, every frame decoded
// and its planes taken, nothing converted or copied.
void libtheora_decode(const std::vector<uint8_t>& file) {
  const auto packets = movies::read_ogg_stream(
      access(file), [](std::span<const uint8_t> p) { return p.size() > 1 && p[0] == 0x80; },
      file.size());
  th_info info;
  th_comment comment;
  th_setup_info* setup = nullptr;
  th_info_init(&info);
  th_comment_init(&comment);
  size_t k = 0;
  for (; k < packets.count(); ++k) {
    const auto bytes = packets.packet(k);
    ogg_packet p{};
    p.packet = const_cast<unsigned char*>(bytes.data());
    p.bytes = long(bytes.size());
    p.b_o_s = k == 0;
    p.packetno = int64_t(k);
    if (th_decode_headerin(&info, &comment, &setup, &p) <= 0) break;
  }
  th_dec_ctx* d = th_decode_alloc(&info, setup);
  for (; k < packets.count(); ++k) {
    const auto bytes = packets.packet(k);
    ogg_packet p{};
    p.packet = const_cast<unsigned char*>(bytes.data());
    p.bytes = long(bytes.size());
    p.packetno = int64_t(k);
    p.granulepos = -1;
    th_decode_packetin(d, &p, nullptr);
    th_ycbcr_buffer planes;
    th_decode_ycbcr_out(d, planes);
    benchmark::DoNotOptimize(planes[0].data);
  }
  th_decode_free(d);
  th_setup_free(setup);
  th_comment_clear(&comment);
  th_info_clear(&info);
}

void BM_LibtheoraDecode(benchmark::State& state) {
  const auto& file = movie_file();
  for (auto _ : state) libtheora_decode(file);
}

// A 1280 x 720 layer under W0 that the movie plays into.
struct Stage {
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  graphics::LayerTree layers{errors};
  audio::Mixer mixer;
  movies::MoviePlayer player{layers, mixer};
  Stage() {
    layers.create_root_trees(kWidth, kHeight);
    graphics::LayerNode* n = layers.create_node(layers.root(), "W0/mv", 0, 0);
    layers.create_record(n);
    layers.allocate_layer_pixels(n, kWidth, kHeight);
  }
  FileBuffer file() const { return FileBuffer(movie_file().begin(), movie_file().end()); }
};

// Ours: the play command's open and every frame through the frame step, the clock set so that
// each step asks for the next frame.
void play_all_frames(Stage& s, FileBuffer file) {
  s.player.open(std::move(file), "W0/mv", 0);
  for (int i = 1; i < kFrames; ++i) s.player.step(uint32_t((i * 1000 + 29) / 30));
  benchmark::DoNotOptimize(s.player.current_frame());
  s.player.close();
}

void BM_MovieFramePath(benchmark::State& state) {
  Stage s;
  for (auto _ : state) {
    // The file's bytes come read, as the baseline's do: reading the file is not the frame path.
    state.PauseTiming();
    FileBuffer file = s.file();
    state.ResumeTiming();
    play_all_frames(s, std::move(file));
  }
}

// The frame loop of a headless run on the real clock, on one core: steps at 60 per second as
// the frame pacer gives them, each showing the frame of the elapsed time. A frame that no step
// showed is a drop.
int count_drops(int* shown_out) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  Stage s;
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  auto now_ms = [&] {
    return uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
  };
  s.player.open(s.file(), "W0/mv", now_ms());
  std::vector<bool> shown(kFrames, false);
  shown[0] = true;
  auto next = Clock::now();
  while (s.player.playing()) {
    next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next);
    s.player.step(now_ms());
    if (s.player.playing()) shown[size_t(s.player.current_frame())] = true;
  }
  int n = 0;
  for (bool b : shown) n += b;
  *shown_out = n;
  return kFrames - n;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("movie: %zu bytes, %d frames of %dx%d\n", movie_file().size(), kFrames, kWidth,
              kHeight);
  for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>>{
           {"BM_LibtheoraDecode", BM_LibtheoraDecode}, {"BM_MovieFramePath", BM_MovieFramePath}})
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(false);
  benchmark::RunSpecifiedBenchmarks();
  {
    // The goal's ratio from the two in turns (the table above shows the usual repetitions).
    Stage s;
    FileBuffer file;
    const auto t = bench::time_in_turns([&] { play_all_frames(s, std::move(file)); },
                                        [] { libtheora_decode(movie_file()); }, 15,
                                        // The file's bytes come read, as the baseline's do.
                                        [&] { file = s.file(); });
    std::printf("in turns (15 each): frame path %.1f ms, libtheora %.1f ms\n", t.ours * 1e3,
                t.base * 1e3);
    bench::report_goal("theora_720p_frame_path_vs_libtheora", t.ratio(), 1.2);
  }
  int shown = 0;
  const int drops = count_drops(&shown);
  std::printf("720p at 30 fps on one core, real clock: %d of %d frames shown, %d dropped\n", shown,
              kFrames, drops);
  bench::report_goal("theora_720p_frame_drops_one_core", drops, 0);
  benchmark::Shutdown();
  return 0;
}
