/*
 * Builds the binary images of the error catalogue and the configuration in memory, and offers the
 * file helpers that store and load such data. The image writers append field by field, so the
 * order of their calls is the file layout. Writing a file goes through a platform replacement
 * step, while the functions here report failure by returning false.
 */
#include "tools/sdk/ktbin_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/output_files.h"

namespace kestro::sdk {

void put_u8(Bytes& b, uint8_t v) {
  b.push_back(v);
}
void put_u16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put_u32(Bytes& b, uint32_t v) {
  // The lowest byte goes first whatever the machine's own order: 0x01020304 is stored as 04 03 02
  // 01.
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put_u64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put_bytes(Bytes& b, std::string_view s) {
  b.insert(b.end(), s.begin(), s.end());
}

// The header takes 16 bytes: the tag, the number 1, the entry count and a zero. Each entry is a
// number and a text ended by a zero byte, so a text must not contain one itself.
Bytes write_error_catalogue(const std::vector<std::pair<int, std::string>>& entries) {
  Bytes b;
  put_bytes(b, "KTE0");
  put_u32(b, 1);
  put_u32(b, uint32_t(entries.size()));
  put_u32(b, 0);
  for (const auto& [number, text] : entries) {
    put_u32(b, uint32_t(number));
    put_bytes(b, text);
    put_u8(b, 0);
  }
  return b;
}

Bytes write_configuration(const ProjectConfig& c) {
  Bytes b;
  put_bytes(b, "KTCFG\0\0\0");
  // The literal becomes a string_view that stops at its first zero byte, so 5 bytes were added.
  // This fills up to 16 with zeros, where the fields begin.
  b.resize(16, 0);
  put_u32(b, uint32_t(c.width));
  put_u32(b, uint32_t(c.height));
  put_u32(b, c.show_window ? 1 : 0);
  for (uint8_t v : c.image_extension_priority) put_u8(b, v);
  for (uint8_t v : c.sound_extension_priority) put_u8(b, v);
  put_u32(b, c.thread_mode);
  put_u32(b, c.debug_mode);
  put_u32(b, c.sound_option);
  put_u32(b, c.window_option_a);
  put_u32(b, c.window_option_b);
  put_u32(b, 0);
  put_u32(b, uint32_t(c.loose_files_first_development));
  put_u32(b, uint32_t(c.loose_files_first_packaged));
  put_u32(b, 0);
  // The length counts bytes, not characters, and no terminator follows the caption.
  put_u16(b, uint16_t(c.caption.size()));
  put_bytes(b, c.caption);
  return b;
}

bool write_file(const std::string& path, std::span<const uint8_t> data, std::string* error,
                int mode) {
  // A null error is accepted here, and the message then goes to this local string.
  // write_file_below has no such fallback and needs a real pointer.
  std::string ignored;
  return platform::write_replacing(path, data, mode, error ? error : &ignored);
}

bool write_file_below(const std::string& root, const std::vector<std::string>& parts,
                      std::span<const uint8_t> data, std::string* error) {
  if (parts.empty()) {
    *error = "no file name below " + root;
    return false;
  }
  const std::vector<std::string> folders(parts.begin(), parts.end() - 1);
  platform::OpenFolder folder = platform::open_folder_below(root, folders, error);
  if (!folder) return false;
  std::string shown = root;
  for (const auto& p : parts) shown += "/" + p;
  auto file = platform::ReplacementFile::create_in(folder, parts.back(), 0666, shown, error);
  if (!file) return false;
  file->write(data.data(), data.size());  // a failure is reported by commit
  return file->commit(error);
}

bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  // An empty file gives an empty string and true.
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

bool make_dirs(const std::string& path) {
  std::string cur;
  // Creates one level at each slash and the last at the end: "a/b" makes "a", then "a/b". A
  // leading slash is passed over because nothing has been collected yet, and levels that exist
  // already are accepted.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!cur.empty() && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (i < path.size()) cur.push_back(path[i]);
  }
  return true;
}

}  // namespace kestro::sdk
