// Loading pictures into a layer: the whole path (name resolution, the file layer, the decode
// thread, the layer record) against the library's own decode of the same bytes into a buffer,
// measured in the same run; and a cache hit (one copy out of the image cache) against a decode.
#include <benchmark/benchmark.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "graphics/image_loader.h"
#include "graphics/layer_record.h"
#include "platform/headless/headless_platform.h"
#include "shell/engine.h"
#include "support/fastest_runs.h"
#include "support/goal.h"
#include "support/jpeg_encode.h"
#include "support/script_game.h"
#include "support/turns.h"

namespace {

using namespace kestro;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kRepetitions = 5;

// Photo-like content: soft colour fields, a finer texture, edges and per-pixel noise, so that each
// format compresses it as it does real artwork rather than to nothing.
const Bytes& picture() {
  static const Bytes p = [] {
    Bytes v(size_t(kWidth) * kHeight * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525 + 1013904223;
        const double fx = x / double(kWidth), fy = y / double(kHeight);
        const double noise = double(int(seed >> 28) - 8);
        const double texture = 18 * std::sin(x * 0.21 + 3 * std::sin(y * 0.05)) *
                               std::cos(y * 0.17 + 2 * std::cos(x * 0.03));
        const bool inside = std::hypot(fx - 0.6, fy - 0.45) < 0.22;  // a sharp-edged shape
        auto clamp = [](double c) { return uint8_t(std::clamp(c, 0.0, 255.0)); };
        uint8_t* q = &v[(size_t(y) * kWidth + size_t(x)) * 4];
        q[0] = clamp(120 + 90 * std::sin(fx * 5 + fy * 2) + texture + noise);         // blue
        q[1] = clamp(110 + 80 * std::cos(fx * 3 - fy * 4) + 0.7 * texture + noise);   // green
        q[2] = clamp((inside ? 210 : 90) + 40 * std::sin(fy * 7) + texture + noise);  // red
        q[3] = 255;
      }
    return v;
  }();
  return p;
}

Bytes encode_jpeg() {
  return bench::encode_jpeg_bgra(picture().data(), kWidth, kHeight, 90);
}

// An opaque photograph is stored as RGB, as a paint program writes it.
Bytes encode_png() {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the fourth byte of each pixel
  for (int y = 0; y < kHeight; ++y)
    png_write_row(png, const_cast<uint8_t*>(&picture()[size_t(y) * kWidth * 4]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes encode_webp() {
  uint8_t* mem = nullptr;
  const size_t n = WebPEncodeBGRA(picture().data(), kWidth, kHeight, kWidth * 4, 85.0f, &mem);
  Bytes v(mem, mem + n);
  WebPFree(mem);
  return v;
}

struct Files {
  Bytes jpeg = encode_jpeg();
  Bytes png = encode_png();
  Bytes webp = encode_webp();
};
const Files& files() {
  static const Files f;
  return f;
}

// A started headless engine over a game folder that holds the three pictures, and a layer
// record that every load goes into.
struct LoadGame {
  std::filesystem::path dir;
  std::unique_ptr<Engine> engine;
  graphics::LayerRecord record;

  LoadGame() {
    dir = std::filesystem::temp_directory_path() /
          ("kestro-image-bench-" + std::to_string(::getpid()));
    bench::write_script_game(dir, "*SYSTEM_START\n  wait frames=1\n");
    auto write = [&](const char* name, const Bytes& b) {
      std::ofstream(dir / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    };
    write("photo.jpg", files().jpeg);
    write("photo.png", files().png);
    write("photo.webp", files().webp);
    write("cached.jpg", files().jpeg);
    EngineOptions o;
    o.game_dir = dir.string();
    platform::HeadlessOptions h;
    h.quiet_boxes = true;
    engine = std::make_unique<Engine>(std::move(o), platform::make_headless_platform(h));
    if (!engine->acquire_instance() || !engine->startup())
      throw std::runtime_error("the engine did not start");
    engine->files.EnqueuePreload("cached.jpg", 0);
    for (int i = 0; i < 5000 && engine->files.cache().pending() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FileRequest r;
    if (engine->files.LocateFile(r, "cached.jpg", false) != kSourceCacheEntry)
      throw std::runtime_error("the preload did not fill the cache");
  }
  ~LoadGame() {
    engine->shutdown();
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  bool load(const char* name) {
    return engine->images.load_image(record, name, "layer", 0) == 0 && record.width == kWidth &&
           record.height == kHeight;
  }
  void load(benchmark::State& state, const char* name) {
    if (!load(name)) state.SkipWithError("the load failed");
  }
};
LoadGame& game() {
  static LoadGame g;
  return g;
}

void BM_LoadJpeg(benchmark::State& state) {
  for (auto _ : state) game().load(state, "photo.jpg");
}
void BM_LoadPng(benchmark::State& state) {
  for (auto _ : state) game().load(state, "photo.png");
}
void BM_LoadWebp(benchmark::State& state) {
  for (auto _ : state) game().load(state, "photo.webp");
}
void BM_LoadCacheHit(benchmark::State& state) {
  for (auto _ : state) game().load(state, "cached.jpg");
}

// The baselines: each library decodes the same bytes to BGRA in a buffer that it is handed.
Bytes& out_buffer() {
  static Bytes b(size_t(kWidth) * kHeight * 4);
  return b;
}

void libjpeg_decode() {
  bench::decode_jpeg_into(files().jpeg, JCS_EXT_BGRA, out_buffer().data(), size_t(kWidth) * 4);
  benchmark::ClobberMemory();
}
void BM_LibjpegDecode(benchmark::State& state) {
  for (auto _ : state) libjpeg_decode();
}

void libpng_decode() {
  struct Reader {
    const Bytes* file;
    size_t at;
  };
  static const std::vector<png_bytep> rows = [] {
    std::vector<png_bytep> r(kHeight);
    for (int y = 0; y < kHeight; ++y) r[size_t(y)] = &out_buffer()[size_t(y) * kWidth * 4];
    return r;
  }();
  Reader reader{&files().png, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    std::memcpy(out, r->file->data() + r->at, n);
    r->at += n;
  });
  png_read_info(png, info);
  png_set_bgr(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  png_read_image(png, const_cast<png_bytepp>(rows.data()));
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  benchmark::ClobberMemory();
}
void BM_LibpngDecode(benchmark::State& state) {
  for (auto _ : state) libpng_decode();
}

void libwebp_decode() {
  const Bytes& file = files().webp;
  benchmark::DoNotOptimize(WebPDecodeBGRAInto(file.data(), file.size(), out_buffer().data(),
                                              out_buffer().size(), kWidth * 4));
  benchmark::ClobberMemory();
}
void BM_LibwebpDecode(benchmark::State& state) {
  for (auto _ : state) libwebp_decode();
}

// The loads run on the decode thread, so every case counts the processor time of the whole
// process (all its threads); the goals use it, because on a shared machine the wall clock mostly
// measures the other programs. The wall clock is shown beside it.
void register_all() {
  for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>>{
           {"BM_LoadJpeg", BM_LoadJpeg},
           {"BM_LibjpegDecode", BM_LibjpegDecode},
           {"BM_LoadPng", BM_LoadPng},
           {"BM_LibpngDecode", BM_LibpngDecode},
           {"BM_LoadWebp", BM_LoadWebp},
           {"BM_LibwebpDecode", BM_LibwebpDecode},
           {"BM_LoadCacheHit", BM_LoadCacheHit},
       })
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(false);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  register_all();
  std::printf("files: JPEG %zu bytes, PNG %zu bytes, WebP %zu bytes (%dx%d)\n", files().jpeg.size(),
              files().png.size(), files().webp.size(), kWidth, kHeight);
  kestro::bench::FastestRuns collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  auto ratio = [&](const char* ours, const char* base) -> double {
    auto a = collector.fastest.find(ours), b = collector.fastest.find(base);
    if (a == collector.fastest.end() || b == collector.fastest.end() || b->second <= 0) return -1;
    return a->second / b->second;
  };
  // The whole load may cost at most 10% over the library's decode into a buffer. The goals'
  // ratios come from the two in turns (the table above shows the usual repetitions).
  for (auto [goal, file, base] :
       {std::tuple{"image_load_jpeg_vs_libjpeg", "photo.jpg", &libjpeg_decode},
        std::tuple{"image_load_png_vs_libpng", "photo.png", &libpng_decode},
        std::tuple{"image_load_webp_vs_libwebp", "photo.webp", &libwebp_decode}}) {
    bool loaded = true;
    const auto t =
        bench::time_in_turns([&, file = file] { loaded = game().load(file) && loaded; }, base, 15);
    std::printf("%s in turns (15 each): load %.2f ms, library %.2f ms\n", file, t.ours * 1e3,
                t.base * 1e3);
    if (loaded) bench::report_goal(goal, t.ratio(), 1.10);
  }
  // A cache hit is one copy into the layer: it must cost a small part of the fastest decode.
  const double hit = ratio("BM_LoadCacheHit", "BM_LoadJpeg");
  if (hit >= 0) bench::report_goal("image_cache_hit_vs_jpeg_load", hit, 0.25);
  benchmark::Shutdown();
  return 0;
}
