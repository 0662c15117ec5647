// Theora movies in layers: the decoder over movies we encode here, the frame step on the virtual
// clock, the movie commands and their queries, and damaged or vanishing movie files.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "movies/movie_player.h"
#include "movies/theora_decoder.h"
#include "movies/yuv_to_bgra.h"
#include "platform/headless/headless_platform.h"
#include "tests/support/command_machine.h"
#include "tests/support/script_run.h"
#include "tests/support/test_game.h"
#include "tools/sdk/movie_writer.h"
#include "tools/sdk/sound_writer.h"

namespace kestro {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes make_movie(int frames, int width = 64, int height = 48, double tone_hz = 440) {
  sdk::MovieRecipe r;
  r.frames = frames;
  r.width = width;
  r.height = height;
  r.tone_hz = tone_hz;
  return sdk::write_theora_movie(r);
}

movies::MovieFileAccess access(const Bytes& file) {
  return {[&file](uint8_t* to, size_t offset, size_t count) -> size_t {
            if (offset >= file.size()) return 0;
            const size_t n = std::min(count, file.size() - offset);
            std::memcpy(to, file.data() + offset, n);
            return n;
          },
          [&file] { return file.size(); }};
}

// A frame buffer for the decoder alone, as the engine keeps one.
struct Buffer {
  int width = 0, height = 0, resizes = 0;
  Bytes pixels;
  movies::MovieFrameTarget target() {
    return {[this](int r) { return pixels.data() + size_t(r) * size_t(width) * 4; },
            [this](int w, int h) {
              width = w, height = h, ++resizes;
              pixels.assign(size_t(w) * size_t(h) * 4, 0);
            }};
  }
  int marker() const {
    return sdk::read_frame_marker(pixels.data(), size_t(width) * 4, width, height);
  }
};

// The movie's Theora stream written again with `change` applied to each packet (its index and
// bytes), without the sound: how damaged packets and headers are made with valid page checksums.
Bytes remux(const Bytes& file, const std::function<void(size_t, Bytes&)>& change) {
  const auto packets = movies::read_ogg_stream(
      access(file), [](std::span<const uint8_t> p) { return p.size() > 1 && p[0] == 0x80; },
      file.size());
  Bytes out;
  ogg_stream_state s;
  ogg_stream_init(&s, 7);
  ogg_page page;
  auto flush = [&](bool all) {
    while (all ? ogg_stream_flush(&s, &page) : ogg_stream_pageout(&s, &page)) {
      out.insert(out.end(), page.header, page.header + page.header_len);
      out.insert(out.end(), page.body, page.body + page.body_len);
    }
  };
  for (size_t i = 0; i < packets.count(); ++i) {
    Bytes p(packets.packet(i).begin(), packets.packet(i).end());
    change(i, p);
    ogg_packet op{};
    op.packet = p.data();
    op.bytes = long(p.size());
    op.b_o_s = i == 0;
    op.e_o_s = i + 1 == packets.count();
    op.granulepos = i < 3 ? 0 : int64_t(i - 3);
    op.packetno = int64_t(i);
    ogg_stream_packetin(&s, &op);
    flush(i < 3);
  }
  flush(true);
  ogg_stream_clear(&s);
  return out;
}

TEST(YuvToBgra, VectorAndPlainFormsGiveTheSameBytes) {
  std::mt19937 random(7);
  Bytes y(80), u(80), v(80);
  for (int round = 0; round < 50; ++round) {
    for (size_t i = 0; i < y.size(); ++i)
      y[i] = uint8_t(random()), u[i] = uint8_t(random()), v[i] = uint8_t(random());
    for (int shift : {0, 1})
      for (int width : {1, 15, 16, 17, 33, 48, 64, 79}) {
        Bytes a(size_t(width) * 4), b(size_t(width) * 4);
        movies::yuv_row_to_bgra(y.data(), u.data(), v.data(), a.data(), width, shift);
        movies::yuv_row_to_bgra_plain(y.data(), u.data(), v.data(), b.data(), width, shift);
        ASSERT_EQ(a, b) << "width " << width << " shift " << shift;
      }
  }
  // Video black and white reach the full range; grey has no colour.
  const uint8_t levels[] = {16, 235, 126}, grey[] = {128};
  uint8_t out[4];
  const uint8_t want[] = {0, 255, 129};
  for (int i = 0; i < 3; ++i) {
    movies::yuv_row_to_bgra(&levels[i], grey, grey, out, 1, 1);
    EXPECT_EQ(out[0], want[i]);
    EXPECT_EQ(out[1], want[i]);
    EXPECT_EQ(out[2], want[i]);
    EXPECT_EQ(out[3], 255);
  }
}

// One pass over a movie with pictures and sound gives each stream exactly as a pass of its own
// does; a kind the file lacks comes back empty, and a stream is never given to two kinds.
TEST(OggStreams, OnePassGivesEachStreamAsItsOwnPassDoes) {
  const Bytes file = make_movie(12);
  const auto theora = [](std::span<const uint8_t> p) { return p.size() > 1 && p[0] == 0x80; };
  const auto vorbis = [](std::span<const uint8_t> p) { return p.size() > 1 && p[0] == 0x01; };
  const auto nothing = [](std::span<const uint8_t>) { return false; };
  const auto any = [](std::span<const uint8_t>) { return true; };
  const auto both = movies::read_ogg_streams(access(file), {vorbis, nothing, theora}, file.size());
  ASSERT_EQ(both.size(), 3u);
  for (auto [got, test] : {std::pair{&both[0], +vorbis}, std::pair{&both[2], +theora}}) {
    const auto alone = movies::read_ogg_stream(access(file), test, file.size());
    ASSERT_GT(alone.count(), 3u);
    EXPECT_EQ(got->bytes, alone.bytes);
    EXPECT_EQ(got->ends, alone.ends);
    EXPECT_EQ(got->serial, alone.serial);
    EXPECT_EQ(got->last_granule, alone.last_granule);
  }
  EXPECT_EQ(both[1].count(), 0u);
  const auto twice = movies::read_ogg_streams(access(file), {any, any}, file.size());
  EXPECT_NE(twice[0].serial, twice[1].serial);
  EXPECT_GT(twice[1].count(), 0u);
  // The limit holds for each stream on its own: one that stops leaves the other going.
  const size_t small = both[2].packet(0).size() + both[2].packet(1).size() + 10;
  const auto limited = movies::read_ogg_streams(access(file), {theora, vorbis}, small);
  EXPECT_EQ(limited[0].count(), 2u);
  EXPECT_EQ(limited[1].ends, movies::read_ogg_stream(access(file), vorbis, small).ends);
  const auto sound_whole = movies::read_ogg_streams(access(file), {theora, vorbis}, file.size());
  EXPECT_EQ(sound_whole[1].ends, both[0].ends);
}

TEST(TheoraDecoder, DecodesFramesByIndexForwardAndBack) {
  const Bytes file = make_movie(12);
  ASSERT_FALSE(file.empty());
  Buffer buffer;
  movies::TheoraMovieDecoder d;
  d.set_vertical_reverse(true);
  ASSERT_TRUE(d.load(access(file), buffer.target()));
  EXPECT_EQ(buffer.resizes, 1);
  EXPECT_EQ(buffer.width, 64);
  EXPECT_EQ(buffer.height, 48);
  EXPECT_EQ(d.total_frames(), 12);
  EXPECT_EQ(d.total_time_ms(), 400);
  EXPECT_EQ(d.now_frame(), -1);
  for (int i : {0, 1, 2, 7, 11, 3, 3, 0}) {
    ASSERT_TRUE(d.decode_frame(i)) << i;
    EXPECT_EQ(buffer.marker(), i);
    EXPECT_EQ(d.now_frame(), i);
  }
  EXPECT_FALSE(d.decode_frame(12));
  EXPECT_FALSE(d.decode_frame(-1));
  EXPECT_EQ(d.now_frame(), 0);

  // Without the vertical reverse the picture's top row is the buffer's last.
  movies::TheoraMovieDecoder bottom_up;
  Buffer flipped;
  ASSERT_TRUE(bottom_up.load(access(file), flipped.target()));
  ASSERT_TRUE(bottom_up.decode_frame(9));
  Bytes upright(flipped.pixels.size());
  const size_t pitch = size_t(flipped.width) * 4;
  for (int r = 0; r < flipped.height; ++r)
    std::memcpy(upright.data() + size_t(r) * pitch,
                flipped.pixels.data() + size_t(flipped.height - 1 - r) * pitch, pitch);
  EXPECT_EQ(sdk::read_frame_marker(upright.data(), pitch, flipped.width, flipped.height), 9);

  // A picture that starts at an odd column of the coded frame splits its chroma pairs: it
  // decodes to the same picture as one that starts at the frame's edge (up to the coding loss;
  // a column off would put the marker's edges 200 levels apart).
  sdk::MovieRecipe recipe;
  recipe.width = 61;
  recipe.height = 30;
  recipe.frames = 4;
  recipe.quality = 63;
  recipe.tone_hz = 0;
  Buffer pictures[2];
  for (int k = 0; k < 2; ++k) {
    recipe.picture_x = k ? 3 : 0;
    const Bytes file = sdk::write_theora_movie(recipe);
    movies::TheoraMovieDecoder decoder;
    decoder.set_vertical_reverse(true);
    ASSERT_TRUE(decoder.load(access(file), pictures[k].target()));
    ASSERT_TRUE(decoder.decode_frame(3));
    EXPECT_EQ(pictures[k].marker(), 3);
  }
  ASSERT_EQ(pictures[1].width, 61);
  int worst = 0;
  for (size_t i = 0; i < pictures[0].pixels.size(); ++i)
    worst = std::max(worst, std::abs(int(pictures[0].pixels[i]) - int(pictures[1].pixels[i])));
  EXPECT_LT(worst, 40);
}

TEST(TheoraDecoder, DamagedInputFailsOnlyWhatItTouches) {
  const Bytes good = make_movie(20);
  // Not a movie at all, an Ogg file of sound only, and truncated copies: nothing to decode, or
  // fewer frames, never a crash.
  const Bytes sound_only = sdk::write_ogg(sdk::sine(440, 0.3, 22050, 22050, 1), 1, 22050);
  for (const Bytes& file : {Bytes{}, Bytes{'O', 'g', 'g', 'S'}, Bytes(5000, 0x5A), sound_only,
                            Bytes(good.begin(), good.begin() + 60),
                            Bytes(good.begin(), good.begin() + long(good.size() / 2))}) {
    Buffer buffer;
    movies::TheoraMovieDecoder d;
    const bool loaded = d.load(access(file), buffer.target());
    EXPECT_LT(d.total_frames(), 20);
    for (int i = 0; i < 20; ++i) {
      const bool decoded = d.decode_frame(i);
      EXPECT_TRUE(!decoded || (loaded && i < d.total_frames()));
      if (decoded) {
        EXPECT_EQ(buffer.marker(), i);
      }
    }
  }

  // A packet that is not a frame fails its own frame; the frames before it are intact and later
  // ones still decode. Garbage where a frame should be decodes to something, but nothing breaks.
  const Bytes damaged = remux(good, [](size_t i, Bytes& p) {
    if (i == 3 + 6) p.assign({0xC0, 0xFF, 0x13, 0x37});
    if (i == 3 + 12) p.assign({0x00, 0xFF, 0x13, 0x37});
  });
  Buffer buffer;
  movies::TheoraMovieDecoder d;
  d.set_vertical_reverse(true);
  ASSERT_TRUE(d.load(access(damaged), buffer.target()));
  EXPECT_EQ(d.total_frames(), 20);
  ASSERT_TRUE(d.decode_frame(5));
  EXPECT_EQ(buffer.marker(), 5);
  EXPECT_FALSE(d.decode_frame(6));
  EXPECT_EQ(buffer.marker(), 5);  // the buffer keeps what it held
  EXPECT_TRUE(d.decode_frame(11));
  EXPECT_EQ(buffer.marker(), 11);
  d.decode_frame(12);
  EXPECT_TRUE(d.decode_frame(19));
}

TEST(TheoraDecoder, AbsurdFrameSizesAreRefusedBeforeAnyDecoderMemory) {
  // The identification header's frame size in macroblocks (bytes 10..13) and picture size
  // (bytes 14..19) set to the largest the format can say.
  const Bytes huge = remux(make_movie(3), [](size_t i, Bytes& p) {
    if (i != 0) return;
    p[10] = p[11] = p[12] = p[13] = 0xFF;
    p[14] = 0x0F, p[15] = 0xFF, p[16] = 0xF0;
    p[17] = 0x0F, p[18] = 0xFF, p[19] = 0xF0;
  });
  movies::TheoraMovieDecoder d;
  bool resized = false;
  EXPECT_FALSE(d.load(access(huge), {[](int) -> uint8_t* { return nullptr; },
                                     [&](int w, int h) {
                                       resized = true;
                                       EXPECT_EQ(w, 0xFFFF0);
                                       EXPECT_EQ(h, 0xFFFF0);
                                     }}));
  EXPECT_TRUE(resized);
  EXPECT_EQ(d.total_frames(), 0);
  EXPECT_FALSE(d.decode_frame(0));
}

// The movie commands on the script machine, the frame step driven as the engine drives it.
struct MovieMachine {
  MovieMachine(const std::string& body, const std::map<std::string, Bytes>& files) {
    for (const auto& [name, bytes] : files) dir.write(name, bytes);
    m = std::make_unique<test::CommandMachine>(std::map<std::string, std::string>{
        {"main.kts",
         "global int n = -1\nglobal int h = -1\nglobal int v = -1\nglobal int p = -1\n"
         "global int after = 0\n*SYSTEM_START\n" +
             body + "  after = 1\n  wait frames=1000\n"}});
    m->files.set_game_dir(dir.path() + "/");
    EXPECT_EQ(m->layers.create_root_trees(640, 480), 0);
    m->movie.message_box = [this](std::string_view text) { boxes.emplace_back(text); };
    m->movie.notice = [this](std::string_view text) { notices.emplace_back(text); };
  }
  // One engine frame: the movie's frame step, then the scripts.
  void frame() {
    m->movie.step(m->platform->now_ms());
    m->frame();
  }
  graphics::LayerNode* layer() { return m->layers.find_node(m->layers.root(), "W0/mv", 0); }
  int marker() {
    const graphics::PixelBuffer& p = *layer()->record->pixels;
    return sdk::read_frame_marker(p.row(0), p.pitch(), p.width(), p.height());
  }
  test::TempDir dir;
  std::unique_ptr<test::CommandMachine> m;
  std::vector<std::string> boxes, notices;
};

const char* kLayer = "  layer path=\"mv\" image=\"\" width=64 height=48 z=1\n";

TEST(MovieCommands, PlaysThirtyFramesASecondAndEndsAfterTheLast) {
  MovieMachine s(std::string(kLayer) + "  movie_play layer=\"mv\" file=\"Movie/Opening.OGV\"\n",
                 {{"movie/opening.ogv", make_movie(90)}});
  const uint32_t start = s.m->platform->now_ms();
  s.frame();
  EXPECT_EQ(s.m->take_error(), 0);
  ASSERT_TRUE(s.m->movie.playing());
  EXPECT_EQ(s.m->movie.total_frames(), 90);
  EXPECT_EQ(s.marker(), 0);
  // The resize from the start size of 1 x 1 came before the first frame, with its notice.
  ASSERT_EQ(s.notices.size(), 1u);
  EXPECT_EQ(sjis_to_utf8(s.notices[0]), "メモリ確保します. OGV_SX = 64, OGV_SY = 48");
  int frames = 1;
  while (s.m->movie.playing() && frames < 400) {
    const uint32_t elapsed = s.m->platform->now_ms() - start;
    s.frame();
    ++frames;
    if (elapsed < 3000) {
      ASSERT_TRUE(s.m->movie.playing()) << elapsed;
      ASSERT_EQ(s.marker(), int(elapsed * 30 / 1000)) << "at " << elapsed << " ms";
      ASSERT_EQ(s.m->movie.current_frame(), int(elapsed * 30 / 1000));
    } else {
      // The first step at or after 3000 ms ends a movie of 90 frames; the layer keeps the last.
      EXPECT_FALSE(s.m->movie.playing());
      EXPECT_EQ(s.marker(), 89);
      EXPECT_LT(elapsed, 3000u + 16u);
    }
  }
  EXPECT_FALSE(s.m->movie.playing());
  EXPECT_EQ(s.m->integer("after"), 1);
  EXPECT_TRUE(s.boxes.empty());
}

TEST(MovieCommands, StopKeepsTheShownFrameAndQueriesAnswer) {
  const Bytes mpeg2{0, 0, 1, 0xBA, 0x44, 9}, mpeg1{0, 0, 1, 0xBA, 0x21}, other{0, 0, 1, 0xBA, 0x10};
  MovieMachine s(std::string(kLayer) +
                     "  movie_query out=h height=1\n"
                     "  movie_play layer=\"mv\" file=\"a.ogv\" height-=80\n"
                     "  movie_query out=h height=1 volume=1\n"
                     "  movie_query out=v volume=1\n"
                     "  movie_query out=p playing=1\n"
                     "  movie_query out=n sample=1\n"
                     "  wait frames=10\n"
                     "  movie_stop\n"
                     "  movie_query out=n probe=\"B.MPG\"\n"
                     "  ignored76 p0=1 p1=2\n",
                 {{"a.ogv", make_movie(60)}, {"b.mpg", mpeg2}});
  for (int i = 0; i < 20; ++i) s.frame();
  EXPECT_EQ(s.m->take_error(), 0);
  EXPECT_FALSE(s.m->movie.playing());
  EXPECT_EQ(s.m->integer("h"), 480 - 80);  // relative to the main window's height
  EXPECT_EQ(s.m->integer("v"), 256);       // the media-player movie's volume
  EXPECT_EQ(s.m->integer("p"), 0);
  EXPECT_EQ(s.m->integer("n"), 2);
  EXPECT_EQ(s.m->integer("after"), 1);
  // Stopped after ten frames of 16 ms: the layer keeps the frame of the last step.
  EXPECT_GE(s.m->movie.current_frame(), 4);
  EXPECT_EQ(s.marker(), s.m->movie.current_frame());

  struct Probe {
    std::map<std::string, Bytes> files;
    int want;
  } probes[] = {{{{"b.mpg", mpeg2}}, 2},
                {{{"b.mpg", mpeg1}}, 1},
                {{{"b.mpg", other}}, 255},
                {{{"b.mpg", make_movie(1)}}, 255},
                {{{"b.mpg", Bytes{0, 0, 1}}}, 255},
                {{}, 0}};
  for (const auto& probe : probes) {
    MovieMachine q("  movie_query out=n probe=\"b.mpg\"\n", probe.files);
    q.frame();
    EXPECT_EQ(q.m->integer("n"), probe.want);
  }
}

TEST(MovieCommands, MissingLayerAndMissingFiles) {
  // The target layer must exist: 101250 stops the task; no movie plays.
  MovieMachine missing("  movie_play layer=\"nothere\" number=2 file=\"a.ogv\"\n",
                       {{"a.ogv", make_movie(3)}});
  missing.frame();
  ASSERT_FALSE(missing.m->reports.empty());
  EXPECT_EQ(missing.m->reports.back().number, 101250);
  EXPECT_FALSE(missing.m->movie.playing());
  EXPECT_EQ(missing.m->integer("after"), 0);

  // A movie that is not a loose file is skipped without a word; without a file only the size
  // is taken.
  MovieMachine absent(std::string(kLayer) +
                          "  movie_play layer=\"mv\" file=\"none.ogv\"\n"
                          "  movie_play layer=\"mv\" width=5\n",
                      {});
  absent.frame();
  EXPECT_EQ(absent.m->take_error(), 0);
  EXPECT_FALSE(absent.m->movie.playing());
  EXPECT_EQ(absent.m->integer("after"), 1);
  EXPECT_EQ(absent.m->movie.requested_width, 5);
  EXPECT_EQ(absent.m->movie.requested_height, 480);
}

TEST(MovieCommands, BadMoviesEndAndTheGameGoesOn) {
  const Bytes good = make_movie(30);
  const Bytes huge = remux(good, [](size_t i, Bytes& p) {
    if (i == 0) p[10] = p[11] = p[12] = p[13] = 0xFF, p[14] = 0x0F, p[15] = 0xFF, p[16] = 0xF0;
  });
  struct Case {
    const char* what;
    Bytes file;
    int frames;  // the movie's frames as the player sees them
    bool allocation_box;
  } cases[] = {
      {"not an Ogg file", Bytes(3000, 0x42), 0, false},
      {"sound only", sdk::write_ogg(sdk::sine(440, 0.3, 22050, 4410, 1), 1, 22050), 0, false},
      {"truncated in the headers", Bytes(good.begin(), good.begin() + 100), 0, false},
      {"truncated half way", Bytes(good.begin(), good.begin() + long(good.size() / 2)), -1, false},
      {"absurd frame size", huge, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MovieMachine s(std::string(kLayer) + "  movie_play layer=\"mv\" file=\"m.ogv\"\n",
                   {{"m.ogv", c.file}});
    s.frame();
    EXPECT_EQ(s.m->take_error(), 0);
    if (c.frames >= 0) {
      EXPECT_EQ(s.m->movie.total_frames(), c.frames);
    }
    for (int i = 0; i < 200 && s.m->movie.playing(); ++i) s.frame();
    EXPECT_FALSE(s.m->movie.playing());
    EXPECT_EQ(s.m->integer("after"), 1);
    EXPECT_EQ(s.boxes.size(), c.allocation_box ? 1u : 0u);
    if (c.allocation_box) {
      EXPECT_EQ(sjis_to_utf8(s.boxes[0]), "メモリ確保失敗. OGV_SX = 1048560, OGV_SY = 48");
    }
  }

  // The file goes away while the movie plays: it was read whole, so the movie plays on.
  MovieMachine gone(std::string(kLayer) + "  movie_play layer=\"mv\" file=\"m.ogv\"\n",
                    {{"m.ogv", good}});
  gone.frame();
  std::filesystem::remove(gone.dir.file("m.ogv"));
  for (int i = 0; i < 70; ++i) gone.frame();
  EXPECT_EQ(gone.marker(), 29);
  EXPECT_FALSE(gone.m->movie.playing());
}

// The movie's sound plays through the mixer from the play command on; its position is what the
// mixer has played, and a second movie starts its own sound from the beginning.
TEST(MovieCommands, SoundPlaysThroughTheMixer) {
  MovieMachine s(std::string(kLayer) +
                     "  movie_play layer=\"mv\" file=\"a.ogv\"\n"
                     "  wait frames=30\n"
                     "  movie_query out=n sample=1\n"
                     "  movie_play layer=\"mv\" file=\"a.ogv\"\n"
                     "  movie_query out=h sample=1\n",
                 {{"a.ogv", make_movie(60)}});
  auto& device = static_cast<platform::HeadlessPlatform&>(*s.m->platform).headless_audio();
  device.keep_samples(true);
  ASSERT_EQ(s.m->sound.start(2), 0);
  for (int i = 0; i < 31; ++i) s.frame();
  EXPECT_EQ(s.m->take_error(), 0);
  // Queried 30 frames of 16 ms after the start, at 22050 samples a second.
  EXPECT_NEAR(double(s.m->integer("n")), 30 * 16 * 22050 / 1000.0, 22050 * 0.02);
  EXPECT_LT(s.m->integer("h"), 100);
  int peak = 0;
  for (int16_t v : device.samples()) peak = std::max(peak, std::abs(int(v)));
  EXPECT_GT(peak, 4000);  // the tone at a quarter of full scale
  s.m->movie.close();
  s.m->sound.shutdown();
}

// The whole engine: the frame step of the frame function, and a second movie that replaces the
// first.
TEST(MovieInEngine, TheFrameFunctionStepsTheMovie) {
  test::ScriptRun run(
      std::map<std::string, std::string>{{"main.kts",
                                          "*SYSTEM_START\n"
                                          "  layer path=\"mv\" image=\"\" width=64 height=48 z=1\n"
                                          "  movie_play layer=\"mv\" file=\"a.ogv\"\n"
                                          "  wait frames=30\n"
                                          "  movie_play layer=\"mv\" file=\"a.ogv\"\n"
                                          "  wait frames=1000\n"}});
  run.game.dir.write("a.ogv", make_movie(45));
  Engine& e = *run.engine;
  ASSERT_EQ(run.frame(), 0);
  ASSERT_TRUE(e.movie.playing());
  run.run(31);
  EXPECT_EQ(run.error(), 0);
  EXPECT_LT(e.movie.current_frame(), 3);  // the second movie started again
  run.run(120);
  EXPECT_FALSE(e.movie.playing());
  graphics::LayerNode* n = e.layers.find_node(e.layers.root(), "W0/mv", 0);
  const graphics::PixelBuffer& p = *n->record->pixels;
  EXPECT_EQ(sdk::read_frame_marker(p.row(0), p.pitch(), p.width(), p.height()), 44);
}

}  // namespace
}  // namespace kestro
