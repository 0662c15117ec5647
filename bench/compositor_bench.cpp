// Row kernels and the compositor against the frame's memcpy and pixman's OVER, in one run.
//   compositor_bench [--kernels=scalar|sse2|avx2|avx512] [--benchmark_filter=...]
// prints the table, then the GOAL lines (ratios from processor time; the run with workers from
// wall time against the memcpy's wall time).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/pixel_buffer.h"
#include "graphics/blend_tables.h"
#include "graphics/font_list.h"
#include "graphics/layer_tree.h"
#include "graphics/row_kernels.h"
#include "graphics/text_renderer.h"
#include "presentation/menu_view.h"
#include "presentation/windows.h"
#include "support/goal.h"

namespace {

using namespace kestro::graphics;

KernelLevel g_level = KernelLevel::scalar;  // set once in main, before any run

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{1280, 720}, {1920, 1080}};
const char* const kKinds[] = {"plain", "alpha", "plain_mask", "alpha_mask"};

// A sprite-like source: a third transparent, a third opaque, a third with varying alpha (the
// same image for our kernels and for pixman). The images are the engine's pixel buffers, with
// their alignment.
struct Image {
  PixelBuffer buffer;
  explicit Image(Size s) { buffer.allocate(s.w, s.h); }
  uint8_t* data() { return buffer.data(); }
  size_t size() const { return buffer.pitch() * size_t(buffer.height()); }
  uint8_t& operator[](size_t i) { return buffer.data()[i]; }
};
struct Images {
  Image src, dst, mask;
  explicit Images(Size s) : src(s), dst(s), mask(s) {
    std::mt19937 rng(3);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(rng()), dst[i] = uint8_t(rng());
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        uint8_t* p = &src[(size_t(y) * s.w + x) * 4];
        const int band = x * 3 / s.w;
        p[3] = band == 0 ? 0 : band == 1 ? 255 : uint8_t(rng());
        uint8_t* m = &mask[(size_t(y) * s.w + x) * 4];
        m[0] = m[1] = m[2] = uint8_t(x * 255 / s.w);
      }
  }
};

Images& images(Size s) {
  static std::map<int, Images> cache;
  auto it = cache.find(s.w);
  if (it == cache.end()) it = cache.emplace(s.w, Images(s)).first;
  return it->second;
}

void set_pixels(benchmark::State& state, Size s) {
  state.SetItemsProcessed(int64_t(state.iterations()) * s.w * s.h);
  state.counters["MP/s"] =
      benchmark::Counter(double(s.w) * s.h * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Memcpy(benchmark::State& state, Size s) {
  Images& im = images(s);
  for (auto _ : state) {
    std::memcpy(im.dst.data(), im.src.data(), im.src.size());
    benchmark::ClobberMemory();
  }
  set_pixels(state, s);
}

void BM_PixmanOver(benchmark::State& state, Size s) {
  Images& im = images(s);
  pixman_image_t* src = pixman_image_create_bits(
      PIXMAN_a8r8g8b8, s.w, s.h, reinterpret_cast<uint32_t*>(im.src.data()), s.w * 4);
  pixman_image_t* dst = pixman_image_create_bits(
      PIXMAN_a8r8g8b8, s.w, s.h, reinterpret_cast<uint32_t*>(im.dst.data()), s.w * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, s.w, s.h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  set_pixels(state, s);
}

void BM_Kernel(benchmark::State& state, Size s, int mode, int kind, int opacity) {
  Images& im = images(s);
  const RowKernels& k = row_kernels(g_level);
  const int entry = mode * 2 + (opacity == 256);
  MaskWeights mw;
  build_mask_weights(mw, opacity, 128, 100);
  const MaskWeights* weights = &mw;
  const size_t bytes = size_t(s.w) * 4;
  for (auto _ : state) {
    for (int y = 0; y < s.h; ++y) {
      uint8_t* d = im.dst.data() + y * bytes;
      const uint8_t* src = im.src.data() + y * bytes;
      const uint8_t* m = im.mask.data() + y * bytes;
      switch (kind) {
        case 0:
          k.plain[entry](d, src, opacity, bytes);
          break;
        case 1:
          k.alpha[entry](d, src, opacity, bytes);
          break;
        case 2:
          k.plain_mask[entry](d, src, m, weights, bytes);
          break;
        case 3:
          k.alpha_mask[entry](d, src, m, weights, bytes);
          break;
      }
    }
    benchmark::ClobberMemory();
  }
  set_pixels(state, s);
}

// Full-screen layers (alpha or opaque) composed through the compositor's walk, whole frame after
// whole frame, with the given workers (0: none).
void compose_layers(benchmark::State& state, Size s, int layers, bool alpha, int workers) {
  std::atomic<uint8_t> stop{0};
  kestro::ErrorReporter errors(stop);
  LayerTree tree(errors);
  tree.create_root_trees(s.w, s.h);
  tree.kernels = &row_kernels(g_level);
  PixelWorkers pool;
  if (workers > 0) {
    pool.start(workers);
    tree.workers = &pool;
  }
  Images& im = images(s);
  for (int i = 0; i < layers; ++i) {
    LayerNode* n = tree.create_node(tree.root(), "W0/l" + std::to_string(i), 0, i);
    tree.create_record(n);
    tree.allocate_layer_pixels(n, s.w, s.h);
    std::memcpy(n->record->source.data(), im.src.data(), im.src.size());
    n->record->has_alpha = alpha ? 1 : 0;
  }
  for (auto _ : state) {
    tree.mark_own(tree.window_sets[0]);
    tree.mark_whole(tree.window_sets[0]->first());
    tree.composite(tree.window_sets[0], 0, false, 0, nullptr, 0, 0);
    tree.end_frame();
  }
  set_pixels(state, s);
}

// Eight full-screen alpha layers, with the given workers.
void BM_EightLayers(benchmark::State& state, Size s, int workers) {
  compose_layers(state, s, 8, true, workers);
}

// One full-screen opaque layer: the cheapest whole frame, the measure the menus are held against.
void BM_OneLayerFrame(benchmark::State& state, Size s) {
  compose_layers(state, s, 1, false, 0);
}

// The menus drawn as the engine draws them: the menu bar's strip (seven items) 1280 pixels wide,
// and a popup level of twenty items laid out and painted, with the installed system font.
struct MenuStage {
  std::atomic<uint8_t> stop{0};
  kestro::ErrorReporter errors{stop};
  FontList fonts = FontList::installed();
  TextRenderer text{fonts, errors};
  kestro::MenuPainter painter{text};
  std::vector<kestro::MenuItem> items(int count) const {
    std::vector<kestro::MenuItem> out;
    for (int i = 0; i < count; ++i) {
      kestro::MenuItem m;
      m.text = i % 5 == 4 ? "" : "&Item " + std::to_string(i) + " of the menu";
      m.separator = i % 5 == 4;
      m.checked = i % 3 == 0;
      out.push_back(m);
    }
    return out;
  }
};

void BM_MenuStrip(benchmark::State& state) {
  MenuStage m;
  const auto bar = m.items(7);
  std::vector<uint32_t> out;
  for (auto _ : state) {
    m.painter.paint_bar(bar, 1280, kestro::kMenuStripHeight, 2, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Popup20(benchmark::State& state) {
  MenuStage m;
  const auto items = m.items(20);
  std::vector<uint32_t> out;
  for (auto _ : state) {
    const auto layout = m.painter.layout(items);
    m.painter.paint_popup(items, layout, 3, out);
    benchmark::DoNotOptimize(out.data());
  }
}

std::string size_name(Size s) {
  return std::to_string(s.w) + "x" + std::to_string(s.h);
}

// Every benchmark runs three times; the goals and the table take the fastest of the three (the
// machines are shared, and a run that waited for a core says nothing about the kernel). Ratios
// use processor time, the runs with workers wall time against the memcpy's wall time.
constexpr int kRepetitions = 3;

class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  std::map<std::string, double> wall;
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = base_name(r);
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "min") shown.push_back(r);
        continue;
      }
      const double cpu = name.find("real_time") != std::string::npos ? r.GetAdjustedRealTime()
                                                                     : r.GetAdjustedCPUTime();
      keep_min(ns, name, cpu);
      keep_min(wall, name, r.GetAdjustedRealTime());
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

 private:
  static std::string base_name(const Run& r) {
    std::string n = r.benchmark_name();
    for (const std::string& cut :
         {"/repeats:" + std::to_string(kRepetitions), std::string("_min")}) {
      const size_t at = n.find(cut);
      if (at != std::string::npos) n.erase(at, cut.size());
    }
    return n;
  }
  static void keep_min(std::map<std::string, double>& m, const std::string& k, double v) {
    auto it = m.find(k);
    if (it == m.end() || v < it->second) m[k] = v;
  }
};

double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

}  // namespace

int main(int argc, char** argv) {
  g_level = detect_kernel_level();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: compositor_bench [--kernels=scalar|sse2|avx2|avx512] [benchmark options]\n"
          "Row kernels per blend mode and job kind, the compositor with workers, memcpy and\n"
          "pixman OVER baselines; ends with GOAL lines.\n");
      benchmark::PrintDefaultHelp();
      return 0;
    }
    if (a.rfind("--kernels=", 0) == 0) {
      const std::string k = a.substr(10);
      if (k != "scalar" && k != "sse2" && k != "avx2" && k != "avx512") {
        std::fprintf(stderr, "compositor_bench: unknown kernel set '%s'\n", k.c_str());
        return 2;
      }
      g_level = k == "scalar" ? KernelLevel::scalar
                : k == "sse2" ? KernelLevel::sse2
                : k == "avx2" ? KernelLevel::avx2
                              : KernelLevel::avx512;
      if (int(g_level) > int(detect_kernel_level())) {
        std::fprintf(stderr, "compositor_bench: this processor has no %s\n", k.c_str());
        return 2;
      }
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  std::vector<benchmark::internal::Benchmark*> registered;
  for (Size s : kSizes) {
    const std::string sz = size_name(s);
    registered.push_back(benchmark::RegisterBenchmark(("memcpy/" + sz).c_str(), BM_Memcpy, s));
    registered.push_back(
        benchmark::RegisterBenchmark(("pixman_over/" + sz).c_str(), BM_PixmanOver, s));
    for (int mode = 0; mode < kBlendModeCount; ++mode)
      for (int kind = 0; kind < 4; ++kind)
        for (int opacity : {256, 200})
          registered.push_back(
              benchmark::RegisterBenchmark(("mode" + std::to_string(mode) + "/" + kKinds[kind] +
                                            "/o" + std::to_string(opacity) + "/" + sz)
                                               .c_str(),
                                           BM_Kernel, s, mode, kind, opacity));
    registered.push_back(
        benchmark::RegisterBenchmark(("one_layer_frame/" + sz).c_str(), BM_OneLayerFrame, s));
    for (int workers : {1, 2})
      registered.push_back(benchmark::RegisterBenchmark(
                               ("eight_layers/w" + std::to_string(workers) + "/" + sz).c_str(),
                               BM_EightLayers, s, workers)
                               ->UseRealTime());
  }
  registered.push_back(benchmark::RegisterBenchmark("menu_strip/1280", BM_MenuStrip));
  registered.push_back(benchmark::RegisterBenchmark("popup_20_items", BM_Popup20));
  for (benchmark::internal::Benchmark* b : registered)
    b->Repetitions(kRepetitions)->ComputeStatistics("min", fastest);
  benchmark::Initialize(&argc, argv);
  std::printf("row kernels: %s\n", kernel_level_name(g_level));
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  benchmark::Shutdown();

  auto t = [&](const std::string& name) {
    auto it = rec.ns.find(name);
    return it == rec.ns.end() ? 0.0 : it->second;
  };
  using kestro::bench::report_goal;
  const std::string sz = "1280x720";
  const double copy = t("memcpy/" + sz), pixman = t("pixman_over/" + sz);
  if (copy <= 0) return 0;  // filtered runs: no goals
  auto kernel = [&](int mode, const char* kind, int o) {
    return t("mode" + std::to_string(mode) + "/" + kind + "/o" + std::to_string(o) + "/" + sz);
  };
  if (pixman > 0 && kernel(0, "alpha", 256) > 0)
    report_goal("mode0_alpha_vs_pixman_over_speedup", pixman / kernel(0, "alpha", 256), 2.0, true);
  if (kernel(0, "alpha", 256) > 0)
    report_goal("mode0_alpha_vs_memcpy", kernel(0, "alpha", 256) / copy, 2.0);
  if (kernel(0, "plain", 256) > 0)
    report_goal("mode0_plain_vs_memcpy", kernel(0, "plain", 256) / copy, 1.1);
  for (int mode : {2, 3, 5, 6, 7, 13, 17})
    if (kernel(mode, "plain", 256) > 0)
      report_goal("mode" + std::to_string(mode) + "_plain_vs_memcpy",
                  kernel(mode, "plain", 256) / copy, 3.0);
  double worst = 0;
  std::string worst_name;
  for (const auto& [name, ns] : rec.ns) {
    if (name.rfind("mode", 0) != 0 || name.find(sz) == std::string::npos) continue;
    if (ns / copy > worst) worst = ns / copy, worst_name = name;
  }
  if (!worst_name.empty()) {
    std::printf("slowest mode and kind: %s\n", worst_name.c_str());
    report_goal("every_mode_and_kind_vs_memcpy", worst, 10.0);
  }
  // With workers the wall time is what counts; it is compared with the memcpy's wall time.
  const double eight = t("eight_layers/w2/" + sz + "/real_time");
  const double copy_wall = rec.wall["memcpy/" + sz];
  if (eight > 0 && copy_wall > 0)
    report_goal("eight_alpha_layers_2_workers_vs_memcpy", eight / copy_wall, 6.0);
  // The menu bar's strip is drawn again within 5% of a frame's compose; a 20-item popup is laid
  // out and drawn well within the 60-per-second frame it opens in (16.7 ms).
  const double strip = t("menu_strip/1280"), frame = t("one_layer_frame/" + sz);
  if (strip > 0 && frame > 0) report_goal("menu_strip_vs_frame_compose", strip / frame, 0.05);
  if (const double popup = t("popup_20_items"); popup > 0)
    report_goal("popup_20_items_vs_one_frame", popup / 16.667e6, 1.0);
  return 0;
}
