#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/system.h"
#include "shell/engine.h"
#include "tests/support/image_files.h"
#include "tests/support/pack_fixture.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

std::unique_ptr<Engine> make_engine(const test::TestGame& game, int64_t frames = 0) {
  EngineOptions o;
  o.game_dir = game.dir.path();
  o.max_frames = frames;
  o.args = {"kestro", game.dir.path()};
  platform::HeadlessOptions h;
  h.quiet_boxes = true;
  return std::make_unique<Engine>(std::move(o), platform::make_headless_platform(h));
}

}  // namespace

TEST(Engine, RunsTheGivenNumberOfFramesOnTheVirtualClock) {
  for (int mode : {0, 1}) {
    test::TestGame game;
    game.config.thread_mode = uint8_t(mode);
    game.write_all();
    auto engine = make_engine(game, 120);
    EXPECT_EQ(engine->run(), 0) << "thread mode " << mode;
    EXPECT_EQ(engine->state.frame_counter, 120u);
    EXPECT_EQ(engine->platform().now_ms(), 1999u);  // 120 budgets at 60 fps from time 0
    EXPECT_EQ(engine->command_line[1], game.dir.path());
    EXPECT_EQ(engine->command_line[2], "");
  }
}

TEST(Engine, StopFlagBeforeTheFirstFrameRunsNothing) {
  test::TestGame game;
  game.write_all();
  auto engine = make_engine(game);
  ASSERT_TRUE(engine->acquire_instance());
  ASSERT_TRUE(engine->startup());
  engine->request_stop();
  EXPECT_EQ(engine->frame(), 1);
  EXPECT_EQ(engine->state.pass_counter, 0u);
  EXPECT_EQ(engine->platform().now_ms(), 0u);
  engine->shutdown();
}

TEST(Engine, ScriptKeyIsCrcOfTheShortTitleMostSignificantByteFirst) {
  test::TestGame game;
  game.title = "123456789";  // its scripts are scrambled with the key under test
  game.write_all();
  game.dir.write_text("kestro.ini", "# settings\ntitle = 123456789\n");
  auto engine = make_engine(game);
  ASSERT_TRUE(engine->acquire_instance());
  ASSERT_TRUE(engine->startup());
  EXPECT_EQ(engine->script_key, (std::array<uint8_t, 4>{0xCB, 0xF4, 0x39, 0x26}));
  engine->shutdown();
}

TEST(Engine, SecondStartOfTheSameGameEndsQuietlyAndRaisesTheFirst) {
  test::TestGame game;
  game.write_all();
  auto first = make_engine(game);
  ASSERT_TRUE(first->acquire_instance());
  platform::install_raise_handler();
  platform::take_raise_request();

  auto r = test::run_program({KESTRO_BIN, "--headless", "--frames", "1", game.dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  bool raised = false;
  for (int i = 0; i < 200 && !raised; ++i) {
    raised = platform::take_raise_request();
    if (!raised) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(raised);

  // The same game in another folder is another game.
  test::TestGame other;
  other.write_all();
  r = test::run_program({KESTRO_BIN, "--headless", "--frames", "1", other.dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  first->shutdown();
}

TEST(Engine, BadInputGivesAClearMessageAndAFailingExit) {
  struct Case {
    const char* what;
    std::function<void(test::TestGame&)> damage;
    std::vector<std::string> extra_args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"missing folder",
       [](test::TestGame& g) { std::filesystem::remove_all(g.dir.path()); },
       {},
       1,
       "does not exist"},
      {"missing catalogue",
       [](test::TestGame& g) { std::filesystem::remove(g.dir.file("ktbin/kte.kbn")); },
       {},
       1,
       "error 104060"},
      {"truncated catalogue",
       [](test::TestGame& g) { std::filesystem::resize_file(g.dir.file("ktbin/kte.kbn"), 12); },
       {},
       1,
       "error 104010"},
      {"catalogue count past the file",
       [](test::TestGame& g) {
         auto image = sdk::write_error_catalogue({{1, "a"}});
         image[8] = 9;
         g.dir.write("ktbin/kte.kbn", image);
       },
       {},
       1,
       "error 104010"},
      {"missing configuration",
       [](test::TestGame& g) { std::filesystem::remove(g.dir.file("ktbin/ktcfg.kbn")); },
       {},
       1,
       "error 104060"},
      {"thread mode 2",
       [](test::TestGame& g) {
         auto image = sdk::write_configuration(g.config);
         image[40] = 2;
         g.dir.write("ktbin/ktcfg.kbn", image);
       },
       {},
       1,
       // The configuration is read before the catalogue: its numbers have built-in texts.
       "error 901020: [内部エラー]  設定ファイル[ktbin\\ktcfg.kbn]の"},
      {"configuration cut short",
       [](test::TestGame& g) { std::filesystem::resize_file(g.dir.file("ktbin/ktcfg.kbn"), 40); },
       {},
       1,
       "error 901020"},
      {"caption over 128 bytes",
       [](test::TestGame& g) {
         ProjectConfig c = g.config;
         c.caption = std::string(129, 'x');
         g.dir.write("ktbin/ktcfg.kbn", sdk::write_configuration(c));
       },
       {},
       1,
       "error 901000: [内部エラー]  設定ファイル[ktbin\\ktcfg.kbn]の ウィンドウタイトルが"},
      {"script data version",
       [](test::TestGame& g) {
         auto image = sdk::write_script_header(999, 0);
         image[4] = 0x2A;  // 554
         g.dir.write("ktbin/ktt.kbn", image);
       },
       {},
       1,
       "error 105000"},
      {"missing command table",
       [](test::TestGame& g) { std::filesystem::remove(g.dir.file("ktbin/ktc.kbn")); },
       {},
       1,
       "error 104060"},
      {"unknown switch", [](test::TestGame&) {}, {"--bogus"}, 2, "unknown option '--bogus'"},
      {"bad frame count", [](test::TestGame&) {}, {"--frames", "x"}, 2, "--frames"},
      {"bad capture interval",
       [](test::TestGame&) {},
       {"--capture-every", "0", "/tmp"},
       2,
       "--capture-every needs a positive"},
  };
  for (const auto& c : cases) {
    test::TestGame game;
    game.write_all();
    std::string dir = game.dir.path();
    c.damage(game);
    std::vector<std::string> argv = {KESTRO_BIN, "--language", "ja", "--headless", "--frames", "2"};
    argv.insert(argv.end(), c.extra_args.begin(), c.extra_args.end());
    argv.push_back(dir);
    auto r = test::run_program(argv);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
  }
}

// Damaged pictures and archives of the example game, run headless: each leaves a numbered line
// on stderr that names the file, and the run fails where it ends on the damage. Before, these
// ended with exit status 0 after a message box, or said nothing at all.
TEST(Engine, DamagedPicturesAndArchivesLeaveANumberedLine) {
  using namespace std::string_literals;
  // "update1.kpf" supersedes the example's own entry of the same name.
  auto update = [](const std::string& game, const std::string& name, const std::string& bytes,
                   uint8_t kind) {
    test::write_archive(game + "/update1.kpf", {{name, bytes, false, true, kind}});
  };
  // A .kcg whose zlib parts do not inflate.
  std::string kcg(56, '\0');
  auto put = [&](size_t at, uint32_t v) { std::memcpy(kcg.data() + at, &v, 4); };
  kcg.replace(0, 3, "KCG");
  put(4, 4);
  put(8, 2);
  put(16, 1);
  put(32, 16);
  put(36, 8);
  put(48, 16);
  put(52, 8);
  kcg += std::string(16, '\x5A');
  struct Case {
    const char* what;
    std::function<void(const std::string& game)> damage;
    int status;
    std::vector<std::string> messages;  // each must appear on stderr
  };
  const Case cases[] = {
      {"damaged .kcg",
       [&](const std::string& g) { update(g, "day.png", kcg, kKindKcg); },
       1,
       {"Uncompress Status Error 1.",
        "error 104010:", "[day.png]ファイルを 読み込めませんでした。"}},
      {"damaged WebP",
       [&](const std::string& g) {
         update(g, "day.png", "RIFF\x20\0\0\0WEBPVP8 xxxx"s, kKindWebp);
       },
       1,
       {"File Check Error.", "error 104010:", "[day.png]ファイルを 読み込めませんでした。"}},
      {"entry of a kind that is no picture",
       [&](const std::string& g) { update(g, "day.png", "RIFF", kKindWav); },
       1,
       {"error 100030:", "layer: the file [day.png] is not a picture"}},
      {"loose picture too large to read",
       [](const std::string& g) {
         std::ofstream(g + "/chara.png").put('x');
         std::filesystem::resize_file(g + "/chara.png", uint64_t(3) << 30);  // sparse
       },
       1,
       {"error 104010: [chara.png]"}},
      // An archive that is no archive is passed over, as always: the run goes on without it.
      {"archive with a bad magic",
       [](const std::string& g) { test::flip_byte(g + "/pictures.kpf", 0, 0x20); },
       0,
       {"error 104160: [.\\pictures.kpf]"}},
      {"empty archive",
       [](const std::string& g) { std::filesystem::resize_file(g + "/pictures.kpf", 0); },
       0,
       {"error 104160: [.\\pictures.kpf]"}},
      {"archive with a damaged index",
       [](const std::string& g) { test::write_le32_at(g + "/pictures.kpf", 12, 40); },
       1,
       {"パックファイルの調査に失敗しました。", "error 104170: パックファイル[.\\pictures.kpf]"}},
  };
  for (const auto& c : cases) {
    test::TempDir out;
    const std::string game = test::copy_example_game(out);
    c.damage(game);
    auto r = test::run_program({KESTRO_BIN, "--language", "ja", "--headless", "--frames", "60", game});
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    for (const std::string& m : c.messages)
      EXPECT_NE(r.err.find(m), std::string::npos) << c.what << ": " << m << "\n" << r.err;
  }
}

TEST(Engine, ExampleGameRunsHeadlessAndWritesAScreenshot) {
  test::TempDir out;
  const std::string png = out.file("shot.png");
  auto r = test::run_program({KESTRO_BIN, "--headless", "--frames", "3", "--screenshot", png,
                              test::copy_example_game(out)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(png)) << r.err;
  r = test::run_program({KESTRO_BIN, "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: kestro"), std::string::npos);
  r = test::run_program({KESTRO_BIN, "--info"});
  EXPECT_NE(r.out.find("●zlib"), std::string::npos);
}

}  // namespace kestro

namespace kestro {

TEST(Engine, RunsInARealWindowUnderXvfb) {
  if (!std::filesystem::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  // The display libraries that SDL loads keep caches that a sanitizer build reports as leaks,
  // with stacks that no suppression can name; this test is about the window, not those.
  const char* old = std::getenv("ASAN_OPTIONS");
  const std::string saved = old ? old : "";
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  for (int mode : {0, 1}) {
    test::TestGame game;
    game.config.thread_mode = uint8_t(mode);
    game.write_all();
    test::TempDir out;
    const std::string png = out.file("shot.png");
    auto r = test::run_program({"/usr/bin/xvfb-run", "-a", KESTRO_BIN, "--frames", "20",
                                "--screenshot", png, game.dir.path()});
    EXPECT_EQ(r.status, 0) << "thread mode " << mode << "\n" << r.err;
    EXPECT_EQ(r.err.find("running headless"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(png));
  }
  // The example scene is still from frame 238 to 267, so a frame that the pacing skipped near
  // the end does not change the picture. The window's picture is read back from the renderer.
  test::TempDir out;
  const std::string shown = out.file("window.png"), headless = out.file("headless.png");
  const std::string example = test::copy_example_game(out);
  // Every movie announces its frame buffer in a message box, which a window keeps open until
  // somebody answers it; without the opening movie (a missing movie file is passed over in
  // silence) both runs go straight to the scene.
  std::filesystem::remove(example + "/movie/opening.ogv");
  auto r = test::run_program(
      {"/usr/bin/xvfb-run", "-a", KESTRO_BIN, "--frames", "250", "--screenshot", shown, example});
  EXPECT_EQ(r.status, 0) << r.err;
  r = test::run_program(
      {KESTRO_BIN, "--headless", "--frames", "250", "--screenshot", headless, example});
  EXPECT_EQ(r.status, 0) << r.err;
  test::PngPicture a, b;
  ASSERT_TRUE(test::read_png_picture(shown, a));
  ASSERT_TRUE(test::read_png_picture(headless, b));
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_TRUE(a.bgra == b.bgra) << "the window shows what the headless run composes";
  if (old)
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
}

}  // namespace kestro
