// Development runs of the kestro program: the SDK compiles a project through the compiler link
// before the game starts, a stand-in compiler that misbehaves leaves the compiled data on disk
// in use, and the reload key compiles again and restarts the game in the same run.
#include <filesystem>
#include <fstream>

#include "gtest/gtest.h"
#include "host/compiler_link.h"
#include "platform/platform.h"
#include "shell/engine.h"
#include "tests/support/image_files.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;

// A game that shows one colour: a picture of it over the whole 160 x 120 window. Each colour
// has its own layer and z-order, so a layer left over from an earlier game shows.
std::string scene(const char* colour, int z) {
  char s[256];
  std::snprintf(s, sizeof s,
                "*SYSTEM_START\n"
                "  layer path=\"%s\" image=\"%s.png\" z=%d\n"
                "*IDLE\n"
                "  wait frames=1\n"
                "  goto IDLE\n",
                colour, colour, z);
  return s;
}
// The pictures of the two colours, in a game folder.
void write_pictures(const test::TempDir& dir, const std::string& game) {
  for (auto [name, bgr] : {std::pair{"red", 0xFF0000u}, std::pair{"blue", 0x0000FFu}}) {
    std::vector<uint8_t> px;
    for (int i = 0; i < 160 * 120; ++i)
      px.insert(px.end(), {uint8_t(bgr), uint8_t(bgr >> 8), uint8_t(bgr >> 16), 255});
    dir.write(game + "/" + name + ".png", test::png_file(160, 120, px, test::PngColour::rgb));
  }
}
const std::string kRed = scene("red", 10);
const std::string kBlue = scene("blue", 5);

void write_project(const test::TempDir& dir, const std::string& rel, const std::string& main,
                   int thread_mode = 0) {
  dir.write_text(rel + "/project.ini",
                 "title = Link Test\ncaption = link\nwidth = 160\nheight = 120\nshow_window = 1\n"
                 "sound_option = 0\nscripts = main.kts\nthread_mode = " +
                     std::to_string(thread_mode) + "\n");
  dir.write_text(rel + "/main.kts", main);
}

void assemble(const std::string& project, const std::string& game) {
  const auto r = test::run_program({KESTRO_SDK_BIN, "asm", project, "-o", game});
  ASSERT_EQ(r.status, 0) << r.err;
}

// The colour in the middle of the last picture (0xRRGGBB), or -1.
int64_t colour_of(const std::string& png) {
  test::PngPicture p;
  if (!test::read_png_picture(png, p) || p.width < 1) return -1;
  const uint8_t* px = p.bgra.data() + (size_t(p.height / 2) * size_t(p.width) + p.width / 2) * 4;
  return int64_t(px[2]) << 16 | int64_t(px[1]) << 8 | px[0];
}

test::RunResult run(const std::vector<std::string>& extra, const std::string& game,
                    const std::string& png) {
  std::vector<std::string> argv = {KESTRO_BIN, "--headless", "--frames", "10", "--screenshot", png};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(game);
  return test::run_program(argv);
}

TEST(CompilerLinkRun, TheSdkCompilesTheProjectBeforeTheGameStarts) {
  test::TempDir dir;
  write_project(dir, "project", kRed);
  const std::string project = dir.file("project"), game = dir.file("game"), png = dir.file("a.png");
  assemble(project, game);
  write_pictures(dir, "game");
  dir.write_text("project/main.kts", kBlue);  // edited after the last assembly

  auto r = run({}, game, png);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(colour_of(png), 0xFF0000) << "without a project the compiled data is used as it is";

  const auto script_on_disk = [&] {
    std::ifstream in(game + "/ktbin/ktt00000.kbn", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string before = script_on_disk();
  r = run({"--project", project}, game, png);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(colour_of(png), 0x0000FF) << "the edited source runs: " << r.err;
  EXPECT_EQ(script_on_disk(), before) << "the link writes nothing into the game folder";

  // The SDK in the game's compiler's place, with the project named in the game's settings.
  fs::create_directories(game + "/system/KTCom");
  fs::create_symlink(KESTRO_SDK_BIN, game + "/system/KTCom/KTCom.exe");
  std::ofstream(game + "/kestro.ini", std::ios::app) << "project = ../project\n";
  dir.write_text("project/main.kts", kRed);
  r = run({}, game, png);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(colour_of(png), 0xFF0000) << r.err;

  // A source with an error: the start-up fails after the first error was shown with its line.
  dir.write_text("project/main.kts", "*SYSTEM_START\n  wait frames=1\n  lyer path=\"x\"\n");
  r = run({}, game, png);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("main.kts:3: error 901200:"), std::string::npos) << r.err;
}

TEST(CompilerLinkRun, TheLinkHandsOverWhatAsmWrites) {
  test::TempDir dir;
  write_project(dir, "project", kRed);
  dir.write_text("project/errors.txt", "100010\tout of memory\n");
  const std::string game = dir.file("game");
  assemble(dir.file("project"), game);
  host::CompilerCommand c;
  c.program = KESTRO_SDK_BIN;
  c.args = {c.program, "asm", "--link", dir.file("project")};
  host::LinkOptions o;
  o.echo_compiler_stderr = false;
  const host::LinkResult r = host::run_compiler(c, o);
  ASSERT_EQ(r.outcome, host::LinkOutcome::compiled) << r.detail;
  size_t compared = 0;
  for (const MemoryFile& f : r.files) {
    if (f.name.rfind("ktbin\\", 0) != 0) continue;
    std::ifstream in(game + "/ktbin/" + f.name.substr(6), std::ios::binary);
    ASSERT_TRUE(in) << f.name << " has no file on disk";
    const std::vector<uint8_t> disk((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(f.data, disk) << f.name;
    ++compared;
  }
  size_t on_disk = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(game + "/ktbin")) ++on_disk;
  EXPECT_EQ(compared, on_disk) << "every file that asm writes, and no other";
}

// A game folder whose compiler is the stand-in, in the given mode, over data assembled red.
struct StandInGame {
  test::TempDir dir;
  std::string game = dir.file("game");
  explicit StandInGame(const std::string& mode, int thread_mode = 0) {
    write_project(dir, "project", kRed, thread_mode);
    assemble(dir.file("project"), game);
    write_pictures(dir, "game");
    fs::create_directories(game + "/system/KTCom");
    fs::copy_file(KESTRO_STAND_IN_COMPILER, game + "/system/KTCom/KTCom");
    dir.write_text("game/system/KTCom/mode", mode + "\n");
  }
};

TEST(CompilerLinkRun, ACompilerThatCannotDeliverLeavesTheDataOnDiskInUse) {
  const struct {
    const char* mode;
    const char* says;
  } cases[] = {
      {"crash", "ended by signal"},
      {"never", "did not finish within 1 s"},
      {"damaged", "the compiled data is damaged"},
      {"oversized", "which cannot be"},
  };
  for (const auto& c : cases) {
    StandInGame g(c.mode);
    const std::string png = g.dir.file("shot.png");
    const auto r = run({"--compiler-time-limit", "1"}, g.game, png);
    EXPECT_EQ(r.status, 0) << c.mode << ": " << r.err;
    EXPECT_NE(r.err.find("kestro: no compiled data came from the script compiler: "),
              std::string::npos)
        << c.mode << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.mode << ": " << r.err;
    EXPECT_NE(r.err.find("[message box] : "), std::string::npos) << "the box is shown too";
    EXPECT_EQ(colour_of(png), 0xFF0000) << c.mode;
  }
  StandInGame g("good");
  fs::permissions(g.game + "/system/KTCom/KTCom",
                  fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
  const auto r = run({}, g.game, g.dir.file("shot.png"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the script compiler could not be started"), std::string::npos) << r.err;
}

// The first link serves the red game, the second (the reload) the blue one.
void serve_red_then_blue(const StandInGame& g) {
  assemble(g.dir.file("project"), g.game + "/system/KTCom/serve1");
  g.dir.write_text("project/main.kts", kBlue);
  assemble(g.dir.file("project"), g.game + "/system/KTCom/serve2");
}

TEST(CompilerLinkRun, TheReloadKeyCompilesAgainAndRestartsTheGame) {
  {
    StandInGame g("serve");
    serve_red_then_blue(g);
    g.dir.write_text("keys.txt", "4 key down f5\n5 key up f5\n");
    const std::string png = g.dir.file("shot.png");
    const auto r = run({"--input", g.dir.file("keys.txt"), "--verbose"}, g.game, png);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("reload: the game starts again at SYSTEM_START"), std::string::npos)
        << r.err;
    EXPECT_EQ(colour_of(png), 0x0000FF) << "the new game only: the red layer went with the old one";
  }

  StandInGame g("serve");
  assemble(g.dir.file("project"), g.game + "/system/KTCom/serve1");
  g.dir.write_text("keys.txt", "4 key down f5\n5 key up f5\n");
  const std::string png = g.dir.file("shot.png");

  // A reload whose compile fails shows the first error and the game goes on as it was.
  const auto r = run({"--input", g.dir.file("keys.txt")}, g.game, png);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("main.kts:3: error 901200:"), std::string::npos) << r.err;
  EXPECT_EQ(colour_of(png), 0xFF0000);
}

TEST(CompilerLinkRun, InThreadMode1TheGameThreadReloads) {
  // The scripted keys of a headless run race the game thread in thread mode 1, so the reload is
  // asked for before the first frame; the game thread must carry it out between two frames.
  StandInGame g("serve", 1);
  serve_red_then_blue(g);
  EngineOptions o;
  o.game_dir = g.game;
  o.args = {"kestro", g.game};
  o.max_frames = 10;
  o.screenshot = g.dir.file("shot.png");
  platform::HeadlessOptions h;
  h.quiet_boxes = true;
  Engine engine(std::move(o), platform::make_headless_platform(h));
  engine.request_reload();
  EXPECT_EQ(engine.run(), 0);
  EXPECT_TRUE(engine.development_run());
  EXPECT_EQ(engine.state.thread_mode, 1);
  EXPECT_EQ(colour_of(g.dir.file("shot.png")), 0x0000FF);
}

}  // namespace
}  // namespace kestro
