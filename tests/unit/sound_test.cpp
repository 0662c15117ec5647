// The sound engine: levels, the WAV reader, the mixer, and the sound commands played on the
// headless device, whose mix follows the virtual clock sample by sample (48000 frames a second).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "audio/mixer.h"
#include "audio/sound_levels.h"
#include "audio/sound_system.h"
#include "audio/wav_reader.h"
#include "platform/headless/headless_platform.h"
#include "tests/support/command_machine.h"
#include "tests/support/test_game.h"
#include "tools/sdk/sound_writer.h"

namespace kestro {
namespace {

using audio::VoiceSnapshot;
using test::CommandMachine;
using Sources = std::map<std::string, std::string>;

constexpr int kRate = 48000;
constexpr int kRampFrames = kRate * audio::Mixer::kRampMs / 1000;

// A constant level (a quarter of full scale) is easy to follow through the mix.
std::vector<uint8_t> dc_wav(int ms, int rate = kRate, int channels = 2, int bits = 16) {
  const int value = bits == 8 ? 128 + 32 : 8192;
  return sdk::write_wav(std::vector<int32_t>(size_t(rate) * ms / 1000 * channels, value), channels,
                        bits, rate);
}

TEST(SoundLevels, AttenuationsPansAndRatesFollowTheScriptNumbers) {
  const std::pair<int, int> volumes[] = {{256, 0},    {128, -1204}, {64, -2408}, {1, -9632},
                                         {0, -10000}, {-5, -10000}, {300, 0}};
  for (auto [v, cb] : volumes) EXPECT_EQ(audio::volume_centibels(v), cb) << v;
  const std::pair<int, int> pans[] = {{0, -10000}, {256, 0}, {512, 10000}, {128, -1204},
                                      {384, 1204}, {600, 0}, {-1, 0}};
  for (auto [p, cb] : pans) EXPECT_EQ(audio::pan_centibels(p), cb) << p;
  EXPECT_EQ(audio::frequency_hz(44100, 0), 22050u);
  EXPECT_EQ(audio::frequency_hz(44100, 512), 66150u);
  EXPECT_EQ(audio::frequency_hz(44100, 256), 44100u);
  EXPECT_EQ(audio::frequency_hz(44100, 9999), 44100u);
  EXPECT_EQ(audio::centibel_gain(-10000), 0.0f);
}

std::vector<uint8_t> wav_with(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align,
                              uint16_t bits, const std::vector<uint8_t>& data,
                              uint32_t claimed = 0) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0,   0,   0,  0, 'W', 'A',
                            'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0,   0};
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  put(tag, 2), put(channels, 2), put(rate, 4), put(rate * align, 4), put(align, 2), put(bits, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put(claimed ? claimed : uint32_t(data.size()), 4);
  b.insert(b.end(), data.begin(), data.end());
  const uint32_t riff = uint32_t(b.size() - 8);
  std::memcpy(b.data() + 4, &riff, 4);
  return b;
}

TEST(WavReader, AcceptsTheLayoutsItCanPlayAndRefusesTheRest) {
  using audio::WavResult;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    WavResult result;
    uint16_t bits;
    size_t size;
    bool in_place;
  };
  const std::vector<uint8_t> four(4, 0x10);
  const Case cases[] = {
      {"16-bit stereo", wav_with(1, 2, 44100, 4, 16, four), WavResult::ok, 16, 4, true},
      {"8-bit mono", wav_with(1, 1, 8000, 1, 8, four), WavResult::ok, 8, 4, true},
      {"24-bit mono", wav_with(1, 1, 8000, 3, 24, {1, 2, 3, 4, 5, 6, 7}), WavResult::ok, 24, 6,
       true},
      {"data claims more than the file", wav_with(1, 1, 8000, 2, 16, four, 0x7FFFFFF0),
       WavResult::ok, 16, 4, true},
      {"mu-law", wav_with(7, 1, 8000, 1, 8, {0xFF, 0x7F}), WavResult::ok, 16, 4, false},
      {"a-law", wav_with(6, 1, 8000, 1, 8, {0xD5}), WavResult::ok, 16, 2, false},
      {"six channels", wav_with(1, 6, 8000, 12, 16, four), WavResult::unsupported, 0, 0, true},
      {"rate 0", wav_with(1, 1, 0, 2, 16, four), WavResult::unsupported, 0, 0, true},
      {"block align 0", wav_with(1, 2, 8000, 0, 16, four), WavResult::unsupported, 0, 0, true},
      {"block align that does not match", wav_with(1, 2, 8000, 2, 16, four), WavResult::unsupported,
       0, 0, true},
      {"unknown tag", wav_with(0x55, 2, 8000, 4, 16, four), WavResult::unsupported, 0, 0, true},
      {"no data", wav_with(1, 2, 8000, 4, 16, {}), WavResult::damaged, 0, 0, true},
      {"not RIFF", std::vector<uint8_t>(64, 'x'), WavResult::not_riff, 0, 0, true},
  };
  for (const Case& c : cases) {
    audio::WavSound wav;
    EXPECT_EQ(audio::read_wav(c.file, wav), c.result) << c.what;
    if (c.result != WavResult::ok) continue;
    EXPECT_EQ(wav.format.bits, c.bits) << c.what;
    EXPECT_EQ(wav.data_size, c.size) << c.what;
    EXPECT_EQ(wav.in_place(), c.in_place) << c.what;
  }
  audio::WavSound mu;
  ASSERT_EQ(audio::read_wav(wav_with(7, 1, 8000, 1, 8, {0xFF, 0x80}), mu), WavResult::ok);
  EXPECT_EQ(int16_t(mu.converted[0] | mu.converted[1] << 8), 0);
  EXPECT_EQ(int16_t(mu.converted[2] | mu.converted[3] << 8), 32124);
}

TEST(WavReader, ImaAdpcmBlocksDecodeToTheirSampleCount) {
  // One mono block of 36 bytes: a header (first sample 1000, step index 0) and 32 bytes of
  // nibbles give 1 + 64 samples.
  std::vector<uint8_t> block = {0xE8, 0x03, 0, 0};
  block.resize(36, 0x00);
  audio::WavSound wav;
  ASSERT_EQ(audio::read_wav(wav_with(0x11, 1, 8000, 36, 4, block), wav), audio::WavResult::ok);
  EXPECT_EQ(wav.data_size, 65u * 2);
  EXPECT_EQ(int16_t(wav.converted[0] | wav.converted[1] << 8), 1000);
}

// The mixer alone: one voice at the device's rate is copied exactly once its start ramp is
// over; the pan silences the far side; frequency 512 reads one and a half frames per frame.
TEST(Mixer, PlaysAVoiceExactlyWithPanAndRate) {
  audio::Mixer mixer(kRate);
  const audio::PcmFormat f{2, 16, kRate};
  const auto id = mixer.create(f, kRate * 4);
  std::vector<uint8_t> pcm(size_t(kRate) * 4);
  for (size_t i = 0; i < pcm.size(); i += 2) {
    const int16_t v = int16_t(i / 4 % 1000);
    std::memcpy(&pcm[i], &v, 2);
  }
  mixer.write(id, 0, pcm);
  mixer.set_volume(id, 0);
  mixer.play(id);
  std::vector<float> out(2000 * 2, 0.0f);
  mixer.render(out.data(), 2000);
  for (int i = kRampFrames; i < 2000; ++i) {
    ASSERT_EQ(out[size_t(i) * 2], float(i % 1000) / 32768.0f) << i;
    ASSERT_EQ(out[size_t(i) * 2 + 1], float(i % 1000) / 32768.0f) << i;
  }
  EXPECT_EQ(mixer.cursor(id), 2000u * 4);

  mixer.set_pan(id, -10000);
  mixer.set_frequency(id, kRate * 3 / 2);
  std::fill(out.begin(), out.end(), 0.0f);
  mixer.render(out.data(), 1000);
  for (int i = kRampFrames; i < 1000; ++i) {
    const double at = 2000 + i * 1.5;  // the frame read, between two frames of the ring
    ASSERT_EQ(out[size_t(i) * 2 + 1], 0.0f) << i;
    if (int(at) % 1000 == 999) continue;  // the pattern wraps to 0 there
    ASSERT_NEAR(out[size_t(i) * 2], std::fmod(at, 1000.0) / 32768.0, 1e-6) << i;
  }
}

// A machine with the sound engine started on the headless device, its mix kept, and the
// sound files of the test in its game folder.
struct SoundMachine {
  explicit SoundMachine(const std::string& script,
                        const std::map<std::string, std::vector<uint8_t>>& sounds = {
                            {"dc.wav", dc_wav(1000)}}) {
    for (const auto& [name, bytes] : sounds) dir.write(name, bytes);
    m = std::make_unique<CommandMachine>(Sources{{"main.kts", script}});
    m->files.set_game_dir(dir.path() + "/");
    device().keep_samples(true);
    m->sound.start(2);
  }
  platform::HeadlessAudioDevice& device() {
    return static_cast<platform::HeadlessPlatform&>(*m->platform).headless_audio();
  }
  // The left and right samples at frame i of the mix.
  int left(size_t i) { return device().samples().at(i * 2); }
  int right(size_t i) { return device().samples().at(i * 2 + 1); }
  // The frame at which the first voice after `from` started: its start ramp makes the next
  // frame the first that is not silent.
  size_t onset(size_t from = 0) {
    const auto& v = device().samples();
    for (size_t i = from; i * 2 < v.size(); ++i)
      if (v[i * 2] != 0) return i - 1;
    return 0;
  }
  size_t mixed() { return device().samples().size() / 2; }
  void frames(int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(m->frame(), 0);
  }
  VoiceSnapshot voice(const std::string& path) {
    VoiceSnapshot v;
    v.state = 99;
    m->sound.snapshot(path, 0, v);
    return v;
  }
  test::TempDir dir;
  std::unique_ptr<CommandMachine> m;
};

TEST(SoundCommands, APlayedToneIsMixedSampleExactlyAndItsPositionIsReadBack) {
  SoundMachine s(
      "global int pos = 0\n"
      "global int playing = 0\n"
      "*SYSTEM_START\n"
      "  sound path=\"tone\" file=\"dc.wav\" play=1\n"
      "  wait frames=25\n"
      "  sound_info path=\"tone\" position=1 out=pos\n"
      "  sound_info path=\"tone\" playing=1 out=playing\n"
      "  wait frames=1000\n");
  s.frames(30);
  // The keep-alive voice is silence; the tone starts within the first milliseconds (the play
  // waits for the sound thread's pass) and ramps in.
  const size_t t = s.onset();
  EXPECT_LE(t, size_t(kRate / 1000 * 2));
  EXPECT_GT(s.left(t + kRampFrames / 2), 0);
  EXPECT_LT(s.left(t + kRampFrames / 2), 8192);
  for (size_t i = t + kRampFrames; i < t + 20000; ++i) {
    ASSERT_EQ(s.left(i), 8192) << i;
    ASSERT_EQ(s.right(i), 8192) << i;
  }
  EXPECT_EQ(s.m->integer("playing"), 1);
  // 25 frames of 16 ms after the play: the position trails by at most one idle pass.
  EXPECT_LE(s.m->integer("pos"), 25 * 16 + 1);
  EXPECT_GE(s.m->integer("pos"), 25 * 16 - 20);
  const VoiceSnapshot keep = s.voice("S0/ROOT");
  EXPECT_TRUE(keep.playing());
  EXPECT_EQ(keep.length, 500u);  // half a second, not 0 whole seconds
  // Its 8-bit silence has level 0 in both channels (the second of a mono voice is the first).
  EXPECT_EQ(s.m->sound.sample_level("S0/ROOT", 0), 0);
  EXPECT_EQ(s.m->sound.sample_level("S0/ROOT", 1), 0);
  EXPECT_GT(s.m->sound.sample_level("S0/tone", 1), 8000);
}

TEST(SoundCommands, PlayCountsLoopsAndStopsAtTheEndOfTheLastPass) {
  SoundMachine s(
      "global int done1 = -1\n"
      "*SYSTEM_START\n"
      "  sound path=\"tone\" file=\"dc.wav\" play_count=2 play=1\n"
      "  wait frames=9\n"
      "  sound_info path=\"tone\" plays_done=1 out=done1\n"
      "  wait frames=1000\n",
      {{"dc.wav", dc_wav(100)}});
  s.frames(20);
  // Two passes of 100 ms, then silence, to the sample.
  const size_t t = s.onset();
  EXPECT_EQ(s.left(t + 9599), 8192);
  EXPECT_EQ(s.left(t + 9600), 0);
  EXPECT_EQ(s.m->integer("done1"), 1);
  EXPECT_EQ(s.voice("S0/tone").state, audio::kUnloaded);
}

TEST(SoundCommands, RateAndNegativeStartAreHeardWhereTheyShouldBe) {
  SoundMachine s(
      "*SYSTEM_START\n"
      "  sound path=\"fast\" file=\"dc.wav\" frequency=512 play_count=1 play=1\n"
      "  wait frames=30\n"
      "  sound_delete path=\"fast\"\n"
      "  sound path=\"late\" file=\"dc.wav\" start=-100 pan=0 play=1\n"
      "  wait frames=1000\n",
      {{"dc.wav", dc_wav(100)}});
  s.frames(60);
  // 100 ms at one and a half times the rate: 3200 frames.
  const size_t t = s.onset();
  EXPECT_EQ(s.left(t + 3199), 8192);
  EXPECT_EQ(s.left(t + 3200), 0);
  // The second voice starts about half a second later with 100 ms of inserted silence: its
  // first sound comes at full level (its start ramp ran during the silence), panned left.
  const size_t late = s.onset(t + 3200) + 1;
  EXPECT_GT(late, t + size_t(kRate) * 480 / 1000 + 4800 - 960);
  EXPECT_EQ(s.left(late), 8192);
  EXPECT_EQ(s.right(late), 0);
  EXPECT_EQ(s.voice("S0/late").start_position, -100);
}

TEST(SoundCommands, EightBitSilenceIsQuiet) {
  // Inserted silence and the fill after the last pass of an 8-bit voice mix as 0, not as the
  // full negative swing that a zero byte is in unsigned samples.
  SoundMachine s(
      "*SYSTEM_START\n"
      "  sound path=\"v\" file=\"u8.wav\" start=-50 play_count=1 play=1\n"
      "  wait frames=1000\n",
      {{"u8.wav", dc_wav(100, 8000, 1, 8)}});
  s.frames(30);
  // 50 ms of silence, 100 ms of the voice, then the fill after its only pass.
  const size_t t = s.onset() + 1;
  EXPECT_GT(t, 2300u);
  for (size_t i = 0; i < t; ++i) ASSERT_EQ(s.left(i), 0) << i;
  EXPECT_EQ(s.left(t + 2400), 8192);  // 32 of 128 is a quarter of full scale
  // (the last frame blends into the silence over one source frame: six of the device's)
  for (size_t i = t + 4806; i < t + 9600; ++i) ASSERT_EQ(s.left(i), 0) << i;
}

TEST(SoundCommands, FadesReachTheirTargetAndStopsWithoutTimeAreImmediate) {
  SoundMachine s(
      "*SYSTEM_START\n"
      "  sound path=\"small\" file=\"dc.wav\" volume=1 play=1 fade=2000\n"
      "  sound path=\"replay\" file=\"dc.wav\" play=1 fade=1000\n"
      "  wait frames=10\n"
      "  sound path=\"replay\" play=1 fade=100\n"
      "  sound path=\"out\" file=\"dc.wav\" play=1\n"
      "  wait frames=5\n"
      "  sound path=\"out\" play=0\n"
      "  sound path=\"again\" file=\"dc.wav\" play=1 fade=300\n"
      "  sound path=\"again\" play=1\n"
      "  sound path=\"down\" file=\"dc.wav\" volume=0\n"
      "  sound path=\"down\" volume=200 play=1 fade=1000\n"
      "  wait frames=30\n"
      "  sound path=\"down\" play=0 fade=1000\n"
      "  wait frames=1000\n",
      {{"dc.wav", dc_wav(5000)}});
  s.frames(20);
  // A replay during the fade-in with the same target still ends its fade.
  VoiceSnapshot replay = s.voice("S0/replay");
  EXPECT_EQ(replay.state, audio::kPlaying);
  EXPECT_EQ(replay.volume, 256);
  // A stop with no time is at once.
  EXPECT_EQ(s.voice("S0/out").state, audio::kUnloaded);
  // Target 1 over 2 s: the slope is 0 in the arithmetic, yet the fade ends at its time.
  EXPECT_EQ(s.voice("S0/small").state, audio::kFadingIn);
  // A restart of a fade-in with no time is at once too.
  EXPECT_EQ(s.voice("S0/again").state, audio::kPlaying);
  EXPECT_EQ(s.voice("S0/again").volume, 256);
  // A fade-out from a fade-in whose previous target was 0 still fades from where it is.
  s.frames(35);
  const VoiceSnapshot down = s.voice("S0/down");
  EXPECT_EQ(down.state, audio::kFadingOut);
  EXPECT_GT(down.volume, 20);
  EXPECT_LT(down.volume, 100);
  s.frames(85);
  VoiceSnapshot small = s.voice("S0/small");
  EXPECT_EQ(small.state, audio::kPlaying);
  EXPECT_EQ(small.volume, 1);
}

TEST(SoundCommands, TheAudibleSwitchKeepsAVolumeStillInTheRing) {
  SoundMachine s(
      "*SYSTEM_START\n"
      "  sound path=\"g/\" volume=128\n"
      "  sound path=\"g/v\" file=\"dc.wav\" play=1\n"
      "  sound path=\"g/v\" volume=100\n"
      "  sound path=\"g/v\" audible=1\n"
      "  wait frames=1000\n");
  s.frames(10);
  EXPECT_EQ(s.voice("S0/g/v").volume, 100);
  // Group 128 of 256 times voice 100: 50 of 256.
  const double gain = std::pow(10.0, audio::volume_centibels(50) / 2000.0);
  EXPECT_NEAR(s.left(s.mixed() - 1), 8192 * gain, 1.0);
}

TEST(SoundCommands, ALoopStartPastTheEndLoopsFromTheBeginning) {
  SoundMachine s(
      "global int done = 0\n"
      "*SYSTEM_START\n"
      "  sound path=\"v\" file=\"dc.wav\" end=50 loop_start=80 play=1\n"
      "  wait frames=32\n"
      "  sound_info path=\"v\" plays_done=1 out=done\n"
      "  wait frames=1000\n",
      {{"dc.wav", dc_wav(100)}});
  s.frames(40);
  // 32 frames of 16 ms are about ten passes of 50 ms (each found by the thread's next pass),
  // not one pass per thread pass.
  EXPECT_GE(s.m->integer("done"), 7);
  EXPECT_LE(s.m->integer("done"), 11);
}

TEST(SoundCommands, AnInactiveGamePausesEverySoundAndResumesWhereItWas) {
  SoundMachine s(
      "*SYSTEM_START\n"
      "  sound path=\"v\" file=\"dc.wav\" play=1\n"
      "  wait frames=1000\n",
      {{"dc.wav", dc_wav(5000)}});
  s.frames(10);
  s.m->sound.set_activity(false, false, false);
  s.frames(2);
  const VoiceSnapshot paused = s.voice("S0/v");
  EXPECT_EQ(s.m->sound.sample_level("S0/v", 0), -1);
  const size_t quiet = s.device().samples().size() / 2;
  s.frames(20);
  EXPECT_EQ(s.left(quiet + 1000), 0);
  EXPECT_EQ(s.voice("S0/v").played_bytes, paused.played_bytes);
  s.m->sound.set_activity(true, false, false);
  s.frames(10);
  // Ten frames later the position moved on by about ten frames' time, without a jump.
  const int64_t moved = s.voice("S0/v").position_ms() - paused.position_ms();
  EXPECT_GE(moved, 10 * 16 - 25);
  EXPECT_LE(moved, 10 * 16 + 1);
  EXPECT_EQ(s.left(s.device().samples().size() / 2 - 1), 8192);
}

TEST(SoundCommands, InformationAnswersAndMissingNodes) {
  SoundMachine s(
      "global int vol = -1\n"
      "global int len = -1\n"
      "global int missing = 7\n"
      "global real missing_real = 7.5\n"
      "global text missing_text = \"x\"\n"
      "global text name = \"\"\n"

      "global int channels = 0\n"
      "global int owner = -1\n"
      "*SYSTEM_START\n"
      "  sound path=\"v\" file=\"dc.wav\" volume=200\n"
      "  wait frames=1\n"
      "  sound_info path=\"v\" volume=1 play_count=1 out=vol\n"
      "  sound_info path=\"v\" play_count=1 length=1 out=len\n"
      "  sound_info path=\"v\" channels=1 out=channels\n"
      "  sound_info path=\"v\" pcm_owner=1 out=owner\n"
      "  sound_info path=\"nothing\" volume=1 out=missing\n"
      "  sound_info path=\"nothing\" volume=1 out=missing_real\n"
      "  sound_info path=\"nothing\" file_name=1 out=missing_text\n"
      "  sound_info path=\"v\" file_name=1 out=name\n"

      "  wait frames=1000\n");
  s.frames(2);
  EXPECT_EQ(s.m->integer("vol"), 200);
  EXPECT_EQ(s.m->integer("len"), 1000);
  EXPECT_EQ(s.m->integer("channels"), 2);
  EXPECT_EQ(s.m->integer("owner"), 0);
  EXPECT_EQ(s.m->integer("missing"), 0);
  EXPECT_EQ(s.m->script.variables.slot(s.m->program.declarations[3].id)->reals.at(0), 0.0);
  EXPECT_EQ(s.m->text("missing_text"), "");
  EXPECT_EQ(s.m->text("name"), "dc.wav");
  EXPECT_EQ(s.m->take_error(), 0);
}

TEST(SoundCommands, DeletingAGroupStopsEveryVoiceBelowIt) {
  SoundMachine s(
      "global int a = -1\n"
      "global int b = -1\n"
      "*SYSTEM_START\n"
      "  sound path=\"g/a\" file=\"dc.wav\" play=1\n"
      "  sound path=\"g/sub/b\" file=\"dc.wav\" play=1\n"
      "  sound_delete path=\"g\"\n"
      "  sound_info path=\"g/a\" playing=1 out=a\n"
      "  sound_delete path=\"g/\"\n"
      "  sound_info path=\"g/sub/b\" playing=1 out=b\n"
      "  wait frames=1000\n");
  s.frames(3);
  EXPECT_EQ(s.m->integer("a"), 1);  // "g" without the slash names no voice
  EXPECT_EQ(s.m->integer("b"), 0);
  EXPECT_EQ(s.m->sound.playing_voices(), 1);  // the keep-alive voice
  s.frames(1);
  EXPECT_EQ(s.left(s.device().samples().size() / 2 - 1), 0);
}

TEST(SoundCommands, OggVorbisPlaysAndDamagedFilesStaySilent) {
  const auto ogg = sdk::write_ogg(sdk::sine(440, 0.5, kRate, kRate * 3 / 10, 1), 1, kRate);
  auto damaged = ogg;
  for (size_t i = 200; i < damaged.size(); i += 7) damaged[i] ^= 0x5A;
  SoundMachine s(
      "global int len = 0\n"
      "global int owner = 0\n"
      "global int bad = -1\n"
      "*SYSTEM_START\n"
      "  sound path=\"v\" file=\"sine.ogg\" play=1\n"
      "  sound_info path=\"v\" length=1 out=len\n"
      "  sound_info path=\"v\" pcm_owner=1 out=owner\n"
      "  sound path=\"w\" file=\"bad.ogg\" play=1\n"
      "  sound path=\"x\" file=\"half.ogg\" play=1\n"
      "  sound_info path=\"w\" playing=1 out=bad\n"
      "  wait frames=1000\n",
      {{"sine.ogg", ogg},
       {"bad.ogg", damaged},
       {"half.ogg", std::vector<uint8_t>(ogg.begin(), ogg.begin() + long(ogg.size() / 2))}});
  s.frames(15);
  EXPECT_EQ(s.m->integer("len"), 300);
  EXPECT_EQ(s.m->integer("owner"), 1);
  int peak = 0;
  for (size_t i = 1000; i < 10000; ++i) peak = std::max(peak, std::abs(s.left(i)));
  EXPECT_GT(peak, 10000);
  EXPECT_EQ(s.m->take_error(), 0);
}

TEST(SoundRing, AFullRingRefusesVisiblyInsteadOfDroppingWhatIsPending) {
  RunState state;
  ErrorReporter errors{state.stop};
  std::vector<int> reports;
  errors.set_log_sink(
      [&](int n, const std::string&, const ErrorLocation&) { reports.push_back(n); });
  FileLayer files{errors};
  auto platform = platform::make_headless_platform({});
  audio::SoundSystem sound(*platform, files, errors);  // no thread: nothing drains the ring
  audio::SoundNode* node;
  {
    std::lock_guard lock(sound.lock());
    node = sound.create("S0/v", 0);
  }
  audio::RequestRing::Ticket first;
  for (uint32_t i = 0; i + 1 < audio::RequestRing::kSize; ++i) {
    const auto t = sound.post(node, audio::Request::exists, 0);
    ASSERT_NE(t.sequence, 0u);
    if (i == 0) first = t;
  }
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(sound.post(node, audio::Request::exists, 0).sequence, 0u);
  EXPECT_EQ(reports, std::vector<int>{audio::kErrorSoundRingFull});
  // A waiter never hangs: without a thread it runs the passes itself.
  sound.wait(first);
  sound.remove(node);
}

TEST(SoundCommands, TheExampleGameSoundsTheSameOnEveryHeadlessRun) {
  test::TempDir out;
  const std::string game = test::copy_example_game(out);
  std::vector<std::vector<uint8_t>> mixes;
  for (const char* name : {"a.wav", "b.wav"}) {
    const auto r = test::run_program(
        {KESTRO_BIN, "--headless", "--frames", "200", "--audio-out", out.file(name), game});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream f(out.file(name), std::ios::binary);
    mixes.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // 200 frames of 60 per second, 48000 stereo 16-bit frames a second, after the header.
  EXPECT_NEAR(double(mixes[0].size()), 44 + 200.0 / 60 * 48000 * 4, 48000 * 4 * 0.05);
  EXPECT_TRUE(mixes[0] == mixes[1]);
  int peak = 0;
  for (size_t i = 44; i + 1 < mixes[0].size(); i += 2)
    peak = std::max(peak, std::abs(int(int16_t(mixes[0][i] | mixes[0][i + 1] << 8))));
  EXPECT_GT(peak, 2000);  // the music and the chime are there
}

}  // namespace
}  // namespace kestro
