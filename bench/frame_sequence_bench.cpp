// A frame of a frame sequence shown through the sequence command (109): the command's argument
// reading, the layer lookup and the JPEG decoded straight into the layer's pixels (and, with
// alpha, the alpha JPEG into its alpha bytes), against libjpeg-turbo decoding the same bytes into
// a buffer. Processor time, fastest of five.
#include <benchmark/benchmark.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/frame_sequence.h"
#include "codecs/image_writers.h"
#include "graphics/layer_tree.h"
#include "platform/headless/headless_platform.h"
#include "shell/engine.h"
#include "support/fastest_runs.h"
#include "support/goal.h"
#include "support/jpeg_encode.h"
#include "support/script_game.h"

namespace {

using namespace kestro;
using Bytes = std::vector<uint8_t>;

// The picture generator, the size check after setup and the decode buffers all use these two, so
// changing them here keeps the cases and their baselines in step.
constexpr int kWidth = 1280, kHeight = 720;
constexpr int kRepetitions = 5;

// Photo-like content with a soft alpha, so that the JPEGs are as large as real artwork's.
Bytes picture(int seed_offset) {
  // Four bytes a pixel: 1280 * 720 * 4 = 3,686,400.
  Bytes v(size_t(kWidth) * kHeight * 4);
  uint32_t seed = 12345u + uint32_t(seed_offset);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // The unsigned product wraps modulo 2^32, which is what keeps the generator going. A fixed
      // start value gives the same noise, and so the same JPEG input, on every run.
      seed = seed * 1664525 + 1013904223;
      const double fx = x / double(kWidth), fy = y / double(kHeight);
      // The top four bits give 0 to 15, so the noise runs from -8 to 7.
      const double noise = double(int(seed >> 28) - 8);
      // The offset shifts the phase here and the noise seed above; the broad colour fields below
      // stay the same, so the two frames differ in detail but are alike in kind.
      const double texture = 18 * std::sin(x * 0.21 + 3 * std::sin(y * 0.05 + seed_offset)) *
                             std::cos(y * 0.17 + 2 * std::cos(x * 0.03));
      auto clamp = [](double c) { return uint8_t(std::clamp(c, 0.0, 255.0)); };
      uint8_t* q = &v[(size_t(y) * kWidth + size_t(x)) * 4];
      q[0] = clamp(120 + 90 * std::sin(fx * 5 + fy * 2) + texture + noise);
      q[1] = clamp(110 + 80 * std::cos(fx * 3 - fy * 4) + 0.7 * texture + noise);
      q[2] = clamp(90 + 40 * std::sin(fy * 7) + texture + noise);
      // Alpha falls off with the distance from the centre: 255 in the middle, 255 * (1 - 0.707),
      // cut to 74, in the top left corner.
      q[3] = clamp(255 * (1 - std::hypot(fx - 0.5, fy - 0.5)));
    }
  return v;
}

// Encodes one picture twice at quality 90, its colour and its alpha. The SavedPicture is handed a
// pointer to the pixels, so they must stay alive until both encoders have returned.
codecs::FrameImages frame(int seed_offset) {
  const Bytes p = picture(seed_offset);
  const SavedPicture pic{p.data(), kWidth, kHeight, size_t(kWidth) * 4, true};
  return {encode_jpeg(pic, 90), encode_jpeg_alpha(pic, 90)};
}

struct Frames {
  std::vector<codecs::FrameImages> images = {frame(0), frame(1)};
};
// Encoded once, on the first call. main prints the sizes before it runs the cases, so the encoding
// falls outside every timed loop.
const Frames& frames() {
  static const Frames f;
  return f;
}

// A started headless engine whose script attaches the sequences to two layers; the benchmark
// then runs the instruction that shows frame 1 again and again.
struct SequenceGame {
  std::filesystem::path dir;
  std::unique_ptr<Engine> engine;
  CurrentTask task;
  // Instruction indices of the two commands that show frame 1, taken once the setup commands have
  // run.
  int32_t show_colour = 0, show_alpha = 0;

  SequenceGame() {
    // The process id keeps two runs at the same time out of each other's folder.
    dir = std::filesystem::temp_directory_path() /
          ("kestro-sequence-bench-" + std::to_string(::getpid()));
    // The order of these lines matters: the constructor runs the first four commands, and the
    // fifth and sixth are the ones measured. A command added before them must be added to the loop
    // count too.
    bench::write_script_game(dir,
                             "*SYSTEM_START\n"
                             "  layer path=\"plain\" z=1 image=\"\"\n"
                             "  layer path=\"alpha\" z=2 image=\"\"\n"
                             "  sequence layer=\"plain\" file=\"plain.kfs\" frame=0\n"
                             "  sequence layer=\"alpha\" file=\"alpha.kfs\" frame=0\n"
                             "  sequence layer=\"plain\" frame=1\n"
                             "  sequence layer=\"alpha\" frame=1\n"
                             "  wait frames=1\n");
    // The stream is a temporary that closes at the end of the statement, so each file is complete
    // before the engine starts.
    auto write = [&](const char* name, const Bytes& b) {
      std::ofstream(dir / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    };
    // A copy, because the shared frames must keep their alpha for the other file and for the
    // baseline. The colour JPEGs are the same in both files.
    std::vector<codecs::FrameImages> plain = frames().images;
    for (auto& f : plain) f.alpha.clear();
    write("plain.kfs", codecs::write_frame_sequence(plain, 0));
    write("alpha.kfs", codecs::write_frame_sequence(frames().images, 1));
    EngineOptions o;
    o.game_dir = dir.string();
    o.args = {"kestro", dir.string()};
    platform::HeadlessOptions h;
    h.quiet_boxes = true;
    engine = std::make_unique<Engine>(std::move(o), platform::make_headless_platform(h));
    // The order is fixed by the short circuit: the instance is acquired, then the engine started,
    // then the script loaded, and a failure stops the rest.
    if (!engine->acquire_instance() || !engine->startup() ||
        engine->script.load_script_file(0) != 1)
      throw std::runtime_error("the benchmark game did not start");
    const int32_t label = engine->script.find_label("SYSTEM_START");
    task.file = engine->script.labels[size_t(label)].file;
    task.instruction = engine->script.labels[size_t(label)].instruction;
    // Runs the two layer commands and the two that attach the files. Each dispatch is counted on
    // to move the task to the next instruction.
    for (int i = 0; i < 4; ++i)
      if (engine->dispatch.dispatch_one(task) != 0 || engine->state.stop.load())
        throw std::runtime_error("the sequences did not load");
    // If the first command is instruction n, these become n + 4 and n + 5.
    show_colour = task.instruction;
    show_alpha = task.instruction + 1;
    // Checks that frame 0 reached both layers at full size, so that the cases do not time a
    // command that decodes nothing.
    for (const char* name : {"W0/plain", "W0/alpha"}) {
      const graphics::LayerNode* n = engine->layers.find_node(engine->layers.root(), name, 0);
      if (!n || !n->record || n->record->width != kWidth || n->record->height != kHeight)
        throw std::runtime_error(std::string("no frame in ") + name);
    }
  }
  // The engine goes before its folder does. The error code keeps a failed removal from throwing
  // out of the destructor.
  ~SequenceGame() {
    engine->shutdown();
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Sets the task back to the wanted command each time, since the dispatch before it has moved on.
  void show(benchmark::State& state, int32_t instruction) {
    task.instruction = instruction;
    if (engine->dispatch.dispatch_one(task) != 0 || engine->state.stop.load())
      state.SkipWithError("the sequence command failed");
  }
};
// Both cases share this one engine and its task.
SequenceGame& game() {
  static SequenceGame g;
  return g;
}

void BM_SequenceFrame(benchmark::State& state) {
  for (auto _ : state) game().show(state, game().show_colour);
}
void BM_SequenceFrameWithAlpha(benchmark::State& state) {
  for (auto _ : state) game().show(state, game().show_alpha);
}

// The baselines: libjpeg-turbo decodes the same (unscrambled) bytes into a buffer it is handed.
Bytes& out_buffer() {
  // Sized for BGRA; the grayscale decode fills just the first quarter of it.
  static Bytes b(size_t(kWidth) * kHeight * 4);
  return b;
}

// The row pitch follows the pixel size: 5120 bytes for BGRA, 1280 for one grey byte.
void decode(const Bytes& file, J_COLOR_SPACE space, size_t pixel_bytes) {
  bench::decode_jpeg_into(file, space, out_buffer().data(), size_t(kWidth) * pixel_bytes);
}

void BM_LibjpegDecode(benchmark::State& state) {
  for (auto _ : state) {
    // Frame 1, the one the script's measured commands show.
    decode(frames().images[1].colour, JCS_EXT_BGRA, 4);
    // Makes the compiler treat the buffer as read, so the decode's writes cannot be dropped.
    benchmark::ClobberMemory();
  }
}
void BM_LibjpegDecodeWithAlpha(benchmark::State& state) {
  for (auto _ : state) {
    decode(frames().images[1].colour, JCS_EXT_BGRA, 4);
    // Overwrites part of the colour pixels, which does no harm because nobody reads the buffer.
    decode(frames().images[1].alpha, JCS_GRAYSCALE, 1);
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>>{
           {"BM_SequenceFrame", BM_SequenceFrame},
           {"BM_LibjpegDecode", BM_LibjpegDecode},
           {"BM_SequenceFrameWithAlpha", BM_SequenceFrameWithAlpha},
           {"BM_LibjpegDecodeWithAlpha", BM_LibjpegDecodeWithAlpha},
       })
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(false);
  std::printf("frame: colour JPEG %zu bytes, alpha JPEG %zu bytes (%dx%d)\n",
              frames().images[1].colour.size(), frames().images[1].alpha.size(), kWidth, kHeight);
  kestro::bench::FastestRuns collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  // Gives -1 when a case has no time, as when a command-line filter left it out, or when the
  // baseline's time is not above zero. The goal is then not reported.
  auto ratio = [&](const char* ours, const char* base) -> double {
    auto a = collector.fastest.find(ours), b = collector.fastest.find(base);
    if (a == collector.fastest.end() || b == collector.fastest.end() || b->second <= 0) return -1;
    return a->second / b->second;
  };
  // A shown frame may cost at most 10% over the library's decode of the same bytes.
  for (auto [goal, ours, base] :
       {std::tuple{"frame_sequence_frame_vs_libjpeg", "BM_SequenceFrame", "BM_LibjpegDecode"},
        std::tuple{"frame_sequence_alpha_frame_vs_libjpeg", "BM_SequenceFrameWithAlpha",
                   "BM_LibjpegDecodeWithAlpha"}}) {
    const double r = ratio(ours, base);
    if (r >= 0) bench::report_goal(goal, r, 1.10);
  }
  benchmark::Shutdown();
  return 0;
}
