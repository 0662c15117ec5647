// The media-player movie: commands 70, 71 and 72, the player on FFmpeg with the movies made at
// build time (tests/CMakeLists.txt), and the frame function's rule that the game picture waits
// while a movie plays.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "movies/media_file_probe.h"
#include "movies/media_volume.h"
#include "movies/movie_window_rect.h"
#include "platform/headless/headless_platform.h"
#include "tests/support/command_machine.h"
#include "tests/support/script_run.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

using movies::MediaPlayerBackEnd;
using movies::MediaPlayerState;
using movies::MovieGeometry;
using movies::MovieRect;
using Sources = std::map<std::string, std::string>;

std::string media(const std::string& name) {
  return std::string(KESTRO_TEST_MEDIA) + "/" + name;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// GTEST_SKIP returns from the function it stands in, so this belongs at the top of a test body and
// not in a helper. Being a bare if, it must not be followed by an else.
#define NEED_MOVIE(name)                     \
  if (!std::filesystem::exists(media(name))) \
  GTEST_SKIP() << "the test movie " << name << " was not made (ffmpeg or encoder missing)"

// The filter graph's figure follows 4000 x log10(volume / 256): 128 gives -1204. MCI first scales
// to a level of 1000, truncated (300 x 1000 / 256 = 1171), and its loudness follows 2000 x
// log10(level / 1000), so 128 becomes level 500 and -602. Zero and below end at -10000, and
// volumes above 256 get no louder than 0.
TEST(MediaMovieRules, VolumeOnEachBackEnd) {
  struct Case {
    int32_t volume, filter_graph, mci_level, mci_centibels;
  } cases[] = {
      {0, -10000, 0, -10000},  {-5, -10000, -19, -10000}, {1, -9632, 3, -5045},
      {128, -1204, 500, -602}, {256, 0, 1000, 0},         {300, 0, 1171, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(movies::filter_graph_volume(c.volume), c.filter_graph) << c.volume;
    EXPECT_EQ(movies::mci_volume_level(c.volume), c.mci_level) << c.volume;
    EXPECT_EQ(movies::media_volume_centibels(MediaPlayerBackEnd::mci, c.volume), c.mci_centibels)
        << c.volume;
  }
}

// The filter graph scales position and size with the picture: x is 160 + 10 x 960 / 640 = 175. MCI
// scales only the size and adds the position unscaled, 160 + 10 = 170. In the fill case its area
// is the 640 x 480 that fits the client, centred at y 240, so y is 240 + 20 = 260.
TEST(MediaMovieRules, WindowRectangleOnEachBackEnd) {
  MediaPlayerState s;
  s.x = 10, s.y = 20, s.width = 320, s.height = 240;
  // A 640 x 480 game maximised into 1280 x 720: the picture is 960 x 720 at (160, 0).
  const MovieGeometry letterboxed{640, 480, 960, 720, 160, 0, 1280, 720, false};
  // "fill" on a tall client: the picture overflows, the MCI area is the part that fits.
  const MovieGeometry fill{640, 480, 1280, 960, -320, 0, 640, 960, true};
  // With no game size there is nothing to scale by, so both back ends pass the script's rectangle
  // through unchanged.
  const MovieGeometry no_picture{0, 0, 800, 600, 0, 0, 800, 600, false};
  struct Case {
    MediaPlayerBackEnd back_end;
    MovieGeometry g;
    MovieRect want;
  } cases[] = {
      {MediaPlayerBackEnd::filter_graph, letterboxed, {175, 30, 480, 360}},
      {MediaPlayerBackEnd::mci, letterboxed, {170, 20, 480, 360}},
      {MediaPlayerBackEnd::filter_graph, fill, {-300, 40, 640, 480}},
      {MediaPlayerBackEnd::mci, fill, {10, 260, 320, 240}},
      {MediaPlayerBackEnd::filter_graph, no_picture, {10, 20, 320, 240}},
      {MediaPlayerBackEnd::mci, no_picture, {10, 20, 320, 240}},
  };
  for (const Case& c : cases) {
    s.back_end = c.back_end;
    const MovieRect r = movies::movie_window_rect(s, c.g);
    EXPECT_EQ(r, c.want) << int(c.back_end) << ": " << r.x << "," << r.y << " " << r.width << "x"
                         << r.height;
  }
}

// The machine with the movie commands, the test movies in its game folder, and the frame step
// of the engine before each scheduler frame.
struct MovieMachine {
  explicit MovieMachine(const std::string& body,
                        MediaPlayerBackEnd back_end = MediaPlayerBackEnd::filter_graph) {
    // Copies only the movies that were built, so tests that need none or only some of them can
    // still run.
    for (const char* name : {"colours.mpg", "mpeg2.mpg", "mpeg4.avi", "h264.mp4", "wmv.wmv"})
      if (std::filesystem::exists(media(name)))
        std::filesystem::copy_file(media(name), dir.file(name));
    dir.write_text("notes.txt", "not a movie at all\n");
    dir.write_text("fake.mpg", "not a movie either, whatever its name says\n");
    // The statements under test run in the first frame, so a test can still add files or change
    // settings after construction. v and w start at -1 to show whether a query has stored
    // anything.
    m = std::make_unique<test::CommandMachine>(
        Sources{{"main.kts",
                 "global int v = -1\nglobal int w = -1\nglobal text t = \"\"\n"
                 "*SYSTEM_START\n" +
                     body + "  wait frames=100000\n"}});
    m->files.set_game_dir(dir.path() + "/");
    m->host.paths.set_roots(dir.path(), "", "");
    auto& pr = m->windows.presentation;
    // Client area and game picture have the same size, so script coordinates equal overlay
    // coordinates until a test changes this.
    pr.client_width = pr.working_width = 640;
    pr.client_height = pr.working_height = 480;
    m->media_state.back_end = back_end;
  }
  platform::HeadlessPlatform& platform() {
    return static_cast<platform::HeadlessPlatform&>(*m->platform);
  }
  // The movie is moved and advanced before the script runs, so a change made by a statement in
  // this frame meets these two steps only in the next. A frame lasts 16 ms, so the default pace is
  // 62.5 frames a second.
  int frame() {
    m->media_movie.reposition();
    m->media_movie.frame_step();
    return m->frame(16);
  }
  // Frames until the playing flag clears; -1 when it never does within `limit`.
  int frames_until_idle(int limit) {
    // The flag is looked at before each frame, so a movie that has already ended gives 0. The
    // usual limit of 400 frames is 6.4 seconds, well over the length of the two-second movie.
    for (int i = 0; i < limit; ++i) {
      if (!m->media_state.playing) return i;
      frame();
    }
    return -1;
  }
  // The overlay's colour at its centre: B, G, R.
  std::array<int, 3> centre() {
    const auto o = platform().overlay(0);
    // An overlay without a picture gives -1 for each channel, which no real colour can match, and
    // avoids reading an empty buffer.
    if (o.bgra.empty()) return {-1, -1, -1};
    const uint8_t* p = o.bgra.data() + (size_t(o.height / 2) * size_t(o.width) + o.width / 2) * 4;
    return {p[0], p[1], p[2]};
  }
  // Members are destroyed in reverse order, so the machine and its player go before the folder
  // that holds their files.
  test::TempDir dir;
  std::unique_ptr<test::CommandMachine> m;
};

TEST(MediaMovie, AFileWithoutStartStoresTheRectangleAndThePlayingFlagDecidesTheQuery) {
  NEED_MOVIE("colours.mpg");
  // The rectangle's defaults come with a new file; the relative forms work on what is stored.
  MovieMachine s(
      "  media_movie file=\"Colours.MPG\" y+=20 width=320\n"
      "  media_movie x+=5 height/=2 width*=2\n"
      "  media_movie_query playing=1 width=1 out=v\n"
      "  media_movie_query height=1 out=w\n");
  s.frame();
  EXPECT_EQ(s.m->take_error(), 0);
  const MediaPlayerState& st = s.m->media_state;
  EXPECT_EQ(st.file_name, "colours.mpg");
  EXPECT_FALSE(st.playing);
  // The new file starts from 0, 0 and 640 x 480, and the first statement makes that y 20 and width
  // 320. The second then adds 5 to x, halves 480 to 240 and doubles 320 to 640.
  EXPECT_EQ((std::array<int, 4>{st.x, st.y, st.width, st.height}),
            (std::array<int, 4>{5, 20, 640, 240}));
  EXPECT_EQ(s.m->integer("v"), 0);  // the playing flag wins over the width
  EXPECT_EQ(s.m->integer("w"), 240);
  // Without a start no window is ever shown, even though the file and the rectangle are stored.
  EXPECT_EQ(s.platform().overlay(0).shown, 0u);
}

TEST(MediaMovie, PlaysOverTheClientAreaAndItsEndClearsTheFlag) {
  NEED_MOVIE("colours.mpg");
  MovieMachine s("  media_movie file=\"colours.mpg\" x=160 y=120 width=320 height=240 switch=1\n");
  s.frame();
  EXPECT_EQ(s.m->take_error(), 0);
  ASSERT_TRUE(s.m->media_state.playing);
  auto o = s.platform().overlay(0);
  EXPECT_EQ((std::array<int, 4>{o.x, o.y, o.width, o.height}),
            (std::array<int, 4>{160, 120, 320, 240}));
  // The first picture is visible in the very frame that starts the movie. The colour limits are
  // loose because the encoding is lossy.
  auto c = s.centre();
  EXPECT_GT(c[2], 200) << "red first";
  EXPECT_LT(c[0], 60);
  // 16 ms frames: the blue second starts at 1000 ms.
  for (int i = 0; i < 70; ++i) s.frame();
  c = s.centre();
  EXPECT_GT(c[0], 200) << "blue after a second";
  EXPECT_LT(c[2], 60);
  const int more = s.frames_until_idle(400);
  ASSERT_GE(more, 0) << "the movie never ended";
  // Two seconds of pictures: the end comes after the last picture's time, not long after.
  const uint32_t ended_at = s.m->platform->now_ms();
  EXPECT_GE(ended_at, 2000u);
  EXPECT_LE(ended_at, 2300u);
  EXPECT_TRUE(s.platform().overlay(0).bgra.empty()) << "the movie window goes at its end";
}

TEST(MediaMovie, EveryContainerPlaysToItsEnd) {
  for (const char* name : {"colours.mpg", "mpeg2.mpg", "mpeg4.avi", "h264.mp4", "wmv.wmv"}) {
    // A container that could not be built is passed over, and the others are still tested.
    if (!std::filesystem::exists(media(name))) continue;
    MovieMachine s(std::string("  media_movie file=\"") + name + "\" switch=1\n");
    s.frame();
    EXPECT_EQ(s.m->take_error(), 0) << name;
    // 30 pictures a second; the frame loop at 62.5 frames a second decodes each one.
    for (int i = 0; i < 60; ++i) s.frame();
    EXPECT_GE(s.m->media_movie.player().pictures_decoded(), 28u) << name;
    EXPECT_LE(s.m->media_movie.player().pictures_decoded(), 31u) << name;
    EXPECT_GE(s.frames_until_idle(400), 0) << name;
  }
}

// The script sets v after each step, and the test runs frames until it sees the expected number.
// The first wait of 70 frames ends in the blue second, so the halted picture (blue) and a fresh
// start (red) can be told apart.
TEST(MediaMovie, StopHaltsReleaseForgetsAndAStartBeginsAgain) {
  NEED_MOVIE("colours.mpg");
  MovieMachine s(
      "  media_movie file=\"colours.mpg\" switch=1 volume=128\n"
      "  wait frames=70\n"
      "  media_movie switch=0\n"
      "  v = 1\n"
      "  wait frames=40\n"
      "  media_movie switch=1\n"
      "  v = 2\n"
      "  wait frames=3\n"
      "  media_movie_release\n"
      "  media_movie_query volume=1 out=w\n"
      "  media_movie switch=1\n"
      "  v = 3\n");
  auto until = [&](int64_t v) {
    // Bounded, so a script that stops early makes the test fail instead of loop for ever.
    for (int i = 0; i < 300 && s.m->integer("v") != v; ++i) s.frame();
    return s.m->integer("v") == v;
  };
  ASSERT_TRUE(until(1));
  EXPECT_FALSE(s.m->media_state.playing) << "stopped";
  EXPECT_GT(s.centre()[0], 200) << "the halted movie keeps its (blue) picture";
  const uint64_t converted = s.m->media_movie.player().pictures_converted();
  // 20 frames fit inside the script's wait of 40, so the movie is still halted when the count is
  // compared.
  for (int i = 0; i < 20; ++i) s.frame();
  EXPECT_EQ(s.m->media_movie.player().pictures_converted(), converted) << "halted";
  EXPECT_FALSE(s.m->media_movie.holds_presentation());
  ASSERT_TRUE(until(2));
  EXPECT_TRUE(s.m->media_state.playing);
  EXPECT_GT(s.centre()[2], 200) << "a start begins at the first (red) picture";
  // Released: no file, full volume; the start that follows has no name (101510) and fails.
  ASSERT_TRUE(until(3));
  // The release also puts the volume back from 128 to 256.
  EXPECT_EQ(s.m->integer("w"), 256);
  EXPECT_EQ(s.m->take_error(), 101510);
  EXPECT_FALSE(s.m->media_state.playing);
  EXPECT_EQ(s.m->media_state.file_name, "");
  EXPECT_TRUE(s.platform().overlay(0).bgra.empty());
}

// The script waits 200 frames, or 3.2 seconds, before the release, so the two-second movie ends on
// its own well before that.
TEST(MediaMovie, OnTheMciBackEndThePictureWaitsUntilTheRelease) {
  NEED_MOVIE("colours.mpg");
  MovieMachine s(
      "  media_movie file=\"colours.mpg\" x=10 y=20 switch=1\n"
      "  wait frames=200\n"
      "  media_movie_release\n"
      "  v = 1\n",
      MediaPlayerBackEnd::mci);
  s.frame();
  ASSERT_TRUE(s.m->media_state.mci_open);
  EXPECT_GE(s.frames_until_idle(400), 0);
  // Ended: the flag is clear, but the device stays open with its last picture until the release.
  EXPECT_TRUE(s.m->media_state.mci_open);
  // After the end it is the open device, not the playing flag, that holds the game picture back.
  EXPECT_TRUE(s.m->media_movie.holds_presentation());
  const auto o = s.platform().overlay(0);
  // No size was given, so the defaults of 640 x 480 apply at the stored position.
  EXPECT_EQ((std::array<int, 4>{o.x, o.y, o.width, o.height}),
            (std::array<int, 4>{10, 20, 640, 480}));
  for (int i = 0; i < 300 && s.m->integer("v") != 1; ++i) s.frame();
  EXPECT_FALSE(s.m->media_state.mci_open);
  EXPECT_FALSE(s.m->media_movie.holds_presentation());
  EXPECT_TRUE(s.platform().overlay(0).bgra.empty());
}

TEST(MediaMovie, FilesThatDoNotPlay) {
  NEED_MOVIE("colours.mpg");
  {
    // Not there, or outside the game folder: ignored without a word, nothing is stored.
    test::TempDir probe;
    // Takes the temporary folder's own name for the file beside it, which avoids clashes and makes
    // "../" lead to a movie that really exists.
    const std::string outside = std::filesystem::path(probe.path()).filename().string() + ".mpg";
    std::filesystem::copy_file(media("colours.mpg"), probe.path() + "/../" + outside);
    MovieMachine s(
        "  media_movie file=\"missing.mpg\" x=7\n"
        "  media_movie file=\"../" +
        outside +
        "\"\n"
        "  media_movie file=\"" +
        media("colours.mpg") + "\"\n");
    s.frame();
    EXPECT_EQ(s.m->take_error(), 0);
    EXPECT_EQ(s.m->media_state.file_name, "");
    // Only the file is ignored: the x in the same statement is still stored, and the two refused
    // names after it do not reset it.
    EXPECT_EQ(s.m->media_state.x, 7);
    // The copy lies beside the probe folder and not in it, so it has to be removed by hand.
    std::filesystem::remove(probe.path() + "/../" + outside);
  }
  struct Case {
    std::string file;
    MediaPlayerBackEnd back_end;
    int error;
    bool playing;
  } cases[] = {
      {"fake.mpg", MediaPlayerBackEnd::filter_graph, 101520, false},
      {"notes.txt", MediaPlayerBackEnd::filter_graph, 101520, false},
      // The MCI device's failures are not reported: the flag is set, the picture goes on.
      {"fake.mpg", MediaPlayerBackEnd::mci, 0, true},
  };
  for (const Case& c : cases) {
    MovieMachine s("  media_movie file=\"" + c.file + "\" switch=1\n  v = 1\n", c.back_end);
    s.frame();
    EXPECT_EQ(s.m->take_error(), c.error) << c.file;
    EXPECT_EQ(s.m->media_state.playing, c.playing) << c.file;
    // The device never opened, so the flag set on the MCI back end is not enough to hold the game
    // picture back.
    EXPECT_FALSE(s.m->media_state.mci_open) << c.file;
    EXPECT_FALSE(s.m->media_movie.holds_presentation()) << c.file;
    s.frame();
    EXPECT_EQ(s.m->integer("v"), 1) << "the game goes on after " << c.file;
  }
}

TEST(MediaMovie, DamagedAndVanishingMoviesEndWithoutHanging) {
  NEED_MOVIE("colours.mpg");
  const auto bytes = read_bytes(media("colours.mpg"));
  // Cut in the middle of a packet, and with a run of garbage in the middle.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(bytes.size() / 2 + 77));
  std::vector<uint8_t> holed = bytes;
  for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 4000; ++i) holed[i] = uint8_t(i * 37);
  for (const auto& [name, data] : std::vector<std::pair<std::string, std::vector<uint8_t>>>{
           {"cut.mpg", cut}, {"holed.mpg", holed}}) {
    MovieMachine s("  media_movie file=\"" + name + "\" switch=1\n");
    // Written after the machine is built but before its first frame, when the script opens the
    // file.
    s.dir.write(name, data);
    s.frame();
    EXPECT_EQ(s.m->take_error(), 0) << name;
    // What matters is that the movie ends within the limit; how much of the damaged file is shown
    // is left open.
    EXPECT_GE(s.frames_until_idle(400), 0) << name;
  }
  // The file goes away while it plays: what was read still shows, then the movie ends.
  MovieMachine s("  media_movie file=\"colours.mpg\" switch=1\n");
  s.frame();
  ASSERT_TRUE(s.m->media_state.playing);
  for (int i = 0; i < 10; ++i) s.frame();
  // Removing a file alone leaves its data readable through an open handle, so it is first cut to
  // 100 bytes to really take the rest away.
  ASSERT_EQ(::truncate(s.dir.file("colours.mpg").c_str(), 100), 0);
  std::filesystem::remove(s.dir.file("colours.mpg"));
  EXPECT_GE(s.frames_until_idle(400), 0);
}

// After the four bytes of the pack start code, the top bits of the fifth decide: 0010 means MPEG-1
// (0x21 and 0x2F give 1), 01 means MPEG-2 (0x44 gives 2). Anything else in a file that can be read
// gives 255, and a missing file gives 0.
TEST(MediaMovie, ProbeAnswersByThePackHeader) {
  MovieMachine s(
      "  media_movie_query probe=\"mpeg1.dat\" out=v\n"
      "  media_movie_query probe=\"MPEG2.dat\" out=w\n");
  s.dir.write("mpeg1.dat", {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00});
  s.dir.write("mpeg2.dat", {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00});
  s.frame();
  EXPECT_EQ(s.m->integer("v"), 1);
  EXPECT_EQ(s.m->integer("w"), 2);
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t answer;
  } cases[] = {
      {{0x00, 0x00, 0x01, 0xBA, 0x2F}, 1},
      {{0x00, 0x00, 0x01, 0xBA, 0xC4}, 255},  // 11xxxxxx: neither
      {{0x00, 0x00, 0x01, 0xBA}, 255},        // no fifth byte
      {{'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E'}, 255},
  };
  for (const Case& c : cases) {
    // The same file is overwritten for each case, so the answer has to come from its present
    // contents.
    s.dir.write("probe.dat", c.bytes);
    EXPECT_EQ(movies::probe_movie_file(s.dir.file("probe.dat")), c.answer);
  }
  EXPECT_EQ(movies::probe_movie_file(s.dir.file("absent.dat")), 0);
  if (std::filesystem::exists(media("colours.mpg"))) {
    EXPECT_EQ(movies::probe_movie_file(media("colours.mpg")), 1);
  }
  if (std::filesystem::exists(media("mpeg2.mpg"))) {
    EXPECT_EQ(movies::probe_movie_file(media("mpeg2.mpg")), 2);
  }
}

TEST(MediaMovie, FollowsTheClientAreaWhileItPlays) {
  NEED_MOVIE("colours.mpg");
  MovieMachine s("  media_movie file=\"colours.mpg\" x=10 y=20 width=320 height=240 switch=1\n");
  s.frame();
  auto& pr = s.m->windows.presentation;
  // The window grows after the movie has started. The reposition step at the head of the next
  // frame must move the overlay by itself, to 160 + 10 x 1.5 = 175 and 20 x 1.5 = 30, with no new
  // statement from the script.
  pr.client_width = 1280, pr.client_height = 720;
  pr.working_width = 960, pr.working_height = 720, pr.offset_x = 160;
  s.frame();
  const auto o = s.platform().overlay(0);
  EXPECT_EQ((std::array<int, 4>{o.x, o.y, o.width, o.height}),
            (std::array<int, 4>{175, 30, 480, 360}));
}

TEST(MediaMovie, SoundGoesThroughTheMixerAtTheVolume) {
  NEED_MOVIE("colours.mpg");
  int64_t peaks[2] = {};
  for (int k = 0; k < 2; ++k) {
    MovieMachine s(std::string("  media_movie file=\"colours.mpg\" switch=1 volume=") +
                   (k == 0 ? "256" : "0") + "\n");
    // Keeping samples, starting the sound and handing over the mixer all come before the first
    // frame, because that frame starts the movie.
    s.platform().headless_audio().keep_samples(true);
    ASSERT_EQ(s.m->sound.start(2), 0);
    s.m->media_movie.set_mixer(&s.m->sound.mixer());
    for (int i = 0; i < 60; ++i) s.frame();
    for (int16_t v : s.platform().headless_audio().samples())
      peaks[k] = std::max<int64_t>(peaks[k], std::abs(int(v)));
    // The player lets go before the sound it was connected to is shut down.
    s.m->media_movie.release();
    s.m->sound.shutdown();
  }
  // The loud run also guards the silent one: a peak of 0 at volume 0 proves something only if the
  // same movie can be heard at 256.
  EXPECT_GT(peaks[0], 2000) << "the tone is heard";
  EXPECT_EQ(peaks[1], 0) << "volume 0 is silent";
}

// The frame function: while the movie plays the game picture is neither composed nor presented,
// unless the always-draw switch is on.
TEST(MediaMovie, TheGamePictureWaitsWhileTheMoviePlays) {
  NEED_MOVIE("colours.mpg");
  for (bool always_draw : {false, true}) {
    // The two scripts differ only in the operation that turns the always-draw switch on, which
    // runs before the movie starts.
    test::ScriptRun run({{"main.kts", std::string("*SYSTEM_START\n") +
                                          (always_draw ? "  system_command operation=27\n" : "") +
                                          "  media_movie file=\"colours.mpg\" switch=1\n"
                                          "  wait frames=100000\n"}});
    std::filesystem::copy_file(media("colours.mpg"), run.game.dir.file("colours.mpg"));
    auto& platform = static_cast<platform::HeadlessPlatform&>(run.engine->platform());
    run.run(10);
    ASSERT_TRUE(run.engine->media_state.playing);
    // Both counters are read while the movie is already playing, so the frames composed before the
    // start do not count.
    const uint64_t presents = platform.presents(0);
    const uint64_t composed = run.engine->layers.frame_counter;
    run.run(30);
    if (always_draw) {
      // Exactly one present for each of the 30 frames. Without the switch both counters must stand
      // still.
      EXPECT_EQ(platform.presents(0), presents + 30);
      EXPECT_GT(run.engine->layers.frame_counter, composed);
    } else {
      EXPECT_EQ(platform.presents(0), presents);
      EXPECT_EQ(run.engine->layers.frame_counter, composed);
    }
    run.run(200);
    EXPECT_FALSE(run.engine->media_state.playing);
    // Counted afresh after the end, so the five frames that follow must each present once, with
    // the switch or without it.
    const uint64_t after = platform.presents(0);
    run.run(5);
    EXPECT_EQ(platform.presents(0), after + 5) << "the game picture is back";
  }
}

}  // namespace
}  // namespace kestro
