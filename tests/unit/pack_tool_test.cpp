#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/support/pack_fixture.h"
#include "tests/support/test_game.h"
#include "tools/sdk/ktbin_writer.h"

namespace kestro {
namespace {

using test::run_program;

test::RunResult sdk(std::vector<std::string> args) {
  args.insert(args.begin(), KESTRO_SDK_BIN);
  return run_program(args);
}

TEST(PackTool, PackListExtractRoundTrip) {
  test::TempDir dir;
  const std::string big = test::pattern_bytes(40000) + std::string(40000, 'q');
  dir.write_text("src/Ktbin/KTCFG.kbn", big);
  dir.write_text("src/bg/room.png", "png bytes");
  dir.write_text("src/音声/声.ogg", "voice");
  dir.write_text("src/empty.txt", "");
  for (const char* mode : {"--raw", "--zlib", "--no-recovery"}) {
    const std::string kpf = dir.file(std::string("a") + mode + ".kpf");
    auto r = sdk({"pack", dir.file("src"), "-o", kpf, mode});
    ASSERT_EQ(r.status, 0) << r.err;
    r = sdk({"list", kpf});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ktbin\\ktcfg.kbn"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("音声\\声.ogg"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string(mode) == "--no-recovery" ? " no " : " yes "),
              std::string::npos);
    const std::string out = dir.file(std::string("out") + mode);
    r = sdk({"extract", kpf, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_whole_file(out + "/ktbin/ktcfg.kbn"), big);
    EXPECT_EQ(test::read_whole_file(out + "/音声/声.ogg"), "voice");
    EXPECT_TRUE(std::filesystem::exists(out + "/empty.txt"));
    EXPECT_EQ(sdk({"verify", kpf}).status, 0);
  }
  for (const char* verb : {"pack", "update", "list", "extract", "verify", "embed"}) {
    auto r = sdk({verb, "--help"});
    EXPECT_EQ(r.status, 0) << verb;
    EXPECT_NE(r.out.find("Usage: kestro-sdk"), std::string::npos) << verb;
    EXPECT_EQ(sdk({verb}).status, 2) << verb;
  }
  auto r = sdk({"list", dir.file("src/bg/room.png")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a pack archive"), std::string::npos);
}

TEST(PackTool, KcgPicturesAreEnteredUnderTheirPngNames) {
  test::TempDir dir;
  dir.write_text("src/bg.kcg", "kcg bytes");
  dir.write_text("src/chara.png", "png bytes");
  const std::string kpf = dir.file("a.kpf");
  auto r = sdk({"pack", dir.file("src"), "-o", kpf, "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = sdk({"list", kpf});
  EXPECT_NE(r.out.find("   8 raw"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bg.png"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("bg.kcg"), std::string::npos) << r.out;
  r = sdk({"extract", kpf, "-o", dir.file("out"), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::read_whole_file(dir.file("out/bg.kcg")), "kcg bytes");
  EXPECT_EQ(test::read_whole_file(dir.file("out/chara.png")), "png bytes");
  dir.write_text("src/bg.png", "the picture it came from");
  r = sdk({"pack", dir.file("src"), "-o", dir.file("b.kpf"), "--quiet"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bg.png"), std::string::npos) << r.err;
}

TEST(PackTool, VerifyReportsAndRepairsIntoANewFile) {
  test::TempDir dir;
  const std::string content = test::pattern_bytes(5000);
  test::write_archive(dir.file("a.kpf"), {{"good", "fine"}, {"hurt", content}});
  const auto hurt = test::archive_records(dir.file("a.kpf"))[1];
  test::flip_byte(dir.file("a.kpf"), hurt.data_offset + 3000);
  auto r = sdk({"verify", dir.file("a.kpf")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("REPAIRABLE  hurt"), std::string::npos) << r.out;
  r = sdk({"verify", dir.file("a.kpf"), "--repair", dir.file("b.kpf")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(sdk({"verify", dir.file("b.kpf")}).status, 0);
  r = sdk({"extract", dir.file("b.kpf"), "-o", dir.file("out"), "HURT"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::read_whole_file(dir.file("out/hurt")), content);
  // Two blocks at one column: beyond repair, and no new file.
  test::flip_byte(dir.file("a.kpf"), hurt.data_offset + 3000 - 1024);
  r = sdk({"verify", dir.file("a.kpf"), "--repair", dir.file("c.kpf")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("DAMAGED  hurt"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("c.kpf")));
}

TEST(PackTool, UpdateArchivesHoldWhatChanged) {
  test::TempDir dir;
  dir.write_text("v1/a.txt", "same");
  dir.write_text("v1/b.txt", "old");
  ASSERT_EQ(sdk({"pack", dir.file("v1"), "-o", dir.file("game/data.kpf")}).status, 0);
  dir.write_text("v2/a.txt", "same");
  dir.write_text("v2/b.txt", "new");
  dir.write_text("v2/c.txt", "added");
  EXPECT_EQ(sdk({"update", dir.file("v2"), "-o", dir.file("game/patch.kpf")}).status, 2);
  auto r = sdk({"update", dir.file("v2"), "-o", dir.file("game/update1.kpf"), "--against",
                dir.file("game/data.kpf")});
  ASSERT_EQ(r.status, 0) << r.err;
  auto records = test::archive_records(dir.file("game/update1.kpf"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "b.txt");
  EXPECT_EQ(records[1].name, "c.txt");
}

// Runs of the runtime take a lock per user; a private lock folder keeps these runs from
// meeting those of tests in other processes.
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

// A game whose compiled data is only in archives: in a folder, and inside a packaged executable.
TEST(PackTool, GamesRunFromArchivesAndPackagedExecutables) {
  test::TempDir dir, locks;
  PrivateLockFolder private_locks(locks.path());
  test::TestGame source;
  source.write_all();
  ASSERT_EQ(sdk({"pack", source.dir.path(), "-o", dir.file("game/data.kpf")}).status, 0);
  auto r = run_program({KESTRO_BIN, "--headless", "--frames", "3", dir.file("game")});
  EXPECT_EQ(r.status, 0) << r.err;

  ASSERT_EQ(
      sdk({"embed", KESTRO_BIN, dir.file("game/data.kpf"), "-o", dir.file("packed/game")}).status,
      0);
  r = run_program({dir.file("packed/game"), "--headless", "--frames", "3"});
  EXPECT_EQ(r.status, 0) << r.err;

  // Damage beyond repair in the packed configuration file ends the start with 104100.
  const std::string kpf = dir.file("game/data.kpf");
  ASSERT_EQ(sdk({"pack", source.dir.path(), "-o", kpf, "--raw", "--no-recovery"}).status, 0);
  for (const auto& rec : test::archive_records(kpf))
    if (rec.name == "ktbin\\ktcfg.kbn") test::flip_byte(kpf, rec.data_offset + 1);
  r = run_program({KESTRO_BIN, "--headless", "--frames", "3", dir.file("game")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error 104100"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kestro
