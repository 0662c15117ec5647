// Text drawing: a 40-character Japanese line at size 24 with anti-aliasing. The first draw (no
// cached characters) is compared with FreeType's own load-and-render of the same 40 glyphs at
// the same pixel size and mode, measured in the same run; a redraw from the glyph cache is
// compared with the first draw.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/sjis.h"
#include "graphics/font_list.h"
#include "graphics/text_renderer.h"
#include "support/goal.h"

namespace {

using namespace kestro;
using namespace kestro::graphics;

constexpr const char* kGothicFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int kSize = 24;
// 40 different characters, so that the first draw renders every one of them.
const char* const kLine =
    "吾輩は猫である名前まだ無いどこ生れたかとん見当がつぬ何も薄暗じめし所ニャー泣て事";

struct Text {
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  FontList fonts{{{"IPAGothic", {}, kPitchFixed, kScriptJapanese, {kGothicFile, 0}, {}}}};
  TextRenderer text{fonts, errors};
  LayerRecord layer;
  std::string line = utf8_to_sjis(kLine);
  Text() {
    layer.source.allocate(1024, 32);
    TextSlot& s = text.slot(0);
    s.size = s.height = kSize, s.anti_alias = 1, s.colour1 = 0xffffff, s.colour2 = 0x8080ff;
  }
  void draw() { benchmark::DoNotOptimize(text.draw_string(layer, line, 0, 4, 0, 0)); }
};

void BM_DrawLineFirstTime(benchmark::State& state) {
  Text t;
  t.draw();  // opens the face: only a settings change does that again
  for (auto _ : state) {
    t.text.cache().clear();
    t.draw();
  }
}
BENCHMARK(BM_DrawLineFirstTime)->Unit(benchmark::kMicrosecond)->Repetitions(5)->MinTime(0.2);

void BM_DrawLineFromCache(benchmark::State& state) {
  Text t;
  t.draw();
  for (auto _ : state) t.draw();
}
BENCHMARK(BM_DrawLineFromCache)->Unit(benchmark::kMicrosecond)->Repetitions(5)->MinTime(0.2);

// Baseline: FT_Load_Char + FT_Render_Glyph of the same characters, monochrome at 4 x 24 pixels
// as the anti-aliased draw renders them.
void BM_FreeTypeLoadAndRender(benchmark::State& state) {
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) || FT_New_Face(library, kGothicFile, 0, &face)) {
    state.SkipWithError("no FreeType face");
    return;
  }
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
  request.height = 4 * kSize * 64;
  FT_Request_Size(face, &request);
  std::vector<char32_t> codes;
  SjisCharDecoder decoder;
  const std::string line = utf8_to_sjis(kLine);
  for (size_t i = 0; i < line.size(); i += 2) codes.push_back(decoder.decode(line.substr(i, 2)));
  for (auto _ : state)
    for (char32_t c : codes) {
      FT_Load_Char(face, c, FT_LOAD_TARGET_MONO);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeLoadAndRender)->Unit(benchmark::kMicrosecond)->Repetitions(5)->MinTime(0.2);

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;  // processor time, fastest repetition
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Aggregate) continue;
      const double t = r.GetAdjustedCPUTime();
      auto [it, added] = times.emplace(r.run_name.function_name, t);
      if (!added && t < it->second) it->second = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The machines are shared: interleaving the repetitions of the three benchmarks spreads a
  // busy spell over all of them instead of one, and the fastest repetition of each counts.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  auto ratio = [&](const char* ours, const char* base) -> double {
    auto a = collector.times.find(ours), b = collector.times.find(base);
    if (a == collector.times.end() || b == collector.times.end() || b->second <= 0) return -1;
    return a->second / b->second;
  };
  // Beyond FreeType's rendering, the first draw decodes the characters, reduces 4 x 4 blocks,
  // fills the cache and blends 40 cells.
  const double first = ratio("BM_DrawLineFirstTime", "BM_FreeTypeLoadAndRender");
  if (first >= 0) kestro::bench::report_goal("text_first_draw_vs_freetype_render", first, 1.2);
  // From the cache a redraw is copies and blends only.
  const double cached = ratio("BM_DrawLineFromCache", "BM_DrawLineFirstTime");
  if (cached >= 0) kestro::bench::report_goal("text_cached_redraw_vs_first_draw", cached, 0.1);
  benchmark::Shutdown();
  return 0;
}
