// The presentation scalers against SDL's own scaled blit, and an unscaled present against a
// memcpy, in one run.
//   scaler_bench [benchmark options]
// Every benchmark runs three times and the fastest (wall time) counts; the GOAL lines follow.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/pixel_workers.h"
#include "presentation/scalers.h"
#include "support/goal.h"

namespace {

using kestro::BilinearScaler;
using kestro::PixelView;

struct Size {
  int w, h;
};
constexpr Size kSource{1280, 720};
// Scale factors of 1.5 and 2 on both axes: 1920/1280 and 1080/720 are 1.5, 2560/1280 and 1440/720
// are 2.
constexpr Size kTargets[] = {{1920, 1080}, {2560, 1440}};

// Owns its pixels. view() and surface_of() hand out pointers into px without copying, so a Picture
// must outlive them and px must not be resized while one is in use.
struct Picture {
  std::vector<uint32_t> px;
  int w, h;
  // The vector zero-fills, so a destination's memory has already been written once before a timed
  // loop starts.
  explicit Picture(Size s) : px(size_t(s.w) * s.h), w(s.w), h(s.h) {}
  // Rows are packed with no padding, so the stride is w * 4 bytes: 5120 for a width of 1280.
  PixelView view() { return {reinterpret_cast<uint8_t*>(px.data()), w, h, w * 4}; }
};

// Built on the first call and then shared, so the scalers, the blit and the copy read the same
// pixels. The fixed seed repeats the same noise from run to run.
Picture& source() {
  static Picture p = [] {
    Picture s(kSource);
    std::mt19937 rng(5);
    // Forces the top byte, alpha in ARGB8888, to 255: 0x00123456 becomes 0xFF123456.
    for (auto& v : s.px) v = uint32_t(rng()) | 0xFF000000u;
    return s;
  }();
  return p;
}

std::string size_name(Size s) {
  return std::to_string(s.w) + "x" + std::to_string(s.h);
}

void set_pixels(benchmark::State& state, Size s) {
  // The library multiplies this per-iteration figure by the iterations and divides by the time. A
  // 1920x1080 target counts 2.0736 megapixels, so 2 ms per iteration shows as about 1037 MP/s.
  state.counters["MP/s"] =
      benchmark::Counter(double(s.w) * s.h * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// One worker takes the plain scale() path, more go through the pool. The pool starts before the
// loop, which keeps thread creation out of the measured time.
void BM_Bilinear(benchmark::State& state, Size to, int workers) {
  Picture dst(to);
  BilinearScaler scaler;
  kestro::graphics::PixelWorkers pool;
  pool.start(workers);
  for (auto _ : state) {
    if (workers == 1)
      scaler.scale(source().view(), dst.view());
    else
      kestro::scale_bilinear_threaded(scaler, pool, source().view(), dst.view());
    // Makes the compiler assume the memory is read here, so it can't drop writes to a destination
    // that nothing else looks at.
    benchmark::ClobberMemory();
  }
  set_pixels(state, to);
}

void BM_Nearest(benchmark::State& state, Size to) {
  Picture dst(to);
  for (auto _ : state) {
    kestro::scale_nearest(source().view(), dst.view(), 0, to.h);
    benchmark::ClobberMemory();
  }
  set_pixels(state, to);
}

SDL_Surface* surface_of(Picture& p) {
  // SDL borrows the pixels: SDL_FreeSurface releases the surface but not p.px, and the Picture has
  // to stay alive until then.
  return SDL_CreateRGBSurfaceWithFormatFrom(p.px.data(), p.w, p.h, 32, p.w * 4,
                                            SDL_PIXELFORMAT_ARGB8888);
}

// SDL's scaled blit of the same picture (nearest neighbour, no blending).
void BM_SdlBlitScaled(benchmark::State& state, Size to) {
  Picture dst(to);
  SDL_Surface* s = surface_of(source());
  SDL_Surface* d = surface_of(dst);
  // SDL gives a surface with an alpha channel blending by default. Without this line the blit
  // would do blend arithmetic and no longer be a plain scaled copy.
  SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
  // SDL_BlitScaled writes the clipped rectangle back into r. This one fits the target exactly, so
  // it stays the same from one iteration to the next.
  SDL_Rect r{0, 0, to.w, to.h};
  for (auto _ : state) {
    SDL_BlitScaled(s, nullptr, d, &r);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(s);
  SDL_FreeSurface(d);
  set_pixels(state, to);
}

// What a present of an unscaled canvas costs: the streaming texture update and its copy to the
// window, here through SDL's software renderer onto a window-sized surface.
void BM_PresentUnscaled(benchmark::State& state) {
  Picture window(kSource);
  SDL_Surface* target = surface_of(window);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
  // A failed renderer leaves the texture null too, so the one check below covers both failures.
  SDL_Texture* texture = renderer
                             ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                 SDL_TEXTUREACCESS_STREAMING, kSource.w, kSource.h)
                             : nullptr;
  if (!texture) {
    // The run is marked as an error, which Recorder skips. main then finds no time for it and
    // prints no present goal.
    state.SkipWithError("no software renderer");
  } else {
    for (auto _ : state) {
      SDL_UpdateTexture(texture, nullptr, source().px.data(), kSource.w * 4);
      SDL_RenderCopy(renderer, texture, nullptr, nullptr);
      SDL_RenderPresent(renderer);
      benchmark::ClobberMemory();
    }
  }
  // Texture first, then its renderer, then the surface the renderer draws on: destroying a
  // renderer also frees its textures, and the surface must outlast the renderer.
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(target);
  set_pixels(state, kSource);
}

void BM_Memcpy(benchmark::State& state) {
  Picture dst(kSource);
  for (auto _ : state) {
    // 1280 * 720 * 4 = 3,686,400 bytes per iteration, the same amount of pixel data that the
    // present uploads.
    std::memcpy(dst.px.data(), source().px.data(), dst.px.size() * 4);
    benchmark::ClobberMemory();
  }
  set_pixels(state, kSource);
}

constexpr int kRepetitions = 3;
// Seconds that a repetition runs for at least.
constexpr double kMinTime = 0.3;

// Keeps the fastest wall time of each benchmark for the goals in main, and cuts the console output
// down to the "min" rows.
class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> wall;
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Aggregate) {
        // The text must match the statistic's name given in main. Other aggregates, such as mean
        // and median, are neither shown nor stored.
        if (r.aggregate_name == "min") shown.push_back(r);
        continue;
      }
      // The name without the settings parts (min_time:, repeats:, real_time) that it carries.
      std::string n, part;
      // Splits at the slashes and joins what is left, so "memcpy/1280x720/repeats:3/real_time" is
      // stored as "memcpy/1280x720", the name main looks up.
      std::istringstream parts(r.benchmark_name());
      while (std::getline(parts, part, '/'))
        if (part.rfind("min_time:", 0) != 0 && part.rfind("repeats:", 0) != 0 &&
            part != "real_time")
          n += (n.empty() ? "" : "/") + part;
      auto it = wall.find(n);
      const double v = r.GetAdjustedRealTime();
      // Repetitions of 5.1, 4.8 and 5.0 leave 4.8.
      if (it == wall.end() || v < it->second) wall[n] = v;
    }
    // A batch with no "min" row prints nothing.
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }
};

// Passed to ComputeStatistics, which calls it with the repetitions' values. It needs at least one,
// since it dereferences the result.
double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::printf(
          "usage: scaler_bench [benchmark options]\n"
          "The sharpened bilinear scaler 1280x720 -> 1920x1080 and -> 2560x1440, on one thread\n"
          "and on the pixel-work threads, against SDL_BlitScaled of the same picture; an\n"
          "unscaled present of a 1280x720 canvas against a memcpy. Ends with GOAL lines.\n");
      benchmark::PrintDefaultHelp();
      return 0;
    }
  // Needed before registration, because the count is bound into the threaded benchmarks as an
  // argument.
  const int workers = kestro::graphics::PixelWorkers::worker_count(SDL_GetCPUCount());
  std::vector<benchmark::internal::Benchmark*> registered;
  for (Size to : kTargets) {
    const std::string sz = size_name(to);
    registered.push_back(
        benchmark::RegisterBenchmark(("bilinear/single/" + sz).c_str(), BM_Bilinear, to, 1));
    registered.push_back(benchmark::RegisterBenchmark(("bilinear/threaded/" + sz).c_str(),
                                                      BM_Bilinear, to, workers));
    registered.push_back(
        benchmark::RegisterBenchmark(("nearest/single/" + sz).c_str(), BM_Nearest, to));
    registered.push_back(
        benchmark::RegisterBenchmark(("sdl_blit_scaled/" + sz).c_str(), BM_SdlBlitScaled, to));
  }
  registered.push_back(
      benchmark::RegisterBenchmark("present_unscaled/1280x720", BM_PresentUnscaled));
  registered.push_back(benchmark::RegisterBenchmark("memcpy/1280x720", BM_Memcpy));
  // Wall time is needed for the threaded runs: processor time of the calling thread would miss the
  // work done in the pool.
  for (benchmark::internal::Benchmark* b : registered)
    b->UseRealTime()
        ->MinTime(kMinTime)
        ->Repetitions(kRepetitions)
        ->ComputeStatistics("min", fastest);
  benchmark::Initialize(&argc, argv);
  std::printf("pixel-work threads: %d\n", workers);
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  benchmark::Shutdown();

  // Gives 0 for a benchmark that was filtered out on the command line or failed. The tests for > 0
  // below then skip its goal and keep zero out of the divisors.
  auto t = [&](const std::string& name) {
    auto it = rec.wall.find(name);
    return it == rec.wall.end() ? 0.0 : it->second;
  };
  using kestro::bench::report_goal;
  for (Size to : kTargets) {
    const std::string sz = size_name(to);
    const double single = t("bilinear/single/" + sz), threaded = t("bilinear/threaded/" + sz);
    const double blit = t("sdl_blit_scaled/" + sz);
    if (blit > 0 && single > 0)
      report_goal("bilinear_single_" + sz + "_vs_sdl_blit_scaled", single / blit, 2.5);
    if (blit > 0 && threaded > 0)
      report_goal("bilinear_threaded_" + sz + "_vs_sdl_blit_scaled", threaded / blit, 2.5);
    // With a single worker the "threaded" benchmark takes the same path as the single one, so
    // comparing them would say nothing.
    if (single > 0 && threaded > 0 && workers > 1)
      report_goal("bilinear_threaded_" + sz + "_vs_single", threaded / single, 0.8);
  }
  const double present = t("present_unscaled/1280x720"), copy = t("memcpy/1280x720");
  if (present > 0 && copy > 0) report_goal("present_unscaled_vs_memcpy", present / copy, 4.0);
  return 0;
}
