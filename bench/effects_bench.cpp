// The image effects against plain or library baselines in one run: bilinear and Lanczos resizing
// 1280x720 -> 1920x1080 against pixman's bilinear and separable-convolution filters, the box
// blur against a straightforward separable box blur, rotation by 30 degrees against pixman's
// transformed nearest fetch, and the PNG, JPEG and WebP writers' encoders against the libraries'
// own encodes of the same pixels. Ends with GOAL lines (fastest of three runs, processor time),
// then a GAIN line per effect: the plain per-pixel code against the kernels on one thread and on
// two pixel-work threads (wall time).
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "codecs/image_writers.h"
#include "graphics/pixel_filters.h"
#include "graphics/pixel_workers.h"
#include "graphics/resize.h"
#include "graphics/rotate.h"
#include "support/goal.h"
#include "support/jpeg_encode.h"

namespace {

using kestro::graphics::PixelBuffer;

// Both axes grow by the same factor, 1920 / 1280 = 1080 / 720 = 1.5, so one ratio describes the
// whole resize.
constexpr int kW = 1280, kH = 720, kNewW = 1920, kNewH = 1080;
constexpr int kBlurRadius = 8;

// A picture with detail and varying alpha, so no path can skip pixels.
const PixelBuffer& picture() {
  // The lambda runs on the first call only and later calls return the same buffer. The benchmarks
  // share these pixels, so nothing may write to them.
  static const PixelBuffer p = [] {
    PixelBuffer b;
    b.allocate(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint8_t* q = b.row(y) + x * 4;
        // The casts keep the low eight bits, so the ramps wrap: x = 40, y = 0 gives 280, stored as
        // 24.
        q[0] = uint8_t(x * 7 + y);
        q[1] = uint8_t(x ^ y);
        q[2] = uint8_t(y * 3);
        // The mask limits the added part to 0..127, so alpha stays within 128..255; x + y = 130
        // gives 2 and an alpha of 130.
        q[3] = uint8_t(128 + ((x + y) & 127));
      }
    return b;
  }();
  return p;
}

pixman_image_t* pixman_of(const PixelBuffer& b) {
  // Pixman uses the caller's pixels in place and does not take ownership, so the buffer must
  // outlive the image. The const_cast is there because the same helper wraps sources, which are
  // only read, and destinations, which pixman writes through this pointer.
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, b.width(), b.height(),
                                  reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(b.data())),
                                  int(b.pitch()));
}

// How an effect runs: the plain per-pixel code, the best kernel level on one thread, or that
// level in row bands on two pixel-work threads (timed by the wall clock).
enum Mode { kPlain, kKernels, kThreads };

kestro::graphics::PixelWorkers* workers() {
  // Created on the first call and kept until the process ends, so the threaded benchmarks share
  // one pool and do not start threads in every iteration.
  static kestro::graphics::PixelWorkers* w = [] {
    auto* pool = new kestro::graphics::PixelWorkers;
    pool->start(2);
    return pool;
  }();
  return w;
}

const kestro::graphics::RowKernels* kernels_of(Mode mode) {
  // kKernels and kThreads get the same kernel level, so the two modes differ only in the worker
  // pool passed beside it.
  return mode == kPlain ? nullptr
                        : &kestro::graphics::row_kernels(kestro::graphics::detect_kernel_level());
}

void BM_Resize(benchmark::State& state, int method, Mode mode) {
  PixelBuffer out;
  out.allocate(kNewW, kNewH);
  // Coordinates and sizes go in multiplied by 100: the last column 1279 becomes 127900 and the new
  // width 1920 becomes 192000. Building the input before the loop keeps kernel detection and the
  // start of the pool out of the timing.
  const kestro::graphics::ResizeInput in{
      picture(),        {0, 0, (kW - 1) * 100, (kH - 1) * 100}, kNewW * 100, kNewH * 100, true,
      kernels_of(mode), mode == kThreads ? workers() : nullptr};
  for (auto _ : state) {
    kestro::graphics::resize_image(method, in, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Filter(benchmark::State& state, kestro::graphics::Filter filter, int64_t p, Mode mode) {
  PixelBuffer out;
  out.allocate(kW, kH);
  for (auto _ : state) {
    // The rectangle is in whole pixels here, not times 100 as in BM_Resize, and ends at the last
    // column and row, 1279 and 719. The meaning of p depends on the filter; the blurs get
    // kBlurRadius.
    kestro::graphics::apply_filter(filter,
                                   {picture(),
                                    {0, 0, kW - 1, kH - 1},
                                    p,
                                    0,
                                    true,
                                    nullptr,
                                    kernels_of(mode),
                                    mode == kThreads ? workers() : nullptr},
                                   out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_PixmanScale(benchmark::State& state, bool lanczos) {
  PixelBuffer out;
  out.allocate(kNewW, kNewH);
  pixman_image_t* src = pixman_of(picture());
  pixman_image_t* dst = pixman_of(out);
  pixman_transform_t t;
  // A pixman transform maps destination positions back to source positions, so enlarging by 1.5
  // needs the inverse scale, 1280 / 1920 = 0.667.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kW) / kNewW),
                              pixman_double_to_fixed(double(kH) / kNewH));
  pixman_image_set_transform(src, &t);
  if (lanczos) {
    int n = 0;
    // The call allocates the filter table and stores its length in n, which
    // pixman_image_set_filter needs. The final two arguments are subsample bits: one bit gives two
    // filter phases per axis.
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(double(kW) / kNewW), pixman_double_to_fixed(double(kH) / kNewH),
        PIXMAN_KERNEL_LANCZOS2, PIXMAN_KERNEL_LANCZOS2, PIXMAN_KERNEL_IMPULSE,
        PIXMAN_KERNEL_IMPULSE, 1, 1);
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    // Pixman has copied the table into the image by now, so it can be released before the loop
    // runs.
    free(params);
  } else {
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  }
  for (auto _ : state) {
    // PIXMAN_OP_SRC with no mask replaces the destination pixels, so no iteration blends with the
    // result of the one before.
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kNewW, kNewH);
    benchmark::DoNotOptimize(out.data());
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

// The straightforward separable box blur: every tap summed for every pixel, edges clamped.
void plain_box_blur(const uint8_t* src, uint8_t* tmp, uint8_t* dst, int w, int h, int r) {
  // The horizontal pass must fill all of tmp first, because the vertical pass reads rows below the
  // current one. Two passes cost 17 + 17 taps per channel at radius 8 where a square window would
  // cost 289. Rows are addressed as w * 4 bytes apart in all three buffers.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        // Clamping repeats the edge pixel, so the divisor stays 2 * r + 1 everywhere: at x = 0
        // with r = 8, the nine taps from k = -8 to 0 all read column 0.
        for (int k = -r; k <= r; ++k)
          sum += src[(size_t(y) * w + size_t(std::clamp(x + k, 0, w - 1))) * 4 + c];
        tmp[(size_t(y) * w + x) * 4 + c] = uint8_t(sum / (2 * r + 1));
      }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int k = -r; k <= r; ++k)
          sum += tmp[(size_t(std::clamp(y + k, 0, h - 1)) * w + x) * 4 + c];
        // Integer division truncates here as it does in the first pass, so each pass can lower a
        // value by just under one step.
        dst[(size_t(y) * w + x) * 4 + c] = uint8_t(sum / (2 * r + 1));
      }
}

void BM_PlainBlur(benchmark::State& state) {
  // Both buffers are allocated outside the timed loop. dst takes its size from tmp, so tmp has to
  // be declared first.
  std::vector<uint8_t> tmp(size_t(kW) * kH * 4), dst(tmp.size());
  for (auto _ : state) {
    plain_box_blur(picture().data(), tmp.data(), dst.data(), kW, kH, kBlurRadius);
    benchmark::DoNotOptimize(dst.data());
  }
}

void BM_Rotate(benchmark::State& state) {
  PixelBuffer out;
  out.allocate(kW, kH);
  for (auto _ : state) {
    kestro::graphics::rotate_image(picture(), 30, kestro::graphics::RotateVariant::cleared, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_PixmanRotate(benchmark::State& state) {
  PixelBuffer out;
  out.allocate(kW, kH);
  pixman_image_t* src = pixman_of(picture());
  pixman_image_t* dst = pixman_of(out);
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  // Each call adds its step after the ones already in the matrix: move the centre to the origin,
  // turn, move back. The centre (640, 360) therefore maps to itself; without the moves the picture
  // would turn about its top left corner.
  pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(-kW / 2),
                             pixman_int_to_fixed(-kH / 2));
  pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(M_PI / 6)),
                          pixman_double_to_fixed(std::sin(M_PI / 6)));
  pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(kW / 2), pixman_int_to_fixed(kH / 2));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::DoNotOptimize(out.data());
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

kestro::SavedPicture saved() {
  return {picture().data(), kW, kH, picture().pitch(), true};
}

void BM_Encode(benchmark::State& state, int format) {
  for (auto _ : state) {
    // The numbers follow the order of formats[] in main: 0 is PNG, 1 is JPEG, anything else WebP.
    // BM_LibraryEncode uses the same numbering and the same quality of 90 for the two lossy
    // formats.
    std::vector<uint8_t> out = format == 0   ? kestro::encode_png(saved(), 6)
                               : format == 1 ? kestro::encode_jpeg(saved(), 90)
                                             : kestro::encode_webp(saved(), 90);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_LibraryEncode(benchmark::State& state, int format) {
  for (auto _ : state) {
    if (format == 0) {
      // libpng's simplified writer at the same zlib level, straight from BGRA.
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      image.width = kW;
      image.height = kH;
      image.format = PNG_FORMAT_BGRA;
      png_alloc_size_t size = 0;
      // With no output buffer libpng only reports the needed byte count in size; the second call
      // then writes into a vector of that length. A row stride of 0 means tightly packed rows.
      png_image_write_to_memory(&image, nullptr, &size, 0, picture().data(), 0, nullptr);
      std::vector<uint8_t> out(size);
      png_image_write_to_memory(&image, out.data(), &size, 0, picture().data(), 0, nullptr);
      benchmark::DoNotOptimize(out.data());
    } else if (format == 1) {
      std::vector<uint8_t> out = kestro::bench::encode_jpeg_bgra(picture().data(), kW, kH, 90);
      benchmark::DoNotOptimize(out.data());
    } else {
      // WebPEncodeBGRA allocates the output itself and stores its address here, so it has to be
      // released with WebPFree.
      uint8_t* out = nullptr;
      WebPEncodeBGRA(picture().data(), kW, kH, int(picture().pitch()), 90, &out);
      benchmark::DoNotOptimize(out);
      WebPFree(out);
    }
  }
}

constexpr int kRepetitions = 3;

class Recorder : public benchmark::ConsoleReporter {
 public:
  // Fastest time per benchmark name. The values are in milliseconds, because main sets that unit
  // on each benchmark and the adjusted times follow it.
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Aggregate rows hold means and deviations across the repetitions. A small standard
      // deviation would otherwise be kept as the fastest time.
      if (r.error_occurred || r.run_type == Run::RT_Aggregate) continue;
      std::string n = r.benchmark_name();
      // The library appends the repetition count and, for wall-clock runs, a further suffix.
      // Cutting here turns "box_blur/repeats:3" into "box_blur", the key main looks up, and must
      // come before the "_threads" test below, which checks the end of the name.
      const size_t at = n.find("/repeats:");
      if (at != std::string::npos) n.erase(at);
      auto it = ns.find(n);
      // The runs on the pixel-work threads count by the wall clock, the others by processor time.
      const double t = n.ends_with("_threads") ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
      if (it == ns.end() || t < it->second) ns[n] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Help is handled before benchmark::Initialize, which would otherwise print the library's own
  // help and exit.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::printf(
          "usage: effects_bench [benchmark options]\n"
          "Resizing, blur, rotation and image saving against pixman, a plain blur and the\n"
          "codec libraries; ends with GOAL lines.\n");
      benchmark::PrintDefaultHelp();
      return 0;
    }
  const char* formats[] = {"png", "jpeg", "webp"};
  using kestro::graphics::Filter;
  // The pointers are collected so that repetitions and time unit can be set in one place below;
  // the library owns the benchmarks.
  std::vector<benchmark::internal::Benchmark*> all = {
      benchmark::RegisterBenchmark("resize_bilinear", BM_Resize, 21, kKernels),
      benchmark::RegisterBenchmark("pixman_bilinear", BM_PixmanScale, false),
      benchmark::RegisterBenchmark("resize_lanczos", BM_Resize, 51, kKernels),
      benchmark::RegisterBenchmark("pixman_lanczos", BM_PixmanScale, true),
      benchmark::RegisterBenchmark("box_blur", BM_Filter, Filter::box_blur, kBlurRadius, kKernels),
      benchmark::RegisterBenchmark("plain_box_blur", BM_PlainBlur),
      benchmark::RegisterBenchmark("rotate_30", BM_Rotate),
      benchmark::RegisterBenchmark("pixman_rotate_30", BM_PixmanRotate)};
  // Each effect through the plain code, the kernels and the kernels on the threads.
  const struct {
    const char* name;
    int method;  // a resize method, or 0 for the filter
    // Read only when method is 0. The resize rows carry saturation and a p of 0 just to fill the
    // fields.
    Filter filter;
    int64_t p;
  } effects[] = {
      {"nearest", 10, Filter::saturation, 0},
      {"bilinear", 21, Filter::saturation, 0},
      {"bicubic", 31, Filter::saturation, 0},
      {"supersampled", 41, Filter::saturation, 0},
      {"lanczos", 51, Filter::saturation, 0},
      {"saturation", 0, Filter::saturation, 200},
      {"tone", 0, Filter::tone, 0x40c080},
      {"sepia", 0, Filter::sepia, 0},
      {"brightness", 0, Filter::brightness, 160},
      {"threshold", 0, Filter::threshold, 100},
      {"negative", 0, Filter::negative, 1},
      {"weighted_blur", 0, Filter::weighted_blur, kBlurRadius},
      {"box_blur", 0, Filter::box_blur, kBlurRadius},
      {"alpha_glow", 0, Filter::alpha_glow, kBlurRadius},
  };
  // Indexed by Mode, so the order must match the enum. Recorder also relies on the "_threads"
  // ending to choose the wall clock.
  const char* mode_names[] = {"_plain", "_kernels", "_threads"};
  for (const auto& e : effects)
    for (Mode mode : {kPlain, kKernels, kThreads}) {
      const std::string name = std::string("effect_") + e.name + mode_names[mode];
      all.push_back(
          e.method ? benchmark::RegisterBenchmark(name.c_str(), BM_Resize, e.method, mode)
                   : benchmark::RegisterBenchmark(name.c_str(), BM_Filter, e.filter, e.p, mode));
      // Processor time is by default that of the benchmark's own thread and would miss the work
      // done in the pool.
      if (mode == kThreads) all.back()->UseRealTime();
    }
  for (int f = 0; f < 3; ++f) {
    all.push_back(
        benchmark::RegisterBenchmark((std::string("save_") + formats[f]).c_str(), BM_Encode, f));
    all.push_back(benchmark::RegisterBenchmark((std::string("library_") + formats[f]).c_str(),
                                               BM_LibraryEncode, f));
  }
  for (auto* b : all) b->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  benchmark::Shutdown();
  // Gives 0 for a benchmark that was filtered out on the command line or failed. Checking count
  // first keeps the lookup from inserting empty entries.
  auto t = [&](const std::string& n) { return rec.ns.count(n) ? rec.ns[n] : 0.0; };
  using kestro::bench::report_goal;
  auto goal = [&](const std::string& name, const std::string& ours, const std::string& base,
                  double bound) {
    // A missing time on either side drops the goal, which also avoids dividing by zero. The ratio
    // is ours over the baseline, so 2 ms against 8 ms reports 0.25.
    if (t(ours) > 0 && t(base) > 0) report_goal(name, t(ours) / t(base), bound);
  };
  goal("resize_bilinear_vs_pixman_bilinear", "resize_bilinear", "pixman_bilinear", 1.0);
  goal("resize_lanczos_vs_pixman_separable", "resize_lanczos", "pixman_lanczos", 1.0);
  goal("box_blur_vs_plain_separable", "box_blur", "plain_box_blur", 0.25);
  goal("rotate_30_vs_pixman_nearest", "rotate_30", "pixman_rotate_30", 1.0);
  for (const char* f : formats)
    goal(std::string("save_") + f + "_vs_library", std::string("save_") + f,
         std::string("library_") + f, 1.1);
  // What the kernels and the threads gain over the plain per-pixel code (no goal).
  for (const auto& e : effects) {
    const std::string base = std::string("effect_") + e.name;
    // Gains are the plain time over the faster variant's time, the reverse of the goal ratios: 12
    // ms plain and 3 ms with kernels prints 4.00x. All three modes must have run.
    if (t(base + "_plain") > 0 && t(base + "_kernels") > 0 && t(base + "_threads") > 0)
      std::printf("GAIN %s kernels=%.2fx threads=%.2fx (plain %.2f ms)\n", e.name,
                  t(base + "_plain") / t(base + "_kernels"),
                  t(base + "_plain") / t(base + "_threads"), t(base + "_plain"));
  }
  return 0;
}
