// Save data below the commands: records, blocks, the save file layout, memory slots, save names
// and the replacement of a save file under faults.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/sjis.h"
#include "persistence/layer_image_record.h"
#include "persistence/save_blocks.h"
#include "persistence/save_data.h"
#include "persistence/save_names.h"
#include "persistence/variable_records.h"
#include "resources/compression.h"
#include "tests/support/test_game.h"
#include "tests/support/write_faults.h"

namespace kestro {
namespace {

using Bytes = std::vector<uint8_t>;

VariableSlot integers(std::vector<int32_t> dims, std::vector<int64_t> values) {
  VariableSlot s;
  s.type = VariableType::integer;
  s.dimension_count = uint8_t(dims.size());
  for (size_t i = 0; i < dims.size(); ++i) s.dimensions[i] = dims[i];
  s.element_count = int64_t(values.size());
  s.integers = std::move(values);
  return s;
}

VariableSlot texts(std::vector<int32_t> dims, std::vector<std::string> values) {
  VariableSlot s;
  s.type = VariableType::text;
  s.dimension_count = uint8_t(dims.size());
  for (size_t i = 0; i < dims.size(); ++i) s.dimensions[i] = dims[i];
  s.element_count = int64_t(values.size());
  s.texts = std::move(values);
  return s;
}

VariableSlot reals(std::vector<int32_t> dims, std::vector<double> values) {
  VariableSlot s;
  s.type = VariableType::real;
  s.dimension_count = uint8_t(dims.size());
  for (size_t i = 0; i < dims.size(); ++i) s.dimensions[i] = dims[i];
  s.element_count = int64_t(values.size());
  s.reals = std::move(values);
  return s;
}

// A slot of the same shape and type with every element cleared.
VariableSlot cleared(const VariableSlot& v) {
  VariableSlot s = v;
  for (auto& x : s.integers) x = 0;
  for (auto& x : s.reals) x = 0;
  for (auto& x : s.texts) x.clear();
  return s;
}

// A record through its block and back: what a load of that block would apply.
int through_block(const Bytes& record, const VariableSlot& target, bool whole,
                  VariableRecord& out) {
  OpenedBlock opened;
  if (const int rc = open_block(variable_block(1234, record), opened)) return rc;
  EXPECT_EQ(opened.variable, 1234);
  return read_variable_record(opened.record, target, whole, out);
}

TEST(SaveRecords, EveryVariableKindRoundTrips) {
  std::vector<int64_t> eight(256);
  for (size_t i = 0; i < eight.size(); ++i) eight[i] = int64_t(i) * -77777777777;
  const VariableSlot cases[] = {
      integers({}, {INT64_MIN}),
      integers({2, 2, 2, 2, 2, 2, 2, 2}, eight),  // eight dimensions
      reals({2, 3}, {0.5, -1e300, 3.25, 0.0, -0.0, 1.0 / 3}),
      texts({3}, {"", std::string(kMaxTextLength, 'x'), utf8_to_sjis("表示")}),
      texts({}, {"alone"}),
  };
  for (const VariableSlot& v : cases) {
    VariableRecord r;
    VariableSlot target = cleared(v);
    ASSERT_EQ(through_block(encode_whole_variable(v), target, true, r), 0);
    apply_variable_record(std::move(r), target, true, 0);
    EXPECT_EQ(target.integers, v.integers);
    ASSERT_EQ(target.reals.size(), v.reals.size());
    if (!v.reals.empty()) {  // bit for bit, so that -0.0 and 0.0 differ
      EXPECT_EQ(std::memcmp(target.reals.data(), v.reals.data(), v.reals.size() * 8), 0);
    }
    EXPECT_EQ(target.texts, v.texts);
  }
}

TEST(SaveRecords, OneElementGoesToTheTargetElement) {
  const VariableSlot source = texts({4}, {"a", "b", "chosen", "d"});
  VariableSlot target = texts({2}, {"x", "y"});
  VariableRecord r;
  ASSERT_EQ(through_block(encode_variable_element(source, 2), target, false, r), 0);
  apply_variable_record(std::move(r), target, false, 1);
  EXPECT_EQ(target.texts, (std::vector<std::string>{"x", "chosen"}));
  // A whole array cannot go into one element.
  EXPECT_EQ(through_block(encode_whole_variable(source), target, false, r),
            kErrorSavedDimensionCount);
}

// A game update that changes a saved variable: the load is refused and nothing is taken.
TEST(SaveRecords, ARecordThatNoLongerFitsIsRefused) {
  const Bytes saved = encode_whole_variable(integers({2, 3}, {1, 2, 3, 4, 5, 6}));
  Bytes long_text = encode_whole_variable(texts({}, {std::string(kMaxTextLength + 1, 'x')}));
  Bytes short_data = saved;
  store_le32(short_data.data() + 16, 40);  // data size 40 for six elements
  short_data.resize(short_data.size() - 8);
  Bytes huge = saved;
  store_le32(huge.data() + 16, kMaxSavedDataSize + 1);
  Bytes bad_type = saved;
  store_le32(bad_type.data(), 4);
  Bytes nine_dims = saved;
  store_le32(nine_dims.data() + 4, 9);
  const struct {
    const Bytes& record;
    VariableSlot target;
    int expected;
  } cases[] = {
      {saved, reals({2, 3}, std::vector<double>(6)), kErrorSavedTypeMismatch},
      {saved, integers({6}, std::vector<int64_t>(6)), kErrorSavedDimensionCount},
      {saved, integers({3, 2}, std::vector<int64_t>(6)), kErrorSavedDimensionSizes},
      {saved, integers({2, 4}, std::vector<int64_t>(8)), kErrorSavedDimensionSizes},
      {short_data, integers({2, 3}, std::vector<int64_t>(6)), kErrorMalformedRecord},
      {huge, integers({2, 3}, std::vector<int64_t>(6)), kErrorSavedRecordTooLarge},
      {bad_type, integers({2, 3}, std::vector<int64_t>(6)), kErrorMalformedRecord},
      {nine_dims, integers({2, 3}, std::vector<int64_t>(6)), kErrorMalformedRecord},
      {long_text, texts({}, {""}), kSavedTextTooLong},
  };
  for (const auto& c : cases) {
    VariableRecord r;
    EXPECT_EQ(read_variable_record(c.record, c.target, true, r), c.expected);
  }
}

// A text whose length runs past the record is refused before anything is made of it.
TEST(SaveRecords, TextLengthsAreCheckedAgainstTheRecord) {
  Bytes record = encode_whole_variable(texts({2}, {"ab", "cd"}));
  store_le32(record.data() + 16, 0x7FFFFFF0);  // the second length
  VariableRecord r;
  EXPECT_NE(read_variable_record(record, texts({2}, {"", ""}), true, r), 0);
}

TEST(SaveRecords, LayerImageRoundTrips) {
  graphics::LayerRecord layer;
  ASSERT_EQ(layer.source.allocate(3, 2), graphics::PixelBuffer::Result::ok);
  layer.width = 3;
  layer.height = 2;
  for (int i = 0; i < 24; ++i) layer.source.data()[i] = uint8_t(i * 11);
  OpenedBlock opened;
  ASSERT_EQ(open_block(layer_image_block(encode_layer_image(layer)), opened), 0);
  EXPECT_EQ(opened.type, BlockType::layer_image);
  SavedImage image;
  ASSERT_EQ(read_layer_image(opened.record, image), 0);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), layer.source.data()));
  // A pixel count that disagrees with the stored size.
  Bytes damaged = opened.record;
  store_le32(damaged.data() + 4, 20);
  EXPECT_EQ(read_layer_image(damaged, image), kErrorBadImageRecord);
  damaged = opened.record;
  store_le32(damaged.data(), 1679);
  EXPECT_EQ(read_layer_image(damaged, image), kErrorBadImageRecord);
}

// The load path of an image block: its pixels are decompressed straight into the layer's buffer,
// once the head has told their size, and the stream must end exactly after them.
TEST(SaveRecords, AnImageBlockLoadsStraightIntoItsPixels) {
  graphics::LayerRecord layer;
  ASSERT_EQ(layer.source.allocate(5, 4), graphics::PixelBuffer::Result::ok);
  layer.width = 5;
  layer.height = 4;
  for (int i = 0; i < 80; ++i) layer.source.data()[i] = uint8_t(i * 7);
  const Bytes block = layer_image_block(layer);
  EXPECT_EQ(block, layer_image_block(encode_layer_image(layer))) << "pieces or one buffer";
  Bytes pixels;
  auto into = [&](int32_t w, int32_t h) {
    pixels.assign(size_t(w) * 4 * size_t(h), 0);
    return pixels.data();
  };
  ASSERT_EQ(load_layer_image_block(block, into), 0);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), layer.source.data()));
  Bytes cut = block;
  cut.resize(cut.size() - 6);
  store_le32(cut.data() + 4, uint32_t(cut.size() - kBlockHeaderSize));
  Bytes longer = block;  // a header that claims one pixel row less than the stream holds
  store_le32(longer.data() + 8, read_block_header(block.data()).raw - 20);
  EXPECT_EQ(load_layer_image_block(cut, into), kInflateFailed);
  EXPECT_NE(load_layer_image_block(longer, into), 0);
  EXPECT_EQ(load_layer_image_block(block, [](int32_t, int32_t) -> uint8_t* { return nullptr; }),
            -1);
}

// Blocks whose sizes lie, whose data does not decompress, or that claim gigabytes.
TEST(SaveBlocks, DamagedBlocksAreRefusedBeforeAnyLargeAllocation) {
  const Bytes record = encode_whole_variable(integers({4}, {1, 2, 3, 4}));
  const Bytes good = variable_block(1000, record);
  auto with = [&](const Bytes& base, size_t at, uint32_t value) {
    Bytes b = base;
    store_le32(b.data() + at, value);
    return b;
  };
  Bytes garbage = good;
  for (size_t i = kBlockHeaderSize; i < garbage.size(); ++i) garbage[i] = 0xFF;
  graphics::LayerRecord layer;
  const Bytes image = layer_image_block(encode_layer_image(layer));
  Bytes broken_deflate = image;
  broken_deflate[kBlockHeaderSize + 3] ^= 0xFF;
  // 1 MiB of zeros deflates to about 1 KiB: a bomb once its header claims more.
  const Bytes zeros(1 << 20);
  Bytes bomb(zlib_deflate_bound(zeros.size()));
  size_t n = bomb.size();
  ASSERT_EQ(zlib_deflate(bomb.data(), &n, zeros.data(), zeros.size(), 9), 0);
  bomb.resize(n);
  auto deflated = [&](uint32_t claim) {
    Bytes b(kBlockHeaderSize);
    write_block_header(b.data(), {1, 1, 0, uint32_t(n), claim});
    b.insert(b.end(), bomb.begin(), bomb.end());
    return b;
  };
  const struct {
    const char* what;
    Bytes block;
    int expected;
  } cases[] = {
      {"stored size past the data", with(good, 4, uint32_t(good.size())), kErrorDamagedBlock},
      {"raw size other than Snappy's", with(good, 8, uint32_t(record.size() + 1)),
       kErrorDamagedBlock},
      {"raw size of gigabytes", with(good, 8, 0xFFFFFFF0u), kErrorDamagedBlock},
      {"not Snappy data", garbage, kSnappyFailed},
      {"not deflate data", broken_deflate, kInflateFailed},
      {"deflate that expands past its claim", deflated(1000), kInflateFailed},
      {"a claim no deflate stream of that size can meet", deflated(uint32_t(n) * 2000),
       kErrorDamagedBlock},
      {"unknown type", with(good, 0, 3), kErrorDamagedBlock},
      {"shorter than a header", Bytes(good.begin(), good.begin() + 11), kErrorDamagedBlock},
  };
  for (const auto& c : cases) {
    OpenedBlock opened;
    EXPECT_EQ(open_block(c.block, opened), c.expected) << c.what;
  }
}

TEST(SaveBlocks, TypeTwoHoldsOneInnerBlockPerVariable) {
  const std::vector<InnerRecord> records = {{1000, encode_whole_variable(integers({}, {7}))},
                                            {1003, encode_whole_variable(integers({2}, {8, 9}))}};
  const Bytes block = variables_block(records);
  EXPECT_EQ(read_block_header(block.data()).raw,
            records[0].record.size() + records[1].record.size());
  OpenedBlock opened;
  ASSERT_EQ(open_block(block, opened), 0);
  ASSERT_EQ(opened.inner.size(), 2u);
  EXPECT_EQ(opened.inner[1].variable, 1003);
  EXPECT_EQ(opened.inner[1].record, records[1].record);
  // An inner block that runs past the outer one.
  Bytes damaged = block;
  store_le32(damaged.data() + kBlockHeaderSize + 4, 1000);
  EXPECT_EQ(open_block(damaged, opened), kErrorDamagedBlock);
}

TEST(SaveSlots, PackageRestoresEverySlotOrNone) {
  SaveSlots slots;
  slots[0] = Bytes(5000, 0x41);
  slots[499] = {1, 2, 3};
  const Bytes package = slot_package(slots);
  const BlockHeader h = read_block_header(package.data());
  EXPECT_EQ(h.raw, 5000u + 3 + 500 * 8);
  EXPECT_EQ(h.stored, package.size() - kBlockHeaderSize);
  SaveSlots restored;
  restored[7] = {9};
  ASSERT_EQ(unpack_slot_package(package, restored), 0);
  EXPECT_EQ(restored, slots);
  Bytes damaged = package;
  damaged[kBlockHeaderSize + 8 + 2] ^= 0xFF;  // inside slot 0's deflated bytes
  restored = {};
  restored[7] = {9};
  EXPECT_EQ(unpack_slot_package(damaged, restored), kErrorDamagedBlock);
  EXPECT_EQ(restored[7], Bytes{9});
  EXPECT_EQ(unpack_slot_package(Bytes(package.begin(), package.end() - 1), restored),
            kErrorDamagedBlock);
}

TEST(SaveNames, ScriptNamesAsStored) {
  const struct {
    std::string name;
    const char* stored;
    int error;
  } cases[] = {
      {"Slot01", "slot01.sd", 0},
      {"A.SD", "a.sd", 0},
      {std::string(32, 'n'), "", 0},  // exactly 32 bytes
      {std::string(33, 'n'), "", kErrorSaveNameTooLong},
      {"dir/name", "", kErrorSaveNameBackslash},
      {"..\\up", "", kErrorSaveNameBackslash},
      {"../up", "", kErrorSaveNameBackslash},
      {"..", "", kErrorSaveNameNotAName},
      {"", "", kErrorSaveNameNotAName},
      {std::string("a\0b", 3), "", kErrorSaveNameNotAName},
      // The trail byte of 表 is '\\' and a trail byte may look like a capital letter (ア is
      // 0x83 0x41): neither is a separator nor lowered.
      {utf8_to_sjis("表ア"), "", 0},
  };
  for (const auto& c : cases) {
    std::string stored;
    EXPECT_EQ(stored_save_name(c.name, stored), c.error) << c.name;
    if (c.error == 0 && *c.stored) {
      EXPECT_EQ(stored, c.stored);
    }
  }
  std::string stored;
  ASSERT_EQ(stored_save_name(utf8_to_sjis("表ア"), stored), 0);
  EXPECT_EQ(stored, utf8_to_sjis("表ア") + ".sd");
}

// --- save files ------------------------------------------------------------------------------

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct SaveFolder {
  SaveFolder() { saves.set_folder({dir.path(), {"save"}}); }
  std::string path(const std::string& name = "game.sd") const { return dir.file("save/" + name); }
  Bytes block_of(int dno) {
    std::vector<uint8_t> b;
    SaveFailure f;
    EXPECT_EQ(saves.read_file_block("game.sd", dno, b, f), 0) << dno;
    return b;
  }
  int save(std::initializer_list<std::pair<int, int64_t>> blocks) {
    for (const auto& [dno, value] : blocks)
      saves.build(dno, variable_block(1000, encode_whole_variable(integers({}, {value}))));
    SaveFailure f;
    return saves.write_file("game.sd", f);
  }
  test::TempDir dir;
  SaveData saves;
};

TEST(SaveFiles, TheLayoutOfANewFile) {
  SaveFolder s;
  ASSERT_EQ(s.save({{3, 30}, {1, 10}}), 0);
  const Bytes file = read_file(s.path());
  ASSERT_GE(file.size(), kSaveEntriesStart);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "KTSD");
  EXPECT_EQ(load_le32(&file[4]), 480u);
  EXPECT_EQ(load_le32(&file[8]), 2u);
  EXPECT_EQ(load_le32(&file[12]), 1024u);
  // Entries in DNO order from 4112, each table offset at its DNO field.
  const uint32_t first = load_le32(&file[12 + 4 * 1]), third = load_le32(&file[12 + 4 * 3]);
  EXPECT_EQ(first, 4112u);
  EXPECT_EQ(load_le32(&file[first]), 1u);
  EXPECT_EQ(third, first + 4 + s.block_of(1).size());
  EXPECT_EQ(load_le32(&file[third]), 3u);
  EXPECT_EQ(load_le32(&file[12 + 4 * 2]), 0u);
  EXPECT_EQ(third + 4 + s.block_of(3).size(), file.size());
  // All blocks are freed by the save.
  EXPECT_FALSE(s.saves.built(1));
}

TEST(SaveFiles, NewBlocksAreAppendedAndRebuiltOnesKeepTheirPlace) {
  SaveFolder s;
  ASSERT_EQ(s.save({{1, 10}, {2, 20}}), 0);
  const Bytes before = read_file(s.path());
  ASSERT_EQ(s.save({{3, 30}}), 0);
  Bytes after = read_file(s.path());
  // Extended: the old entries stay byte for byte, the new one follows them.
  EXPECT_TRUE(std::equal(before.begin() + kSaveEntriesStart, before.end(),
                         after.begin() + kSaveEntriesStart));
  EXPECT_EQ(load_le32(&after[12 + 4 * 3]), before.size());
  EXPECT_EQ(load_le32(&after[8]), 3u);
  // Rebuilding DNO 2 rewrites the file with the new block where the old one was.
  const uint32_t second = load_le32(&after[12 + 4 * 2]);
  ASSERT_EQ(s.save({{2, 222}, {5, 50}}), 0);
  after = read_file(s.path());
  EXPECT_EQ(load_le32(&after[12 + 4 * 2]), second);
  EXPECT_EQ(load_le32(&after[8]), 4u);
  OpenedBlock opened;
  ASSERT_EQ(open_block(s.block_of(2), opened), 0);
  VariableRecord r;
  ASSERT_EQ(read_variable_record(opened.record, integers({}, {0}), true, r), 0);
  EXPECT_EQ(r.integers, std::vector<int64_t>{222});
  EXPECT_GT(load_le32(&after[12 + 4 * 5]), load_le32(&after[12 + 4 * 3]));
}

// An old entry numbered above 1024 is found before anything is written: the file stays whole.
TEST(SaveFiles, ABadEntryLeavesTheOldFile) {
  SaveFolder s;
  ASSERT_EQ(s.save({{1, 10}, {2, 20}}), 0);
  Bytes file = read_file(s.path());
  store_le32(&file[load_le32(&file[12 + 4 * 2])], 1025);
  std::ofstream(s.path(), std::ios::binary)
      .write(reinterpret_cast<char*>(file.data()), std::streamsize(file.size()));
  s.saves.build(1, variable_block(1000, encode_whole_variable(integers({}, {11}))));
  SaveFailure f;
  EXPECT_EQ(s.saves.write_file("game.sd", f), kBadEntryDno);
  EXPECT_EQ(f.bad_dno, 1025);
  EXPECT_EQ(read_file(s.path()), file);
  EXPECT_TRUE(s.saves.built(1));  // the blocks stay for another try
}

TEST(SaveFiles, ReadingChecksTheFileBeforeTrustingIt) {
  SaveFolder s;
  ASSERT_EQ(s.save({{1, 10}, {1024, 5}}), 0);
  const Bytes file = read_file(s.path());
  std::vector<uint8_t> block;
  EXPECT_EQ(read_save_block(memory_bytes(file), 2, block), kErrorDnoAbsent);
  auto damaged = [&](size_t at, uint32_t value) {
    Bytes b = file;
    store_le32(&b[at], value);
    return read_save_block(memory_bytes(b), 1, block);
  };
  EXPECT_EQ(damaged(0, 0x44535458), kErrorSaveMagic);
  EXPECT_EQ(damaged(4, 479), kErrorSaveVersion);
  EXPECT_EQ(damaged(16, uint32_t(file.size())), kErrorDamagedBlock);  // offset past the end
  EXPECT_EQ(damaged(16, 8), kErrorDamagedBlock);                      // inside the table
  EXPECT_EQ(damaged(4112, 2), kErrorDamagedBlock);                    // entry of another DNO
  EXPECT_EQ(damaged(4112 + 8, 0x7FFFFFFF), kErrorDamagedBlock);       // stored size past the end
  // Every truncation is refused or still reads a whole block, never past the end.
  for (size_t n = 0; n < file.size(); n += 7)
    EXPECT_NE(read_save_block(memory_bytes({file.data(), n}), 1024, block), 0) << n;
}

TEST(SaveFiles, NamesNeverLeaveTheFolderAndAFolderInTheWayIsReported) {
  SaveFolder s;
  std::filesystem::create_directories(s.dir.file("elsewhere"));
  std::filesystem::create_directory_symlink(s.dir.file("elsewhere"), s.dir.file("save"));
  ASSERT_EQ(s.save({{1, 1}}) /* through a link */, kErrorSaveCreate);
  EXPECT_TRUE(std::filesystem::is_empty(s.dir.file("elsewhere")));
  std::filesystem::remove(s.dir.file("save"));
  std::ofstream(s.dir.file("save")) << "a file where the folder belongs";
  SaveFailure f;
  EXPECT_EQ(s.saves.write_file("game.sd", f), kErrorSaveCreate);
  EXPECT_NE(f.system_error, 0);
  std::vector<uint8_t> block;
  EXPECT_EQ(s.saves.read_file_block("game.sd", 1, block, f), kErrorSaveOpen);
}

// A crash, a kill or a full disk at any step of a save leaves the old file or the new one,
// whole, and never a stray temporary file.
TEST(SaveFiles, AnInterruptedSaveLeavesTheOldFileOrTheNew) {
  for (const bool rewrite : {false, true}) {
    int steps = 0;
    for (int fail_at = 0;; ++fail_at) {
      SaveFolder s;
      ASSERT_EQ(s.save({{1, 10}, {2, 20}}), 0);
      const Bytes old_file = read_file(s.path());
      // A large block, so that the new file takes several writes.
      graphics::LayerRecord layer;
      ASSERT_EQ(layer.source.allocate(600, 400), graphics::PixelBuffer::Result::ok);
      layer.width = 600;
      layer.height = 400;
      for (size_t i = 0; i < 600 * 400 * 4; ++i)
        layer.source.data()[i] = uint8_t(i * 2654435761u >> 24);
      s.saves.build(rewrite ? 2 : 3, layer_image_block(encode_layer_image(layer)));
      test::StepFault fault(fail_at);
      s.saves.write_options.faults = &fault;
      SaveFailure f;
      const int rc = s.saves.write_file("game.sd", f);
      const Bytes now = read_file(s.path());
      if (!fault.fired()) {
        steps = fail_at;
        EXPECT_EQ(rc, 0);
        EXPECT_NE(now, old_file);
        break;
      }
      if (rc == 0) {
        // Only a step after the rename may fail without failing the save.
        EXPECT_EQ(fault.failed_step(), platform::WriteStep::sync_folder);
        std::vector<uint8_t> block;
        EXPECT_EQ(read_save_block(memory_bytes(now), rewrite ? 2 : 3, block), 0);
        EXPECT_NE(now, old_file);
      } else {
        EXPECT_EQ(rc, kErrorSaveCreate) << fail_at;
        EXPECT_EQ(f.system_error, ENOSPC);
        EXPECT_EQ(now, old_file) << "step " << fail_at;
        EXPECT_TRUE(s.saves.built(rewrite ? 2 : 3));
      }
      size_t entries = 0;
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(s.dir.file("save")))
        ++entries;
      EXPECT_EQ(entries, 1u) << "step " << fail_at;
    }
    EXPECT_GE(steps, 6) << "create, writes, sync, close, rename, folder sync";
  }
}

}  // namespace
}  // namespace kestro
