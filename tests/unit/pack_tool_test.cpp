#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "resources/pack_format.h"
#include "tests/support/pack_fixture.h"
#include "tests/support/test_game.h"
#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/pack_writer.h"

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

// The offset of a record's field, counted from the byte after its name.
uint64_t field(const PackRecord& r, int offset_after_name) {
  return r.position + 1 + r.name.size() + uint64_t(offset_after_name);
}

TEST(PackTool, VerifyJudgesEntriesAsTheRuntimeReadsThem) {
  test::TempDir dir;
  const std::string kpf = dir.file("a.kpf");
  test::write_archive(kpf,
                      {{"raw", test::pattern_bytes(3000)}, {"z", std::string(9000, 'q'), true}});
  const auto records = test::archive_records(kpf);
  // A raw entry's stored size is not read (the runtime reads `size` bytes); a compressed
  // entry's stored bytes may run past the end of its stream, and its checksum is only looked
  // at when the stream is broken. None of this is damage.
  test::write_le32_at(kpf, field(records[0], 6), records[0].stored_size ^ 0x00800000);
  test::write_le32_at(kpf, field(records[1], 6), records[1].stored_size + 4);
  test::flip_byte(kpf, field(records[1], 18));
  auto r = sdk({"verify", kpf, "--quiet"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("2 entries: 2 good, 0 repairable, 0 beyond repair"), std::string::npos)
      << r.out;
  // --repair rewrites the entries as they are read, with sound records.
  r = sdk({"verify", kpf, "--repair", dir.file("b.kpf"), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto rebuilt = test::archive_records(dir.file("b.kpf"));
  EXPECT_EQ(rebuilt[0].stored_size, 3000u);
  r = sdk({"extract", dir.file("b.kpf"), "-o", dir.file("out"), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::read_whole_file(dir.file("out/raw")), test::pattern_bytes(3000));
  EXPECT_EQ(test::read_whole_file(dir.file("out/z")), std::string(9000, 'q'));

  // A hash in the index that is not its name's makes the runtime refuse the archive.
  test::write_le32_at(kpf, records[1].position - 4, records[0].hash);
  r = sdk({"verify", kpf, "--quiet"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("DAMAGED  z: the index holds another hash"), std::string::npos) << r.out;
}

// A zlib stream of `mib` MiB of zeros, made quickly: after a full flush the compressor starts
// afresh, so one flushed MiB can be repeated. The stream has no end.
std::vector<uint8_t> endless_zeros_stream(int mib) {
  const std::vector<uint8_t> zeros(1 << 20, 0);
  std::vector<uint8_t> first(1 << 16), again(1 << 16);
  z_stream s{};
  deflateInit(&s, 9);
  for (auto* out : {&first, &again}) {
    s.next_in = const_cast<Bytef*>(zeros.data());
    s.avail_in = uInt(zeros.size());
    s.next_out = out->data();
    s.avail_out = uInt(out->size());
    deflate(&s, Z_FULL_FLUSH);
    out->erase(out->end() - std::ptrdiff_t(s.avail_out), out->end());
  }
  deflateEnd(&s);
  std::vector<uint8_t> stream = first;
  for (int i = 1; i < mib; ++i) stream.insert(stream.end(), again.begin(), again.end());
  return stream;
}

TEST(PackTool, VerifyStopsACompressionBombAtItsDeclaredSizeInBoundedMemory) {
  test::TempDir dir;
  // Declared 512 MiB, inflating past that: verify must say so without holding the entry.
  // Allocations are limited below the declared size, so holding it would fail.
  sdk::PackInput in;
  in.name = "bomb.bin";
  in.prepared = sdk::PackInput::Prepared{pack::kZlib, 512u << 20, endless_zeros_stream(600)};
  sdk::PackOptions o;
  o.quiet = true;
  std::string error;
  ASSERT_TRUE(sdk::write_pack(dir.file("a.kpf"), {in}, o, &error)) << error;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer reserves terabytes of address space at start; its own cap on one allocation
  // refuses the same allocations.
  const std::string limit = "export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:max_allocation_size_mb=256\"";
#else
  const std::string limit = "ulimit -v 262144";
#endif
  auto r = run_program({"/bin/sh", "-c", limit + " && exec \"$0\" verify \"$1\" --quiet",
                        KESTRO_SDK_BIN, dir.file("a.kpf")});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("DAMAGED  bomb.bin: the compressed stream inflates past its size"),
            std::string::npos)
      << r.out << r.err;
}

// Links already in a target folder, at an output's name and at the name that writers used for
// their temporary files, must be replaced, never written through.
TEST(PackTool, WritersReplaceLinksInsteadOfWritingThroughThem) {
  test::TempDir dir, outside;
  dir.write_text("src/a.txt", "a");
  test::write_archive(dir.file("base.kpf"), {{"a.txt", "old"}});
  struct Case {
    const char* out;
    std::vector<std::string> args;
  } cases[] = {
      {"data.kpf", {"pack", dir.file("src"), "-o"}},
      {"update1.kpf", {"update", dir.file("src"), "--against", dir.file("base.kpf"), "-o"}},
      {"game", {"embed", KESTRO_BIN, dir.file("base.kpf"), "-o"}},
      {"commands.md", {"commands", "-o"}},
  };
  for (const auto& c : cases) {
    const std::string target = dir.file(std::string("out/") + c.out);
    std::filesystem::create_directories(dir.file("out"));
    outside.write_text("victim", "keep");
    ASSERT_EQ(symlink(outside.file("victim").c_str(), target.c_str()), 0);
    ASSERT_EQ(symlink(outside.file("victim").c_str(), (target + ".tmp").c_str()), 0);
    std::vector<std::string> args = c.args;
    args.push_back(target);
    auto r = sdk(args);
    EXPECT_EQ(r.status, 0) << c.out << ": " << r.err;
    EXPECT_EQ(test::read_whole_file(outside.file("victim")), "keep") << c.out;
    struct stat st;
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.out << " is still a link";
    std::filesystem::remove_all(dir.file("out"));
  }
}

TEST(PackTool, ExtractWritesOnlyThroughRealFolders) {
  test::TempDir dir, outside;
  const std::string kpf = dir.file("a.kpf");
  test::write_archive(kpf, {{"bg\\room.png", "room"},
                            {"se\\ring.ogg", "ring"},
                            {"top.txt", "top"},
                            {"voice\\new\\a.ogg", "a"}});
  const std::string out = dir.file("out");
  std::filesystem::create_directories(out + "/se");
  outside.write_text("top.txt", "outside");
  ASSERT_EQ(symlink(outside.path().c_str(), (out + "/bg").c_str()), 0);
  ASSERT_EQ(symlink(outside.file("top.txt").c_str(), (out + "/top.txt").c_str()), 0);
  ASSERT_EQ(symlink(outside.file("ring").c_str(), (out + "/se/ring.ogg.tmp").c_str()), 0);
  auto r = sdk({"extract", kpf, "-o", out, "--quiet"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bg' is a link"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(outside.file("room.png")));
  EXPECT_FALSE(std::filesystem::exists(outside.file("ring")));
  EXPECT_EQ(test::read_whole_file(outside.file("top.txt")), "outside");
  EXPECT_FALSE(std::filesystem::is_symlink(out + "/top.txt"));
  EXPECT_EQ(test::read_whole_file(out + "/top.txt"), "top");
  EXPECT_EQ(test::read_whole_file(out + "/se/ring.ogg"), "ring");
  EXPECT_EQ(test::read_whole_file(out + "/voice/new/a.ogg"), "a");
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
