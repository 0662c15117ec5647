// The sound engine: the mixer against SDL's own mixing of the same number of streams and a
// plain copy of the output bytes, the Ogg Vorbis voice path against vorbisfile's bare decode,
// and the latency from a play request to the first sound in the headless mix.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "audio/mixer.h"
#include "audio/ogg_stream.h"
#include "audio/sound_levels.h"
#include "audio/sound_system.h"
#include "audio/voice_player.h"
#include "base/errors.h"
#include "base/run_state.h"
#include "platform/headless/headless_platform.h"
#include "resources/file_layer.h"
#include "support/goal.h"
#include "tools/sdk/sound_writer.h"

namespace {

using namespace kestro;

constexpr int kVoices = 32;
constexpr int kDeviceRate = 48000;
constexpr int kBlock = 1024;  // frames per device pull

// One second of 48 kHz stereo output per iteration, mixed from 32 looping 44.1 kHz stereo
// voices, each with its own volume, pan and playing rate.
void BM_MixVoices(benchmark::State& state) {
  audio::Mixer mixer(kDeviceRate);
  std::mt19937 random(7);
  std::vector<uint8_t> pcm(44100 * 4);
  for (auto& b : pcm) b = uint8_t(random());
  for (int v = 0; v < kVoices; ++v) {
    const auto id = mixer.create({2, 16, 44100}, 44100 * 4);
    mixer.write(id, 0, pcm);
    mixer.set_volume(id, audio::volume_centibels(100 + v * 4));
    mixer.set_pan(id, audio::pan_centibels(v * 16));
    mixer.set_frequency(id, audio::frequency_hz(44100, 200 + v * 3));
    mixer.play(id);
  }
  std::vector<float> out(kBlock * 2);
  for (auto _ : state) {
    for (int done = 0; done < kDeviceRate; done += kBlock) {
      std::fill(out.begin(), out.end(), 0.0f);
      mixer.render(out.data(), kBlock);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_MixVoices)->Unit(benchmark::kMillisecond);

// SDL's mixing of 32 streams already at the device's rate and format: an unscaled sum.
void BM_SdlMixAudioFormat(benchmark::State& state) {
  std::mt19937 random(7);
  std::vector<std::vector<float>> sources(kVoices, std::vector<float>(kDeviceRate * 2));
  for (auto& s : sources)
    for (auto& x : s) x = float(int(random() % 2001) - 1000) / 4000.0f;
  std::vector<float> out(kBlock * 2);
  for (auto _ : state) {
    for (int done = 0; done < kDeviceRate; done += kBlock) {
      const int n = std::min(kBlock, kDeviceRate - done);
      std::fill(out.begin(), out.end(), 0.0f);
      for (const auto& s : sources)
        SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()),
                           reinterpret_cast<const Uint8*>(s.data() + size_t(done) * 2),
                           AUDIO_F32SYS, Uint32(n * 2 * sizeof(float)), SDL_MIX_MAXVOLUME);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SdlMixAudioFormat)->Unit(benchmark::kMillisecond);

// A plain copy of the same output bytes, once per voice.
void BM_CopyOutputBytes(benchmark::State& state) {
  std::vector<float> source(kDeviceRate * 2, 0.25f);
  std::vector<float> out(kBlock * 2);
  for (auto _ : state) {
    for (int done = 0; done < kDeviceRate; done += kBlock) {
      const int n = std::min(kBlock, kDeviceRate - done);
      for (int v = 0; v < kVoices; ++v) {
        std::memcpy(out.data(), source.data() + size_t(done) * 2, size_t(n) * 2 * sizeof(float));
        benchmark::ClobberMemory();
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CopyOutputBytes)->Unit(benchmark::kMillisecond);

const std::vector<uint8_t>& ogg_file() {
  static const std::vector<uint8_t> file = [] {
    auto left = sdk::sine(440, 0.4, 44100, 44100 * 10, 2);
    for (size_t i = 1; i < left.size(); i += 2) left[i] *= 0.5f;
    return sdk::write_ogg(left, 2, 44100);
  }();
  return file;
}

// The voice path: a voice decodes the whole file half a second at a time in 4096-byte steps
// into its stream buffer and the mixer's ring.
void BM_OggVoicePath(benchmark::State& state) {
  audio::Mixer mixer(kDeviceRate);
  RunState run;
  ErrorReporter errors{run.stop};
  FileLayer files{errors};
  audio::VoicePlayer player(mixer, files);
  for (auto _ : state) {
    audio::SoundNode node;
    audio::SoundRecord& r = node.record;
    r.format = audio::kFormatOgg;
    r.file_bytes.assign(ogg_file().begin(), ogg_file().end());
    if (player.prepare(node) != 0) {
      state.SkipWithError("the Ogg file did not open");
      return;
    }
    r.length = uint64_t(r.ogg->total_seconds() * 1000);
    r.end_position = int32_t(r.length);
    r.decoder_loops_left = 1;
    for (int half = 0; half < 21; ++half) {
      r.fill_offset = half % 2 ? r.buffer_size / 2 : 0;
      player.fill_half(node);
    }
    player.unload(node);
  }
}
BENCHMARK(BM_OggVoicePath)->Unit(benchmark::kMillisecond);

// vorbisfile alone: open from memory and read the whole file in 4096-byte steps.
void BM_OvRead(benchmark::State& state) {
  std::vector<char> buffer(4096);
  for (auto _ : state) {
    audio::OggStream stream;
    if (!stream.open(ogg_file())) {
      state.SkipWithError("the Ogg file did not open");
      return;
    }
    while (stream.read({reinterpret_cast<uint8_t*>(buffer.data()), buffer.size()}) > 0) {
    }
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_OvRead)->Unit(benchmark::kMillisecond);

// Frames from a play request (posted at the start of a frame, then waited for as the sound
// command does) to the first non-zero sample of the headless mix, in device periods.
double play_latency_periods() {
  platform::HeadlessOptions options;
  options.quiet_boxes = true;
  auto p = platform::make_headless_platform(options);
  auto& device = static_cast<platform::HeadlessPlatform&>(*p).headless_audio();
  device.keep_samples(true);
  RunState run;
  ErrorReporter errors{run.stop};
  FileLayer files{errors};
  audio::SoundSystem sound(*p, files, errors);
  sound.start(2);
  for (int frame = 0; frame < 7; ++frame) p->sleep_ms(16);  // the run is under way
  audio::SoundNode* node;
  {
    std::lock_guard lock(sound.lock());
    node = sound.create("S0/beep", 0);
    node->value = audio::kSilenceNode;  // a generated sound needs no game folder ...
    node->record.format = audio::kFormatWav;
  }
  sound.wait(sound.post(node, audio::Request::load, 0, " "));
  {
    // ... and is made audible: the silence's bytes become a full-scale square wave.
    std::lock_guard lock(sound.lock());
    audio::SoundRecord& r = node->record;
    for (size_t i = r.pcm_offset; i < r.pcm_offset + r.pcm_size; ++i)
      r.file_bytes[i] = i % 2 ? 255 : 0;
  }
  const uint64_t posted = device.frames_rendered();
  sound.wait(sound.post(node, audio::Request::play, 0));
  for (int frame = 0; frame < 4; ++frame) p->sleep_ms(16);
  const auto& s = device.samples();
  for (size_t i = size_t(posted); i * 2 < s.size(); ++i)
    if (s[i * 2] != 0) return double(i - posted) / 1024.0;
  return 99;
}

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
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
  // Interpolation, per-voice gains with their ramps and the playing rate, against SDL's sum of
  // streams that need none of that.
  const double mix = ratio("BM_MixVoices", "BM_SdlMixAudioFormat");
  if (mix >= 0) kestro::bench::report_goal("mix_32_voices_vs_sdl_mix_audio_format", mix, 2.0);
  const double copy = ratio("BM_MixVoices", "BM_CopyOutputBytes");
  if (copy >= 0) std::printf("INFO mix_32_voices_vs_copy ratio=%.2f\n", copy);
  // Processor time per second of audio and per voice, as a share of 1% of one core (10 ms).
  if (auto m = collector.times.find("BM_MixVoices"); m != collector.times.end())
    kestro::bench::report_goal("mix_per_voice_core_share_of_1_percent", m->second / kVoices / 10.0,
                               1.0);
  // The decoder stays open across refills, so the voice path is the decode and one copy.
  const double ogg = ratio("BM_OggVoicePath", "BM_OvRead");
  if (ogg >= 0) kestro::bench::report_goal("ogg_voice_path_vs_ov_read", ogg, 1.1);
  kestro::bench::report_goal("play_latency_in_device_periods", play_latency_periods(), 1.0);
  benchmark::Shutdown();
  return 0;
}
