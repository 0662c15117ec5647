// Saving 1000 integer variables and one 1280x720 layer image to a save file and loading them
// back, against the compression libraries' own compress and uncompress of the same records
// plus a plain write and read of the result. The ratio leaves the disk flush out (both sides
// write to the page cache) and compares processor time, fastest of five, since the machines are
// shared; a save with the flush of the file and the folder is reported on its own, in wall time.
#include <benchmark/benchmark.h>
#include <snappy-c.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "graphics/layer_record.h"
#include "persistence/layer_image_record.h"
#include "persistence/save_blocks.h"
#include "persistence/save_data.h"
#include "persistence/variable_records.h"
#include "platform/output_files.h"
#include "support/goal.h"

namespace {

using namespace kestro;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kVariables = 1000;
constexpr int kVariablesDno = 1, kImageDno = 2;

// Scene-like content: soft gradients, a sharp shape and some noise, so deflate works as hard as
// it does on real artwork.
graphics::LayerRecord& layer() {
  static const std::unique_ptr<graphics::LayerRecord> r = [] {
    auto l = std::make_unique<graphics::LayerRecord>();
    if (l->source.allocate(kWidth, kHeight) != graphics::PixelBuffer::Result::ok) std::abort();
    l->width = kWidth;
    l->height = kHeight;
    uint32_t seed = 99;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525 + 1013904223;
        uint8_t* q = l->source.row(y) + x * 4;
        const bool inside = std::hypot(x - 700.0, y - 330.0) < 160;
        q[0] = uint8_t(120 + 90 * std::sin(x * 0.004 + y * 0.002) + (seed >> 29));
        q[1] = uint8_t(110 + 80 * std::cos(x * 0.003 - y * 0.005));
        q[2] = uint8_t((inside ? 200 : 90) + 40 * std::sin(y * 0.01));
        q[3] = 255;
      }
    return l;
  }();
  return *r;
}

std::vector<VariableSlot>& variables() {
  static std::vector<VariableSlot> v = [] {
    std::vector<VariableSlot> out(kVariables);
    for (int i = 0; i < kVariables; ++i) {
      out[size_t(i)].type = VariableType::integer;
      out[size_t(i)].element_count = 1;
      out[size_t(i)].integers = {int64_t(i) * 7919 - 250000};
    }
    return out;
  }();
  return v;
}

std::string folder() {
  static const std::string dir = [] {
    char name[] = "/tmp/kestro-save-bench-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    return std::string(name);
  }();
  return dir;
}

// Our whole path: records, blocks, the file (temporary name, rename), then the load of both
// blocks into the variables and a new pixel buffer.
void save_and_load(SaveData& saves) {
  std::vector<InnerRecord> records;
  records.reserve(kVariables);
  for (int i = 0; i < kVariables; ++i)
    records.push_back({uint16_t(1000 + i), encode_whole_variable(variables()[size_t(i)])});
  saves.build(kVariablesDno, variables_block(records));
  saves.build(kImageDno, layer_image_block(layer()));
  SaveFailure f;
  if (saves.write_file("bench.sd", f) != 0) throw std::runtime_error("save failed");

  Bytes block;
  OpenedBlock opened;
  if (saves.read_file_block("bench.sd", kVariablesDno, block, f) != 0 ||
      open_block(block, opened) != 0)
    throw std::runtime_error("load failed");
  for (size_t i = 0; i < opened.inner.size(); ++i) {
    VariableSlot& v = variables()[i];
    VariableRecord r;
    if (read_variable_record(opened.inner[i].record, v, true, r) != 0) std::abort();
    apply_variable_record(std::move(r), v, true, 0);
  }
  graphics::PixelBuffer pixels;
  if (saves.read_file_block("bench.sd", kImageDno, block, f) != 0 ||
      load_layer_image_block(block, [&](int32_t w, int32_t h) {
        return pixels.allocate(w, h) == graphics::PixelBuffer::Result::ok ? pixels.data() : nullptr;
      }) != 0)
    throw std::runtime_error("load failed");
  benchmark::DoNotOptimize(pixels.data());
}

void BM_SaveAndLoad(benchmark::State& state) {
  SaveData saves;
  saves.set_folder({folder(), {"save"}});
  saves.write_options.sync = false;
  for (auto _ : state) {
    // Each round writes a new file, as a player's save over an old one rewrites it.
    std::filesystem::remove(folder() + "/save/bench.sd");
    save_and_load(saves);
  }
}
BENCHMARK(BM_SaveAndLoad)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

// The flush on its own: the save file's bytes replaced with and without the sync of the file and
// its folder, in wall time (the sync waits for the disk, not the processor).
void BM_ReplaceSaveFile(benchmark::State& state) {
  SaveData saves;
  saves.set_folder({folder(), {"flush"}});
  save_and_load(saves);  // makes folder()/flush/bench.sd
  std::vector<uint8_t> bytes(std::filesystem::file_size(folder() + "/flush/bench.sd"));
  FILE* f = std::fopen((folder() + "/flush/bench.sd").c_str(), "rb");
  if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
  std::string error;
  const platform::OpenFolder dir = platform::open_folder_below(folder(), {"flush"}, &error);
  platform::WriteOptions options;
  options.sync = state.range(0) != 0;
  for (auto _ : state) {
    auto out =
        platform::ReplacementFile::create_in(dir, "bench.sd", 0666, "bench.sd", &error, options);
    if (!out || !out->write(bytes.data(), bytes.size()) || !out->commit(&error)) std::abort();
  }
}
BENCHMARK(BM_ReplaceSaveFile)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->UseRealTime();

// The baseline: the same records through snappy_compress and compress2 (level 9), one plain
// write and read of the compressed bytes, snappy_uncompress and uncompress.
void BM_LibrariesWriteRead(benchmark::State& state) {
  Bytes var_raw;
  std::vector<Bytes> records;
  for (const VariableSlot& v : variables()) records.push_back(encode_whole_variable(v));
  const Bytes image_raw = encode_layer_image(layer());
  const std::string path = folder() + "/baseline.bin";
  for (auto _ : state) {
    Bytes out;
    // A real format keeps each record's compressed length: here a side table does.
    std::vector<size_t> lengths;
    lengths.reserve(records.size());
    for (const Bytes& r : records) {
      size_t n = snappy_max_compressed_length(r.size());
      const size_t at = out.size();
      out.resize(at + n);
      snappy_compress(reinterpret_cast<const char*>(r.data()), r.size(),
                      reinterpret_cast<char*>(out.data() + at), &n);
      out.resize(at + n);
      lengths.push_back(n);
    }
    const size_t image_at = out.size();
    uLongf zn = compressBound(image_raw.size());
    out.resize(image_at + zn);
    compress2(out.data() + image_at, &zn, image_raw.data(), image_raw.size(), 9);
    out.resize(image_at + zn);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);

    Bytes in(out.size());
    f = std::fopen(path.c_str(), "rb");
    if (std::fread(in.data(), 1, in.size(), f) != in.size()) std::abort();
    std::fclose(f);
    size_t pos = 0;
    for (const size_t c : lengths) {
      size_t n = 0;
      snappy_uncompressed_length(reinterpret_cast<const char*>(in.data() + pos), c, &n);
      Bytes plain(n);
      snappy_uncompress(reinterpret_cast<const char*>(in.data() + pos), c,
                        reinterpret_cast<char*>(plain.data()), &n);
      pos += c;
    }
    Bytes image(image_raw.size());
    uLongf un = image.size();
    uncompress(image.data(), &un, in.data() + image_at, in.size() - image_at);
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(BM_LibrariesWriteRead)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

class Collector : public benchmark::ConsoleReporter {
 public:
  // Fastest repetition of each: processor time and wall time.
  std::map<std::string, double> cpu, wall;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Aggregate) continue;
      for (auto [times, t] :
           {std::pair{&cpu, r.GetAdjustedCPUTime()}, std::pair{&wall, r.GetAdjustedRealTime()}}) {
        auto [it, added] = times->emplace(r.benchmark_name(), t);
        if (!added && t < it->second) it->second = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  auto time_of = [&](const std::map<std::string, double>& times, const std::string& prefix) {
    for (const auto& [name, t] : times)
      if (name.rfind(prefix, 0) == 0) return t;
    return -1.0;
  };
  const double ours = time_of(collector.cpu, "BM_SaveAndLoad");
  const double base = time_of(collector.cpu, "BM_LibrariesWriteRead");
  const double unsynced = time_of(collector.wall, "BM_ReplaceSaveFile/0");
  const double synced = time_of(collector.wall, "BM_ReplaceSaveFile/1");
  if (unsynced > 0 && synced > 0)
    std::printf(
        "writing the save file: %.2f ms with fsync of the file and the folder, %.2f ms "
        "without (not in the ratio)\n",
        synced, unsynced);
  if (ours > 0 && base > 0)
    kestro::bench::report_goal("save_load_vs_compress_write_read", ours / base, 1.2);
  std::filesystem::remove_all(folder());
  benchmark::Shutdown();
  return 0;
}
