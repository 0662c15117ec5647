#include "tools/sdk/ktbin_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kestro::sdk {

void put_u8(Bytes& b, uint8_t v) {
  b.push_back(v);
}
void put_u16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put_u32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put_u64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put_bytes(Bytes& b, std::string_view s) {
  b.insert(b.end(), s.begin(), s.end());
}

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
  put_u16(b, uint16_t(c.caption.size()));
  put_bytes(b, c.caption);
  return b;
}

bool write_file(const std::string& path, const Bytes& data, std::string* error) {
  // Write beside the target and rename, so a failed run never leaves half a file behind.
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    if (error) *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    std::remove(tmp.c_str());
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
  }
  return ok;
}

bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

bool make_dirs(const std::string& path) {
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!cur.empty() && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (i < path.size()) cur.push_back(path[i]);
  }
  return true;
}

}  // namespace kestro::sdk
