/*
 * Builds small archives in temporary folders, damages some of them, and checks how the pack list
 * registers them, finds names and reads entries. A test writes its files first, then has the pack
 * list scan the folder, and then looks up and reads by name; start-up failures show in the return
 * value, the last error and the stop flag, while damage to an entry's data shows when that entry
 * is read. Texts shown by the pack list are captured through hooks and converted to UTF-8, so they
 * can be compared with the literals here. Positions for the damage come from the archive's own
 * records, so they follow the fixture's layout.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "base/hash.h"
#include "base/sjis.h"
#include "resources/pack_archives.h"
#include "resources/pack_entry.h"
#include "resources/pack_format.h"
#include "shell/packaged.h"
#include "tests/support/pack_fixture.h"
#include "tests/support/same_hash_names.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

using test::FixtureEntry;
using test::write_archive;

// A pack list over a folder, with the hooks captured.
struct Packs {
  // Declaration order matters: the reporter is built on the stop flag and the pack list on the
  // reporter, so each has to exist before the next and outlive it.
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  PackArchives packs{errors};
  std::vector<std::string> boxes, notices;
  Packs() {
    // The hooks capture `this`, so they are valid for this object's own address; the atomic member
    // already rules out copying it.
    packs.set_message_box([this](std::string_view t) { boxes.push_back(sjis_to_utf8(t)); });
    packs.set_notice([this](std::string_view t) { notices.push_back(sjis_to_utf8(t)); });
  }
  // Returns 0 when start-up may go on and -1 when it fails. The folder is passed with a trailing
  // slash.
  int open(const test::TempDir& dir) {
    PackListOptions o;
    o.game_dir = dir.path() + "/";
    return packs.OpenPackList(o);
  }
  // The entry's bytes; `rc` gets ReadPackEntry's result, or 1 when the name is not found.
  std::string read(std::string_view name, int* rc) {
    FileRequest r;
    // FindPackEntry answers 2 for a name it finds. The 1 stored for a miss differs from the read
    // results expected in these tests (0, -2 and -3), so a caller can tell a missing name from a
    // failed read.
    if (packs.FindPackEntry(r, name) != 2) {
      *rc = 1;
      return {};
    }
    *rc = packs.ReadPackEntry(r, name);
    return std::string(r.data.begin(), r.data.end());
  }
  int error() const { return errors.last_number(); }
  std::string error_text() const { return sjis_to_utf8(errors.last_text()); }
};

// 234 is the lowest version accepted here: 233 stops start-up, while a file that is no archive
// leaves an error number behind but still returns 0. That is why the result, the last number and
// the latch are checked separately.
TEST(PackList, HeaderRules) {
  enum Damage { none, magic, empty };
  struct Case {
    int32_t version;
    Damage damage;
    int result;
    int error;
  } cases[] = {{555, none, 0, 0},
               {234, none, 0, 0},
               {233, none, -1, 104120},
               // Not an archive: skipped, and only the log says so (the run goes on).
               {555, magic, 0, 104160},
               {555, empty, 0, 104160}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " damage " << c.damage);
    test::TempDir dir;
    write_archive(dir.file("b.kpf"), {{"x.txt", "x"}}, c.version);
    if (c.damage == magic) test::flip_byte(dir.file("b.kpf"), 0, 0x20);  // "kPF"
    if (c.damage == empty) std::filesystem::resize_file(dir.file("b.kpf"), 0);
    // A good archive that sorts after the damaged one shows whether the scan carried on and which
    // slot it was given.
    write_archive(dir.file("c.kpf"), {{"y.txt", "y"}});
    Packs p;
    EXPECT_EQ(p.open(dir), c.result);
    EXPECT_EQ(p.error(), c.error);
    EXPECT_EQ(p.stop.load(), c.result == 0 ? 0 : 1);
    EXPECT_EQ(p.errors.latched(), c.result != 0);  // nothing is shown for a skipped file
    if (c.error) {
      EXPECT_NE(p.error_text().find(".\\b.kpf"), std::string::npos);
    }
    if (c.result == 0) {
      // A skipped file gives its slot to the next archive.
      EXPECT_EQ(p.packs.archive_count(), c.damage == none ? 2u : 1u);
      EXPECT_EQ(p.packs.archive(c.damage == none ? 1 : 0).path, ".\\c.kpf");
    }
  }
}

// Both limits are exclusive: 99 archives pass and the 100th fails, and a total of 200000 entries
// is already too many. Each archive holds a differently named entry, so the duplicate check cannot
// fail first.
TEST(PackList, ArchiveAndEntryLimits) {
  for (int count : {99, 100}) {
    test::TempDir dir;
    for (int i = 0; i < count; ++i)
      write_archive(dir.file("a" + std::to_string(1000 + i) + ".kpf"),
                    {{"f" + std::to_string(i), "x"}});
    Packs p;
    EXPECT_EQ(p.open(dir), count == 99 ? 0 : -1);
    if (count == 100) {
      EXPECT_EQ(p.error(), 104130);
      EXPECT_NE(p.error_text().find("100 個"), std::string::npos);
    }
  }
  // Registration counts the headers' entries: 199999 + 1 reaches the limit.
  test::TempDir dir;
  // The two headers claim 199999 and 1 entries. The expected number is 104140 and not the 104170
  // of a damaged index, so the sum is judged before the records are needed.
  test::write_header_only(dir.file("a.kpf"), 555, 199999);
  test::write_header_only(dir.file("b.kpf"), 555, 1);
  Packs p;
  EXPECT_EQ(p.open(dir), -1);
  EXPECT_EQ(p.error(), 104140);
  EXPECT_NE(p.error_text().find("200000"), std::string::npos);
}

// Folder and extension match in either case, and paths are kept in lower case with backslashes. A
// `pac` folder inside the pac folder is not entered, so "c" stays unknown.
TEST(PackList, ScansTheGameFolderAndItsPacFolderOnly) {
  test::TempDir dir;
  write_archive(dir.file("Main.KPF"), {{"a", "1"}});
  write_archive(dir.file("Pac/Second.kpf"), {{"b", "2"}});
  write_archive(dir.file("Pac/pac/third.kpf"), {{"c", "3"}});
  write_archive(dir.file("other/fourth.kpf"), {{"d", "4"}});
  dir.write_text("notes.txt", "not an archive");
  Packs p;
  ASSERT_EQ(p.open(dir), 0);
  ASSERT_EQ(p.packs.archive_count(), 2u);
  EXPECT_EQ(p.packs.archive(0).path, ".\\main.kpf");
  EXPECT_EQ(p.packs.archive(1).path, ".\\pac\\second.kpf");
  int rc;
  EXPECT_EQ(p.read("b", &rc), "2");
  EXPECT_EQ(rc, 0);
  p.read("c", &rc);
  EXPECT_EQ(rc, 1);
}

// A name held by two ordinary archives stops start-up, but an update archive may replace it, and
// update2 beats update1 whichever is listed first.
TEST(PackList, DuplicatesAndUpdates) {
  struct Case {
    const char* first;
    const char* second;
    const char* wins;  // nullptr: start-up fails with 104150
  } cases[] = {
      {"a.kpf", "b.kpf", nullptr},
      {"update2.kpf", "data.kpf", "update2"},
      {"pac/Update2.KPF", "pac/update1.kpf", "Update2"},
      {"update1.kpf", "data.kpf", "update1"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    // The contested entry holds its own archive's file name, so the bytes read back tell which
    // archive won. The case of that name is as written here, hence "Update2" in the table although
    // stored paths are lower case.
    write_archive(dir.file(c.first), {{"ktbin\\x.kbn", c.first}, {"only1", "1"}});
    write_archive(dir.file(c.second), {{"ktbin\\x.kbn", c.second}, {"only2", "2"}});
    Packs p;
    const int r = p.open(dir);
    if (!c.wins) {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(p.error(), 104150);
      EXPECT_NE(p.error_text().find("ktbin\\x.kbn"), std::string::npos);
      continue;
    }
    ASSERT_EQ(r, 0) << c.first;
    int rc;
    std::string got = p.read("ktbin\\x.kbn", &rc);
    EXPECT_NE(got.find(c.wins), std::string::npos) << c.first << " + " << c.second;
    // An update replaces single entries, not whole archives: names found in just one of the two
    // stay readable.
    EXPECT_EQ(p.read("only1", &rc), "1");
    EXPECT_EQ(p.read("only2", &rc), "2");
  }
}

TEST(PackLookup, HashTakesTheNameAsGivenAndTheBinarySearchMatchesTheScan) {
  test::TempDir dir;
  std::vector<FixtureEntry> entries;
  for (int i = 0; i < 3000; ++i) entries.push_back({"img\\f" + std::to_string(i) + ".png", "x"});
  entries.push_back({"Mixed\\Case.PNG", "mc"});
  write_archive(dir.file("a.kpf"), entries);
  Packs p;
  ASSERT_EQ(p.open(dir), 0);
  int rc;
  EXPECT_EQ(p.read("Mixed\\Case.PNG", &rc), "mc");
  p.read("mixed\\case.png", &rc);
  EXPECT_EQ(rc, 1) << "another case hashes differently";
  // Runs 100 past the last stored name, so f3000 to f3099 also compare the two searches on misses.
  for (int i = 0; i < 3100; ++i) {
    std::string n = "img\\f" + std::to_string(i) + ".png";
    EXPECT_EQ(p.packs.find_entry(n), p.packs.find_entry_linear(n)) << n;
  }
  // The binary search depends on this ascending order. Equal neighbours are allowed, since
  // different names can share a hash.
  for (size_t i = 1; i < p.packs.entry_count(); ++i)
    ASSERT_LE(p.packs.entry_hash(i - 1), p.packs.entry_hash(i));
}

TEST(PackList, NamesThatShareAHashAllResolveAndUpdatesStillWin) {
  // Many names of one hash, some superseded by an update: each still reaches its own entry.
  const std::vector<std::string> names = test::same_hash_names(3000);
  ASSERT_EQ(murmur_hash2(names[0]), murmur_hash2(names[2999]));
  test::TempDir dir;
  std::vector<FixtureEntry> base, update;
  for (size_t i = 0; i < names.size(); ++i) base.push_back({names[i], "v1 " + std::to_string(i)});
  // Replaces names 0, 7, 14 and so on, up to 2996, so superseded and untouched entries are mixed
  // within one run of equal hashes.
  for (size_t i = 0; i < names.size(); i += 7) update.push_back({names[i], "v2"});
  write_archive(dir.file("data.kpf"), base);
  write_archive(dir.file("update1.kpf"), update);
  Packs p;
  ASSERT_EQ(p.open(dir), 0);
  for (size_t i = 0; i < names.size(); ++i) {
    int rc;
    EXPECT_EQ(p.read(names[i], &rc), i % 7 ? "v1 " + std::to_string(i) : "v2") << i;
    ASSERT_EQ(p.packs.find_entry(names[i]), p.packs.find_entry_linear(names[i])) << i;
  }

  // The same names twice outside an update archive: the first repeat in archive order is named.
  write_archive(dir.file("more.kpf"), {{names[2], "again"}, {names[1], "again"}});
  // more.kpf lists names[2] before names[1], so the report must follow that order and not
  // data.kpf's. Neither index is a multiple of 7, so update1.kpf holds neither name.
  Packs twice;
  EXPECT_EQ(twice.open(dir), -1);
  EXPECT_EQ(twice.error(), 104150);
  EXPECT_NE(twice.errors.last_text().find(names[2]), std::string::npos);
}

TEST(PackList, AStoredHashThatIsNotTheNamesIsDamage) {
  test::TempDir dir;
  write_archive(dir.file("a.kpf"), {{"bg\\one.png", "1"}, {"bg\\two.png", "2"}});
  const auto records = test::archive_records(dir.file("a.kpf"));
  // The second record claims the hash of the first name: it would shadow it in the lookup.
  test::write_le32_at(dir.file("a.kpf"), records[1].position - 4, records[0].hash);
  Packs p;
  EXPECT_EQ(p.open(dir), -1);
  EXPECT_EQ(p.error(), 104100);
  EXPECT_NE(p.error_text().find(".\\a.kpf"), std::string::npos) << p.error_text();
  EXPECT_NE(p.error_text().find("bg\\two.png"), std::string::npos) << p.error_text();
  // A failed start-up leaves no entries behind, not even the good first record.
  EXPECT_EQ(p.packs.entry_count(), 0u);
}

// Covers packed, raw and empty entries. An empty entry reads as success with no bytes, so `rc` is
// what separates it from a missing name.
TEST(PackRead, EntriesRoundTripWithTheirRequestFields) {
  test::TempDir dir;
  const std::string big = test::pattern_bytes(70000);
  write_archive(dir.file("a.kpf"), {{"ktbin\\ktcfg.kbn", std::string(3000, 'c'), true},
                                    {"raw.bin", big},
                                    {"empty", ""},
                                    {"z.png", big, true, false, 2}});
  Packs p;
  ASSERT_EQ(p.open(dir), 0);
  EXPECT_TRUE(p.packs.data_in_packs());
  int rc;
  EXPECT_EQ(p.read("ktbin\\ktcfg.kbn", &rc), std::string(3000, 'c'));
  EXPECT_EQ(p.read("raw.bin", &rc), big);
  EXPECT_EQ(p.read("empty", &rc), "");
  EXPECT_EQ(rc, 0);
  FileRequest r;
  ASSERT_EQ(p.packs.FindPackEntry(r, "z.png"), 2);
  EXPECT_EQ(r.source, kSourcePackEntry);
  EXPECT_EQ(r.kind, 2);
  EXPECT_EQ(r.pack_index, 0);
  auto rec = test::archive_records(dir.file("a.kpf"))[3];
  // One byte for the name length, five for "z.png" and one more lead to the packing byte, the same
  // place as `field(rec, 1)`.
  EXPECT_EQ(r.entry_position, rec.position + 1 + 5 + 1);  // the packing byte
  ASSERT_EQ(p.packs.ReadPackEntry(r, "z.png"), 0);
  // The size is that of the unpacked content, although this entry is stored with zlib.
  EXPECT_EQ(r.size, int32_t(big.size()));
  EXPECT_TRUE(p.notices.empty());
}

// Damage applied to an archive holding one entry "e" (record `r`, name length 1).
struct Damage {
  // `rc` and `error` are what a read through the pack list must give, with 0 for no error.
  // `repaired` demands the two repair notices; when it is false the notices are not checked.
  const char* what;
  bool zlib;
  bool recovery;
  void (*apply)(const std::string& path, const PackRecord& r);
  int rc;
  int error;
  bool repaired;
};

// File position of a field, counted from the first byte after the name. For "e", offset 2 (the
// size) is position + 1 + 1 + 2 = position + 4. The table uses 1 for packing, 2 for size, 6 for
// stored size, 10 for data offset and 18 for the checksum.
uint64_t field(const PackRecord& r, int offset_after_name) {
  return r.position + 1 + r.name.size() + uint64_t(offset_after_name);
}

// Recovery works on 1024-byte blocks: damage within one block can be undone, whatever its columns.
// Byte 2100, for instance, is column 52 of block 2 (2048 to 3071).
const Damage kDamage[] = {
    {"raw, one byte, recovery", false, true,
     [](const std::string& f, const PackRecord& r) { test::flip_byte(f, r.data_offset + 2100); }, 0,
     0, true},
    {"raw, one block many columns", false, true,
     [](const std::string& f, const PackRecord& r) {
       for (int k : {0, 7, 500, 1023}) test::flip_byte(f, r.data_offset + 1024 + k);
     },
     0, 0, true},
    {"raw, the short last block", false, true,
     [](const std::string& f, const PackRecord& r) {
       // The content is 143500 bytes, which is 140 full blocks and a last one of 140 bytes, so
       // this hits column 139 of a block that is not full.
       test::flip_byte(f, r.data_offset + r.stored_size - 1);
     },
     0, 0, true},
    {"raw, no recovery", false, false,
     [](const std::string& f, const PackRecord& r) { test::flip_byte(f, r.data_offset + 2100); },
     -2, 104100, false},
    {"raw, two blocks at one column", false, true,
     [](const std::string& f, const PackRecord& r) {
       // Both hits fall on column 10, in blocks 0 and 1, and recovery cannot restore two blocks at
       // the same column.
       test::flip_byte(f, r.data_offset + 10);
       test::flip_byte(f, r.data_offset + 1024 + 10, 0x0F);
     },
     -2, 104100, false},
    {"raw, damaged recovery block length", false, true,
     [](const std::string& f, const PackRecord& r) {
       test::flip_byte(f, r.data_offset + 5);
       // The recovery block's length follows the stored data directly. With a wrong length the
       // block is not used, and the read fails as if there were no recovery.
       test::write_le32_at(f, r.data_offset + r.stored_size, 4096);
     },
     -2, 104100, false},
    {"zlib, damaged stream, recovery", true, true,
     [](const std::string& f, const PackRecord& r) {
       test::flip_byte(f, r.data_offset + r.stored_size - 2);  // the stream's Adler-32
     },
     0, 0, true},
    {"zlib, damaged stream, no recovery", true, false,
     [](const std::string& f, const PackRecord& r) {
       test::flip_byte(f, r.data_offset + r.stored_size - 2);
     },
     -2, 104100, false},
    {"zlib, wrong checksum but a good stream", true, false,
     [](const std::string& f, const PackRecord& r) { test::flip_byte(f, field(r, 18)); }, 0, 0,
     false},
    {"zlib, size smaller than the stream", true, true,
     [](const std::string& f, const PackRecord& r) {
       // The data is intact and the index field is wrong, so having recovery data does not rescue
       // the read.
       test::write_le32_at(f, field(r, 2), r.size / 2);
     },
     -2, 900040, false},
    {"unknown packing", false, true,
     [](const std::string& f, const PackRecord& r) { test::flip_byte(f, field(r, 1), 0x06); }, -3,
     901040, false},
    {"data offset past the end", false, true,
     [](const std::string& f, const PackRecord& r) {
       test::write_le32_at(f, field(r, 10), 0x7FFFFFF0);
     },
     -2, 104100, false},
    {"stored size past the end", true, true,
     [](const std::string& f, const PackRecord& r) {
       test::write_le32_at(f, field(r, 6), 0x7FFFFFF0);
     },
     -2, 104100, false},
    {"raw, stored size not the size (a raw entry's is not read)", false, true,
     [](const std::string& f, const PackRecord& r) {
       test::write_le32_at(f, field(r, 6), r.stored_size ^ 0x40000000);
     },
     0, 0, false},
    {"zlib, stored size past the stream's end", true, true,
     [](const std::string& f, const PackRecord& r) {
       // The four extra bytes come from the recovery block behind the stream. A zlib stream marks
       // its own end, so they do not change the result.
       test::write_le32_at(f, field(r, 6), r.stored_size + 4);
     },
     0, 0, false},
    {"raw, one byte in the third 64 KiB piece", false, true,
     [](const std::string& f, const PackRecord& r) { test::flip_byte(f, r.data_offset + 140000); },
     0, 0, true},
    {"zlib, one byte in the second 64 KiB piece", true, true,
     [](const std::string& f, const PackRecord& r) { test::flip_byte(f, r.data_offset + 100000); },
     0, 0, true},
    {"raw size past the end", false, true,
     [](const std::string& f, const PackRecord& r) {
       test::write_le32_at(f, field(r, 2), 0xFFFFFFF0);
     },
     -3, 104030, false},
};

// Every case also goes through check_pack_entry (what verify runs), which must judge the entry
// exactly as the runtime's read does while reading it in pieces.
TEST(PackRead, DamageIsRepairedOrReported) {
  // The length has to reach past byte 140000 for the raw case in the third piece (from 131072),
  // and the pattern must pack poorly enough for the zlib stream to pass byte 100000.
  const std::string content = test::pattern_bytes(140500, 7) + std::string(3000, 'z');
  for (const auto& d : kDamage) {
    test::TempDir dir;
    const std::string f = dir.file("a.kpf");
    write_archive(f, {{"e", content, d.zlib, d.recovery}});
    // The record handed over is read before the damage, so sizes and offsets are the true ones.
    d.apply(f, test::archive_records(f)[0]);
    {
      auto source = FilePackSource::open(f);
      // Read again after the damage, so that changed index fields reach both functions.
      const PackRecord record = test::archive_records(f)[0];
      FileBuffer out;
      const PackEntryRead read = read_pack_entry(*source, record, out);
      const PackEntryRead check = check_pack_entry(*source, record);
      EXPECT_EQ(int(check.status), int(read.status)) << d.what;
      EXPECT_EQ(check.damage_found, read.damage_found) << d.what;
      EXPECT_EQ(check.repaired, read.repaired) << d.what;
    }
    Packs p;
    // Start-up succeeds in each case, even with a wrong size, offset or packing in the index;
    // those values are judged when the entry is read.
    ASSERT_EQ(p.open(dir), 0) << d.what;
    int rc;
    std::string got = p.read("e", &rc);
    EXPECT_EQ(rc, d.rc) << d.what;
    EXPECT_EQ(p.error(), d.error) << d.what;
    if (rc == 0) {
      EXPECT_EQ(got, content) << d.what;
    }
    if (d.repaired) {
      ASSERT_EQ(p.notices.size(), 2u) << d.what;
      EXPECT_EQ(p.notices[0], "[e] ファイルに破損が見つかりました。修復を試みます。");
      EXPECT_EQ(p.notices[1], "[e] ファイルの修復に成功しました。");
    }
    if (d.error == 104100) {
      EXPECT_NE(p.error_text().find(".\\a.kpf"), std::string::npos) << d.what;
    }
  }
}

TEST(PackList, DamagedIndexFailsStartUp) {
  // Offset 12 holds the index size as a signed 32-bit value: 0x80000000 makes it negative, and 1
  // << 30 points far past the end of this small file.
  struct Case {
    const char* what;
    void (*apply)(const std::string& path);
  } cases[] = {
      {"index size smaller than its records",
       [](const std::string& f) { test::write_le32_at(f, 12, 40); }},
      {"index size past the end",
       [](const std::string& f) { test::write_le32_at(f, 12, 1 << 30); }},
      {"archive cut inside the index",
       [](const std::string& f) { std::filesystem::resize_file(f, 50); }},
      {"negative index size", [](const std::string& f) { test::write_le32_at(f, 12, 0x80000000); }},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    write_archive(dir.file("a.kpf"), {{"first.txt", "1"}, {"second.txt", "2"}});
    c.apply(dir.file("a.kpf"));
    Packs p;
    EXPECT_EQ(p.open(dir), -1) << c.what;
    // One failed archive gives a single message box.
    ASSERT_EQ(p.boxes.size(), 1u) << c.what;
    EXPECT_EQ(p.boxes[0], "パックファイルの調査に失敗しました。");
    // The box names no archive; the log line does.
    EXPECT_EQ(p.error(), 104170) << c.what;
    EXPECT_NE(p.error_text().find(".\\a.kpf"), std::string::npos) << c.what;
    EXPECT_EQ(p.stop.load(), 1) << c.what;
    EXPECT_EQ(p.packs.entry_count(), 0u);
  }
}

TEST(PackList, ReadsTheArchiveAppendedToAPackagedExecutable) {
  test::TempDir dir;
  write_archive(dir.file("a.kpf"), {{"ktbin\\kte.kbn", "catalogue", true}, {"b", "bee"}});
  std::string exe(777, '\x7f');
  // The archive starts behind the 777 executable bytes and the marker block, and the marker block
  // records that position.
  const int64_t start = int64_t(exe.size()) + kMarkerBlockSize;
  std::string whole = exe + packaged_marker_block(start, 0) +
                      test::read_whole_file(dir.file("a.kpf")) +
                      packaged_trailer(int32_t(exe.size()));
  // The temporary stream closes at the end of this statement, so the whole file is on disk before
  // it is examined. Binary mode keeps the bytes unchanged on Windows.
  std::ofstream(dir.file("game"), std::ios::binary)
      .write(whole.data(), std::streamsize(whole.size()));
  auto info = detect_packaged(dir.file("game"));
  ASSERT_TRUE(info && info->packaged);
  Packs p;
  PackListOptions o;
  o.game_dir = dir.path() + "/";
  o.packaged = true;
  o.executable = dir.file("game");
  o.data_start = info->data_start;
  // The trailer is not part of the archive, so the data range ends before it.
  o.data_end = int64_t(whole.size()) - kTrailerSize;
  // a.kpf still lies in the same folder with the same names. Success instead of the duplicate
  // error 104150 shows that the folder is not scanned as well.
  ASSERT_EQ(p.packs.OpenPackList(o), 0);
  EXPECT_EQ(p.packs.archive(0).path, std::string(1, '\x01'));
  EXPECT_TRUE(p.packs.data_in_packs());
  int rc;
  // The archive was copied in unchanged, so its data offsets still count from its own start, and
  // reads must add `data_start`.
  EXPECT_EQ(p.read("ktbin\\kte.kbn", &rc), "catalogue");
  EXPECT_EQ(p.read("b", &rc), "bee");
}

}  // namespace
}  // namespace kestro
