// The first hour of a game author, end to end: a new project assembles and runs, shows its
// picture and its line of text, ends on a click, and runs as a packaged executable without
// --title.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/support/image_files.h"
#include "tests/support/pack_fixture.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

using test::run_program;

test::RunResult sdk(std::vector<std::string> args) {
  args.insert(args.begin(), KESTRO_SDK_BIN);
  return run_program(args);
}

// The colour of a screenshot pixel as 0xRRGGBB.
uint32_t colour_at(const test::PngPicture& p, int x, int y) {
  const uint8_t* c = &p.bgra[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
  return uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
}

// Runs of one game must not meet another test's instance lock.
class PrivateLockFolder {
 public:
  explicit PrivateLockFolder(const std::string& dir) {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR")) saved_ = v;
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  ~PrivateLockFolder() {
    if (saved_)
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  std::optional<std::string> saved_;
};

// What a new project shows: the sky picture (its colour at a corner and the sun) and, in the
// message window, the light pixels of its line of text.
void expect_new_project_picture(const std::string& png) {
  test::PngPicture shot;
  ASSERT_TRUE(test::read_png_picture(png, shot)) << png;
  ASSERT_EQ(shot.width, 640);
  ASSERT_EQ(shot.height, 480);
  EXPECT_EQ(colour_at(shot, 10, 10), 0x2c3e8bu);    // the sky at the top
  EXPECT_EQ(colour_at(shot, 480, 140), 0xffeca0u);  // the sun
  int light = 0;
  for (int y = 380; y < 440; ++y)
    for (int x = 40; x < 600; ++x) light += (colour_at(shot, x, y) & 0xff) > 200;
  EXPECT_GT(light, 200) << "no text in the message window";
}

TEST(FirstProject, NewAssemblesRunsShowsItsPictureAndEndsOnAClick) {
  test::TempDir dir, locks;
  PrivateLockFolder private_locks(locks.path());
  const std::string game = dir.file("My Game");
  auto r = sdk({"new", game});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("kestro-sdk asm"), std::string::npos) << "says what to do next";
  EXPECT_NE(test::read_whole_file(game + "/project.ini").find("title = My Game"),
            std::string::npos);
  // A second new into a folder that holds something is refused: nothing is overwritten.
  EXPECT_EQ(sdk({"new", game}).status, 1);

  r = sdk({"asm", game, "-o", game});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "a new project assembles without a warning";

  const std::string png = dir.file("shot.png");
  r = run_program({KESTRO_BIN, "--headless", "--frames", "10", "--screenshot", png, game});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_new_project_picture(png);

  // It waits for a click: 400 frames run out without one, and a click ends the game at once.
  dir.write_text("click.txt", "5 mouse move 300 200\n6 mouse down left\n7 mouse up left\n");
  r = run_program({KESTRO_BIN, "--headless", "--frames", "400", "--input", dir.file("click.txt"),
                   "--capture-every", "1", dir.file("frames"), game});
  EXPECT_EQ(r.status, 0) << r.err;
  int frames = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("frames"))) {
    (void)e;
    ++frames;
  }
  EXPECT_LT(frames, 20) << "the click did not end the game";
}

// Sets an environment variable for the programs a test starts, and puts it back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
    setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(FirstProject, TheSdkSpeaksTheLanguageOfTheLocale) {
  test::TempDir dir;
  const std::string project = dir.file("p");
  ASSERT_EQ(sdk({"new", project}).status, 0);
  dir.write_text("p/main.kts", "*SYSTEM_START\n  goto SYSTEM_STRAT\n");
  struct Case {
    const char* lang;
    const char* assembler;  // the diagnostic of the misspelt label
    const char* usage;      // an unknown option
  };
  const Case cases[] = {
      {"ja_JP.UTF-8",
       "main.kts:2: スクリプトにラベル 'SYSTEM_STRAT' がありません ('SYSTEM_START' のことですか?)",
       "kestro-sdk pack: '--fast' というオプションはありません (--help を見てください)"},
      {"en_US.UTF-8",
       "main.kts:2: no label 'SYSTEM_STRAT' in the scripts (did you mean 'SYSTEM_START'?)",
       "kestro-sdk pack: unknown option '--fast' (see --help)"},
  };
  ScopedEnvironment all("LC_ALL", "");
  ScopedEnvironment chosen("KESTRO_LANGUAGE", "");
  for (const Case& c : cases) {
    ScopedEnvironment lang("LANG", c.lang);
    auto r = sdk({"asm", project, "-o", dir.file("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.assembler, 0), 0u) << r.err;
    r = sdk({"pack", project, "-o", dir.file("a.kpf"), "--fast"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.usage), std::string::npos) << r.err;
  }
}

TEST(FirstProject, APackagedGameStartsWithoutATitle) {
  test::TempDir dir, locks;
  PrivateLockFolder private_locks(locks.path());
  const std::string project = dir.file("project");
  const std::string game = dir.file("game");
  ASSERT_EQ(sdk({"new", project, "--title", "Packaged title"}).status, 0);
  auto r = sdk({"asm", project, "-o", game});
  ASSERT_EQ(r.status, 0) << r.err;
  // The game folder: the compiled scripts, kestro.ini and the pictures, packed into one archive.
  for (const char* picture : {"sky.png", "window.png"})
    std::filesystem::copy_file(project + "/" + picture, game + "/" + picture);
  ASSERT_EQ(sdk({"pack", game, "-o", dir.file("game.kpf"), "--quiet"}).status, 0);

  // The title comes from the archive's kestro.ini; a wrong one would give the wrong script key.
  r = sdk({"embed", KESTRO_BIN, dir.file("game.kpf"), "-o", dir.file("release/game")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string png = dir.file("packaged.png");
  r = run_program({dir.file("release/game"), "--headless", "--frames", "10", "--screenshot", png});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_new_project_picture(png);

  // An archive without kestro.ini: embed says so and how to mend it, and --title builds the
  // title in instead.
  std::filesystem::remove(game + "/kestro.ini");
  ASSERT_EQ(sdk({"pack", game, "-o", dir.file("bare.kpf"), "--quiet"}).status, 0);
  r = sdk({"embed", KESTRO_BIN, dir.file("bare.kpf"), "-o", dir.file("bare/game")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("--title"), std::string::npos) << r.err;
  r = run_program({dir.file("bare/game"), "--headless", "--frames", "3"});
  EXPECT_EQ(r.status, 1) << "scrambled with another title, the scripts cannot be read";

  r = sdk({"embed", KESTRO_BIN, dir.file("bare.kpf"), "-o", dir.file("titled/game"), "--title",
           "Packaged title"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_program({dir.file("titled/game"), "--headless", "--frames", "10", "--screenshot", png});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_new_project_picture(png);
}

}  // namespace
}  // namespace kestro
