// Image decoding: each goal compares a decode with the library's bare decode of the same data,
// measured in the same run.
#include <benchmark/benchmark.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "codecs/image_decoder.h"
#include "codecs/kcg_format.h"
#include "codecs/part_workers.h"
#include "support/goal.h"
#include "support/jpeg_encode.h"
#include "tools/sdk/kcg_writer.h"

namespace {

using namespace kestro;

constexpr int kWidth = 2048, kHeight = 1536;

// A photo-like picture: smooth gradients with a little noise, so that it compresses as real
// artwork does rather than to nothing.
const std::vector<uint8_t>& picture() {
  static const std::vector<uint8_t> p = [] {
    std::vector<uint8_t> v(size_t(kWidth) * kHeight * 4);
    uint32_t seed = 7;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1103515245 + 12345;
        uint8_t* q = &v[(size_t(y) * kWidth + size_t(x)) * 4];
        const int noise = int(seed >> 29);
        q[0] = uint8_t(x / 8 + noise);
        q[1] = uint8_t(y / 6 + noise);
        q[2] = uint8_t((x + y) / 14);
        q[3] = (x / 64 + y / 64) % 5 == 0 ? 0 : 255;
      }
    return v;
  }();
  return p;
}

std::vector<uint8_t> kcg_file(int32_t method) {
  sdk::KcgOptions o;
  o.method = method;
  o.zlib_level = 6;
  std::vector<uint8_t> out;
  std::string error;
  sdk::write_kcg(picture().data(), kWidth, kHeight, o, &out, &error);
  return out;
}

const std::vector<uint8_t>& jpeg_file() {
  static const std::vector<uint8_t> file = [] {
    return bench::encode_jpeg_bgra(picture().data(), kWidth, kHeight, 90);
  }();
  return file;
}

struct Decoder {
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  ThreadPartWorkers workers{2};
  DecodeContext context;
  DecodedImage image;
  Decoder() { context.errors = &errors; }
};

void BM_KcgZlibTwoWorkers(benchmark::State& state) {
  const auto file = kcg_file(kcg::kZlib);
  Decoder d;
  d.context.workers = &d.workers;
  for (auto _ : state)
    benchmark::DoNotOptimize(decode_image(file, kKindKcg, "b", d.image, d.context));
}
BENCHMARK(BM_KcgZlibTwoWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: zlib's one-call uncompress of the whole picture on one thread.
void BM_ZlibWholePicture(benchmark::State& state) {
  std::vector<uint8_t> packed(compressBound(uLong(picture().size())));
  uLongf n = uLongf(packed.size());
  compress2(packed.data(), &n, picture().data(), uLong(picture().size()), 6);
  std::vector<uint8_t> out(picture().size());
  for (auto _ : state) {
    uLongf m = uLongf(out.size());
    benchmark::DoNotOptimize(uncompress(out.data(), &m, packed.data(), n));
  }
}
BENCHMARK(BM_ZlibWholePicture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KcgRaw(benchmark::State& state) {
  const auto file = kcg_file(kcg::kRaw);
  Decoder d;
  d.context.workers = &d.workers;
  for (auto _ : state)
    benchmark::DoNotOptimize(decode_image(file, kKindKcg, "b", d.image, d.context));
}
BENCHMARK(BM_KcgRaw)->Unit(benchmark::kMillisecond);

// Baseline: one copy of the pixels.
void BM_CopyPicture(benchmark::State& state) {
  std::vector<uint8_t> out(picture().size());
  for (auto _ : state) {
    std::memcpy(out.data(), picture().data(), out.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyPicture)->Unit(benchmark::kMillisecond);

void BM_JpegDecode(benchmark::State& state) {
  Decoder d;
  for (auto _ : state)
    benchmark::DoNotOptimize(decode_image(jpeg_file(), kKindJpeg, "b", d.image, d.context));
}
BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond);

// Baseline: libjpeg's own decode to packed RGB rows, with no conversion to the engine's pixels.
void BM_LibjpegToRgb(benchmark::State& state) {
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  for (auto _ : state) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg_file().data(), jpeg_file().size());
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = &rgb[size_t(d.output_scanline) * kWidth * 3];
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LibjpegToRgb)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real time per iteration, to print the goals after the run.
class Collector : public benchmark::ConsoleReporter {
 public:
  // Real time where the work spreads over threads, else processor time, which the other
  // programs on a shared machine disturb less.
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      times[r.benchmark_name()] =
          !r.run_name.time_type.empty() ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  auto ratio = [&](const char* ours, const char* base) -> double {
    auto a = collector.times.find(ours), b = collector.times.find(base);
    if (a == collector.times.end() || b == collector.times.end() || b->second <= 0) return -1;
    return a->second / b->second;
  };
  // Two workers inflate the two halves at once: the whole decode, with its allocation and the
  // transparent-pixel pass, must beat one thread inflating the whole picture.
  const double kcg = ratio("BM_KcgZlibTwoWorkers/real_time", "BM_ZlibWholePicture/real_time");
  if (kcg >= 0) kestro::bench::report_goal("kcg_zlib_two_workers_vs_zlib", kcg, 0.8);
  // The raw method is one copy; the zero-filled buffer and the transparent-pixel pass add two
  // more passes over the picture, and the hand-over to the workers a little.
  const double raw = ratio("BM_KcgRaw", "BM_CopyPicture");
  if (raw >= 0) kestro::bench::report_goal("kcg_raw_vs_memcpy", raw, 5.0);
  // Rows go straight into the picture as BGRA; beyond libjpeg's plain RGB decode only the
  // zero-filled buffer and the transparent-pixel pass are added.
  const double jpeg = ratio("BM_JpegDecode", "BM_LibjpegToRgb");
  if (jpeg >= 0) kestro::bench::report_goal("jpeg_decode_vs_libjpeg_rgb", jpeg, 1.3);
  benchmark::Shutdown();
  return 0;
}
