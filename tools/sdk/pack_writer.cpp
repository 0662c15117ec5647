/*
 * Collects a folder's files as sorted archive entries and writes them as a pack file. The layout
 * is a header, an index and then the data of each entry followed by its recovery bytes. Offsets
 * depend on the index size, so write_pack checks all names first, reserves zeros for the index,
 * streams the data while gathering records, and fills the index in last. Output goes through a
 * ReplacementFile, and the last step of a successful write is its commit.
 */
#include "tools/sdk/pack_writer.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/bytes.h"
#include "base/hash.h"
#include "base/sjis.h"
#include "platform/output_files.h"
#include "resources/compression.h"
#include "resources/file_request.h"
#include "resources/names.h"
#include "resources/pack_format.h"
#include "resources/pack_index.h"
#include "resources/pack_recovery.h"
#include "tools/sdk/messages.h"
#include "tools/sdk/progress.h"

namespace kestro::sdk {

namespace fs = std::filesystem;

namespace {

bool is_ascii(std::string_view s) {
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and pass
  // the test.
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Formats whose data is already compressed gain nothing from zlib.
bool already_compressed(std::string_view name) {
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".gif", ".ogg", ".webp", ".kpf", ".zip",
                               ".ogv", ".mp4", ".mpg", ".mp3", ".psb"})
    if (ends_with_ignore_case(name, ext)) return true;
  return false;
}

bool read_whole(const std::string& path, std::vector<uint8_t>& out) {
  // Opened at the end so that tellg gives the size; the seek back to 0 must come before the read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff n = in.tellg();
  if (n < 0) return false;
  out.resize(size_t(n));
  in.seekg(0);
  return n == 0 || bool(in.read(reinterpret_cast<char*>(out.data()), n));
}

}  // namespace

bool collect_folder(const std::string& dir, std::vector<PackInput>& inputs, std::string* error,
                    const std::string& exclude) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    *error = "'" + dir + "' is not a folder";
    return false;
  }
  std::set<std::string> seen;
  std::vector<PackInput> found;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // A separate error code, because the excluded archive often doesn't exist yet and that must
    // not look like a failed listing.
    std::error_code same_ec;
    if (!exclude.empty() && fs::equivalent(it->path(), exclude, same_ec)) continue;
    std::string rel = fs::relative(it->path(), dir, ec).generic_string();
    // ASCII names need no conversion, and names that are not valid UTF-8 are kept byte for byte.
    std::string sjis = !is_ascii(rel) && is_valid_utf8(rel) ? utf8_to_sjis(rel) : rel;
    // Lowering has to respect Shift-JIS characters: their second byte can have the value of an
    // ASCII capital letter. The length limit below therefore counts Shift-JIS bytes, not those of
    // the name on disk.
    std::string name = sjis_ascii_lower(replace_sjis_char(sjis, '/', '\\'));
    if (name.size() > pack::kMaxNameLength) {
      *error = message_text(Text::entry_name_too_long, {rel});
      return false;
    }
    const uint8_t kind = KindFromExtension(name);
    // Scripts name pictures by the picture's own name ("bg" or "bg.png"): a converted .kcg
    // picture is entered under that name, and its kind code tells the loader how to read it.
    if (kind == kKindKcg) name = name.substr(0, name.size() - 4) + ".png";
    // Comes after the renaming, so bg.kcg and bg.png in one folder are caught as a clash.
    if (!seen.insert(name).second) {
      *error = "two files in '" + dir + "' have the entry name '" + name +
               "' (names ignore letter case; a .kcg picture takes the name of its .png)";
      return false;
    }
    PackInput in;
    in.name = name;
    in.kind = kind;
    in.disk_path = it->path().string();
    in.disk_size = it->file_size(ec);
    found.push_back(std::move(in));
  }
  if (ec) {
    *error = message_text(Text::cannot_list_folder, {dir, ec.message()});
    return false;
  }
  // Directory order varies between file systems; sorting gives the same entry order for the same
  // files.
  std::sort(found.begin(), found.end(),
            [](const PackInput& a, const PackInput& b) { return a.name < b.name; });
  // The caller's list is appended to, and only here, so a failure leaves it as it was.
  for (auto& f : found) inputs.push_back(std::move(f));
  return true;
}

bool write_pack(const std::string& path, const std::vector<PackInput>& inputs,
                const PackOptions& options, std::string* error) {
  if (inputs.size() >= size_t(pack::kMaxEntries)) {
    *error = "an archive holds fewer than 200000 entries";
    return false;
  }
  std::set<std::string> names;
  uint64_t index_size = 0, total = 0;
  for (const auto& in : inputs) {
    if (in.name.empty() || in.name.size() > pack::kMaxNameLength) {
      *error = "entry name '" + sjis_to_utf8(in.name) + "' must be 1..255 bytes";
      return false;
    }
    // The folded name only serves the duplicate check. The record keeps the name and its hash as
    // given.
    std::string folded = sjis_ascii_lower(in.name);
    if (!names.insert(folded).second) {
      *error = message_text(Text::entry_twice, {shown_path(sjis_to_utf8(in.name))});
      return false;
    }
    // Must match what append_pack_record writes later. Names of 6 and 10 bytes add twice the fixed
    // size plus 16.
    index_size += pack::kRecordFixedSize + in.name.size();
    total += in.prepared ? in.prepared->stored.size() : in.disk_size;
  }
  // The reader treats a negative index size as damage, so the total has to fit a signed 32-bit
  // number.
  if (index_size > uint64_t(INT32_MAX)) {
    *error = message_text(Text::archive_index_too_large);
    return false;
  }

  const fs::path parent = fs::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty()) fs::create_directories(parent, ec);
  // A reader of the old archive, or a link in the folder, never sees or redirects the new one.
  auto file = platform::ReplacementFile::create(path, 0666, error);
  if (!file) return false;
  auto put = [&](const void* p, size_t n) { return file->write(p, n); };
  auto fail = [&](std::string message) {
    *error = std::move(message);
    return false;  // dropping `file` removes what was written
  };

  // Little-endian fields follow the 4 magic bytes: version at 4, entry count at 8, index size at
  // 12.
  uint8_t header[pack::kHeaderSize] = {};
  std::memcpy(header, pack::kMagic, 4);
  store_le32(header + 4, uint32_t(options.version));
  store_le32(header + 8, uint32_t(inputs.size()));
  store_le32(header + 12, uint32_t(index_size));
  // Holds the index's place, since checksums and stored sizes are known only after the data has
  // been processed.
  std::vector<uint8_t> placeholder(size_t(index_size), 0);
  if (!put(header, sizeof header) || !put(placeholder.data(), placeholder.size()))
    return file->commit(error);  // reports the failed write

  std::vector<PackRecord> records;
  records.reserve(inputs.size());
  uint64_t offset = pack::kHeaderSize + index_size;
  Progress progress(options.verb, total, inputs.size(), options.quiet);
  // Declared outside the loop to reuse their memory. The stored pointer refers to one of them or
  // to the prepared bytes, so it is valid for the current entry only.
  std::vector<uint8_t> plain, packed;
  for (const auto& in : inputs) {
    PackRecord r;
    r.name = in.name;
    r.hash = murmur_hash2(in.name);
    r.kind = in.kind;
    const std::vector<uint8_t>* stored = nullptr;
    // Prepared bytes go in unchanged with their own packing and plain size; the compression
    // options don't touch them.
    if (in.prepared) {
      r.packing = in.prepared->packing;
      r.size = in.prepared->size;
      stored = &in.prepared->stored;
    } else {
      if (!read_whole(in.disk_path, plain))
        return fail(message_text(Text::cannot_read, {in.disk_path}));
      if (plain.size() > uint64_t(INT32_MAX))
        return fail(in.disk_path + " is larger than an entry can be (2 GiB)");
      r.size = uint32_t(plain.size());
      // Automatic mode doesn't try files under 64 bytes or listed extensions, while a forced zlib
      // tries them all.
      bool compress = options.compression == Compression::zlib ||
                      (options.compression == Compression::automatic &&
                       !already_compressed(in.name) && plain.size() >= 64);
      r.packing = pack::kStored;
      stored = &plain;
      if (compress) {
        // n goes in as the buffer's capacity and comes back as the compressed length, hence the
        // second resize.
        size_t n = zlib_deflate_bound(plain.size());
        packed.resize(n);
        if (zlib_deflate(packed.data(), &n, plain.data(), plain.size(), options.level) != 0)
          return fail(message_text(Text::cannot_compress, {in.disk_path}));
        packed.resize(n);
        // Automatic choice keeps the plain bytes when compression does not pay.
        if (options.compression == Compression::zlib || n < plain.size()) {
          r.packing = pack::kZlib;
          stored = &packed;
        }
      }
    }
    r.stored_size = uint32_t(stored->size());
    // Taken over the stored bytes, so it can be checked without decompressing.
    r.checksum = murmur_hash2(stored->data(), stored->size());
    r.data_offset = offset;
    std::vector<uint8_t> recovery = build_recovery_block(*stored, options.recovery);
    if (!put(stored->data(), stored->size()) || !put(recovery.data(), recovery.size()))
      return file->commit(error);  // reports the failed write
    // Recovery bytes belong to no record's stored_size, but the next entry starts after them.
    offset += stored->size() + recovery.size();
    records.push_back(std::move(r));
    // Counts the same amounts that were summed into total, so the bar ends at its full value.
    progress.advance(in.prepared ? in.prepared->stored.size() : in.disk_size,
                     sjis_to_utf8(in.name));
  }
  progress.finish();
  std::vector<uint8_t> index;
  index.reserve(size_t(index_size));
  for (const auto& r : records) append_pack_record(index, r);
  // Overwrites the zeros reserved after the header, with records in the order of inputs.
  file->write_at(pack::kHeaderSize, index.data(), index.size());  // a failure is reported by commit
  return file->commit(error);
}

bool is_update_archive_name(const std::string& path) {
  std::string base = fs::path(path).filename().string();
  // "update1.kpf" has 6 + 1 + 4 = 11 characters. Testing the length first makes base[6] valid and
  // rules out "update10.kpf"; "update0.kpf" fails the digit range.
  return base.size() == 11 && sjis_equal_ignore_case(base.substr(0, 6), "update") &&
         base[6] >= '1' && base[6] <= '9' && ends_with_ignore_case(base, ".kpf");
}

}  // namespace kestro::sdk
