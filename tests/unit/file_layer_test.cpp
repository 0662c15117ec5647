/*
 * Checks how game files are found and read by name: which of a memory file, an archive entry and a
 * loose file wins, how a media name gets its extension, and what a failed load reports. These
 * tests go through the Files fixture, which opens the archives of a temporary folder as it is
 * constructed, so the archive and its entries have to be written first. The stored contents are
 * mostly short words naming their origin, so the loaded text shows which source was read. The
 * thread test also drives FileThread alone, and the compression test works on plain byte buffers.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/errors.h"
#include "base/sjis.h"
#include "resources/compression.h"
#include "resources/file_layer.h"
#include "resources/names.h"
#include "tests/support/pack_fixture.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

// Members are initialised in declaration order: errors is built over stop, and files over errors,
// so the order must stay. The message-box callback captures this, so an object has to remain where
// it was constructed.
struct Files {
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  FileLayer files{errors};
  std::vector<std::string> boxes;
  explicit Files(const test::TempDir& dir) {
    files.set_game_dir(dir.path());
    // The text arrives as Shift-JIS and is kept as UTF-8, so tests can compare it with ordinary
    // literals.
    files.set_message_box([this](std::string_view t) { boxes.push_back(sjis_to_utf8(t)); });
    PackListOptions o;
    o.game_dir = dir.path() + "/";
    EXPECT_EQ(files.packs().OpenPackList(o), 0);
  }
  // Each call uses its own request and touches no other fixture state directly, which lets several
  // threads call it at once. The result code is only handed over when rc is given.
  std::string load(std::string_view name, int* rc = nullptr) {
    FileRequest r;
    int x = files.LoadFile(r, name, true, true);
    if (rc) *rc = x;
    return std::string(r.data.begin(), r.data.end());
  }
};

TEST(FileLayer, SourceOrderFollowsTheLayoutAndTheFlags) {
  // Without a packed configuration file dev_first decides, with one packed_first does: {true,
  // false, 1, 0} ignores the 1 and reads the pack. The last case sets both flags, yet the pack
  // wins because the game is packaged.
  struct Case {
    bool config_in_pack;  // a release layout (the configuration file is packed)
    bool packaged;
    int32_t dev_first, packed_first;
    const char* wins;
  } cases[] = {
      {false, false, 0, 1, "pack"}, {false, false, 1, 0, "loose"}, {true, false, 1, 0, "pack"},
      {true, false, 0, 1, "loose"}, {true, true, 1, 1, "pack"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    std::vector<test::FixtureEntry> entries = {{"bg\\a.png", "pack"}};
    // The entry has to be in the archive before Files opens it, since its presence there is what
    // marks a release layout.
    if (c.config_in_pack) entries.push_back({"ktbin\\ktcfg.kbn", "cfg"});
    test::write_archive(dir.file("data.kpf"), entries);
    dir.write_text("bg/a.png", "loose");
    Files f(dir);
    FileLayout layout;
    layout.loose_files_first_development = c.dev_first;
    layout.loose_files_first_packaged = c.packed_first;
    f.files.set_layout(layout);
    f.files.set_packaged(c.packaged);
    EXPECT_EQ(f.load("bg\\a.png"), c.wins)
        << c.config_in_pack << c.packaged << c.dev_first << c.packed_first;
  }
}

TEST(FileLayer, MemoryFilesComeFirstAndMissingFilesAreReported) {
  test::TempDir dir;
  test::write_archive(dir.file("data.kpf"), {{"ktbin\\ktt.kbn", "pack"}});
  Files f(dir);
  // Registered in upper case and asked for in lower case below, so the match must ignore case. The
  // archive holds the same name, so "mem" proves the order.
  f.files.set_memory_files({{"KTBIN\\KTT.KBN", {'m', 'e', 'm'}}});
  FileRequest r;
  EXPECT_EQ(f.files.LocateFile(r, "ktbin\\ktt.kbn", false), kSourceMemoryFile);
  EXPECT_EQ(f.load("ktbin\\ktt.kbn"), "mem");
  int rc;
  f.load("ktbin\\missing.kbn", &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(f.errors.last_number(), 104060);
  EXPECT_EQ(sjis_to_utf8(f.errors.last_text()), "[ktbin\\missing.kbn]ファイルが\n存在しません。");
  // Here the last argument is false, unlike in load(), and the result depends on what the request
  // already holds: an untouched one gives -2, one marked as a cache entry gives -1 and a message
  // box.
  FileRequest empty;
  EXPECT_EQ(f.files.LoadFile(empty, "x", true, false), -2);
  FileRequest cached;
  cached.source = kSourceCacheEntry;
  EXPECT_EQ(f.files.LoadFile(cached, "x", true, false), -1);
  EXPECT_EQ(f.boxes.back(), "キャッシュ読み込みエラーです。");
}

TEST(FileLayer, MediaNamesTakeTheConfiguredExtensions) {
  test::TempDir dir;
  // room and hit exist with two extensions each, so the configured priorities must choose; with
  // the values below .png beats .bmp and .wav beats .ogg.
  for (const char* n : {"bg/room.png", "bg/room.bmp", "bg/only.bmp", "bg/pic.kcg.png", "se/hit.wav",
                        "se/hit.ogg", "Sub/Deep.PNG"})
    dir.write_text(n, n);
  Files f(dir);
  FileLayout layout;
  layout.image_extension_priority = {1, 2, 3, 4, 5, 6, 0, 0};
  layout.sound_extension_priority = {2, 1, 0, 0};
  f.files.set_layout(layout);
  // A name that already matches a file is kept, so bg\room.bmp does not turn into the preferred
  // .png. There is no file bg\pic.kcg, so .png is appended to the whole name rather than replacing
  // .kcg. A miss returns 1 and leaves the resolved name empty.
  struct Case {
    const char* name;
    int family;
    int result;
    const char* resolved;
  } cases[] = {
      {"bg\\room", kMediaImage, 0, "bg\\room.png"},
      {"BG/Only", kMediaImage, 0, "bg\\only.bmp"},
      {"bg\\pic.kcg", kMediaImage, 0, "bg\\pic.kcg.png"},
      {"bg\\room.bmp", kMediaImage, 0, "bg\\room.bmp"},
      {":/x/../bg/./room", kMediaImage, 0, "bg\\room.png"},
      {"bg\\none", kMediaImage, 1, ""},
      {"se\\hit", kMediaSound, 0, "se\\hit.wav"},
      {"se\\hit.ogg", kMediaSound, 0, "se\\hit.ogg"},
      {"sub\\deep", kMediaImage, 0, "sub\\deep.png"},
      {"se\\hit.ogg", kMediaAnyFile, 0, "se\\hit.ogg"},
  };
  for (const auto& c : cases) {
    FileRequest r;
    std::string resolved;
    EXPECT_EQ(f.files.ResolveMediaName(r, resolved, c.name, c.family), c.result) << c.name;
    EXPECT_EQ(resolved, c.resolved) << c.name;
    // A successful lookup fills in the request's source and kind, so the load can follow with
    // false as its last argument.
    if (c.result == 0) {
      EXPECT_EQ(r.source, kSourceLooseFile);
      EXPECT_EQ(r.kind, KindFromExtension(c.resolved)) << c.name;
      EXPECT_EQ(f.files.LoadFile(r, resolved, true, false), 0);
    }
  }
}

TEST(FileLayer, NamesAndKinds) {
  // Leading colons and slashes and a trailing slash are dropped, and dot parts are folded: in
  // /a/./b/../c the ".." removes b, leaving a\c.
  struct Norm {
    const char* in;
    const char* out;
  } norms[] = {
      {"BG\\Room", "bg\\room"},       {":bg/a", "bg\\a"},          {":/bg/a/", "bg\\a"},
      {"/a/./b/../c", "a\\c"},        {"a b/C.PNG", "a b\\c.png"}, {"noext", "noext"},
      {"\x83\x5C\\A", "\x83\x5C\\a"},  // the trail byte 0x5C is not a separator
  };
  for (const auto& n : norms) EXPECT_EQ(normalise_media_name(n.in), n.out) << n.in;
  // Letter case is ignored. An unlisted extension such as .jpeg gives 0, and so does "png", which
  // has no dot.
  struct Kind {
    const char* name;
    uint8_t kind;
  } kinds[] = {{"a.BMP", 1}, {"a.png", 2},   {"a.jpg", 3},  {"a.gif", 4},
               {"a.wav", 5}, {"a.Ogg", 6},   {"a.psd", 7},  {"a.kcg", 8},
               {"a.psb", 9}, {"a.webp", 10}, {"a.jpeg", 0}, {"png", 0}};
  for (const auto& k : kinds) EXPECT_EQ(KindFromExtension(k.name), k.kind) << k.name;
}

TEST(FileLayer, ExistenceServices) {
  test::TempDir dir;
  dir.write_text("Save/Slot1.dat", "x");
  Files f(dir);
  EXPECT_TRUE(f.files.FileExists("save\\slot1.dat"));
  EXPECT_FALSE(f.files.FileExists("save"));
  EXPECT_TRUE(f.files.FolderExists("SAVE"));
  EXPECT_FALSE(f.files.FolderExists("save\\slot1.dat"));
  EXPECT_FALSE(f.files.FileExists("..\\" + std::string(dir.path())));
}

TEST(FileLayer, ReadsRunOnTheFileThreadOnceItIsStarted) {
  FileThread thread;
  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  // run() returns the command's own result, so it has to wait for the command to finish; that is
  // why ran_on can be read right after it without a lock.
  std::function<int()> command = [&] {
    ran_on = std::this_thread::get_id();
    return -7;
  };
  EXPECT_EQ(thread.run(command), -7);
  EXPECT_EQ(ran_on, caller);
  thread.start();
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(thread.run(command), -7);
    EXPECT_NE(ran_on, caller);
  }
  // After stop() commands run on the caller's thread again, just as before start().
  thread.stop();
  EXPECT_EQ(thread.run(command), -7);
  EXPECT_EQ(ran_on, caller);

  test::TempDir dir;
  test::write_archive(dir.file("data.kpf"), {{"p.txt", "packed", true}});
  dir.write_text("L.txt", "loose");
  Files f(dir);
  f.files.start_file_thread();
  std::vector<std::thread> callers;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      // Adds 1 only when both loads return the right text, so 4 threads of 50 rounds give 200. The
      // counter is atomic because all four add to it.
      for (int i = 0; i < 50; ++i)
        good += f.load("p.txt") == "packed" && f.load("l.txt") == "loose";
    });
  for (auto& c : callers) c.join();
  EXPECT_EQ(good, 200);
}

TEST(Compression, ZlibAndSnappyContracts) {
  const std::string plain = test::pattern_bytes(1000) + std::string(5000, 'a');
  const auto* p = reinterpret_cast<const uint8_t*>(plain.data());
  // The size argument goes in as the buffer's capacity and comes back as the bytes written, hence
  // the resize below and the fresh value before each later call.
  std::vector<uint8_t> packed(zlib_deflate_bound(plain.size()));
  size_t n = packed.size();
  ASSERT_EQ(zlib_deflate(packed.data(), &n, p, plain.size(), 9), 0);
  packed.resize(n);
  std::vector<uint8_t> out(plain.size());
  size_t m = out.size();
  ASSERT_EQ(zlib_inflate(out.data(), &m, packed.data(), packed.size()), kInflateOk);
  EXPECT_EQ(std::string(out.begin(), out.end()), plain);
  // 5999 bytes of room for 6000 bytes of output: a short buffer is told apart from damaged input.
  m = out.size() - 1;
  EXPECT_EQ(zlib_inflate(out.data(), &m, packed.data(), packed.size()), kInflateTooSmall);
  m = out.size();
  EXPECT_EQ(zlib_inflate(out.data(), &m, packed.data(), packed.size() / 2), kInflateDamaged);
  // A zlib stream ends with an Adler-32 checksum, so this flip leaves the compressed data intact
  // and only the check of the result can catch it.
  packed[packed.size() - 1] ^= 1;
  m = out.size();
  EXPECT_EQ(zlib_inflate(out.data(), &m, packed.data(), packed.size()), kInflateDamaged);

  std::vector<uint8_t> sn(snappy_compressed_length(plain.size()));
  size_t s = sn.size();
  ASSERT_EQ(snappy_compress_block(p, plain.size(), sn.data(), &s), 0);
  size_t len = 0;
  // Snappy stores the plain length at the start of the block, so it can be read without
  // decompressing.
  ASSERT_TRUE(snappy_plain_length(sn.data(), s, &len));
  EXPECT_EQ(len, plain.size());
  size_t o = out.size();
  ASSERT_EQ(snappy_uncompress_block(sn.data(), s, out.data(), &o), 0);
  EXPECT_EQ(std::string(out.begin(), out.end()), plain);
  o = out.size() - 1;
  EXPECT_NE(snappy_uncompress_block(sn.data(), s, out.data(), &o), 0);
  o = out.size();
  EXPECT_NE(snappy_uncompress_block(sn.data(), s / 2, out.data(), &o), 0);
}

}  // namespace
}  // namespace kestro
