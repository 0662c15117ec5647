#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vm/configuration.h"

namespace kestro::sdk {

using Bytes = std::vector<uint8_t>;

// Little-endian append helpers for writing compiled data.
void put_u8(Bytes& b, uint8_t v);
void put_u16(Bytes& b, uint16_t v);
void put_u32(Bytes& b, uint32_t v);
void put_u64(Bytes& b, uint64_t v);
void put_bytes(Bytes& b, std::string_view s);

// ktbin/kte.kbn from (number, Shift-JIS text) entries.
Bytes write_error_catalogue(const std::vector<std::pair<int, std::string>>& entries);
// ktbin/ktcfg.kbn from a configuration (caption in Shift-JIS).
Bytes write_configuration(const ProjectConfig& config);

// Writes a whole file in place of `path` (platform::ReplacementFile: a link at the name or
// beside it is never written through). `mode` is applied with the umask.
bool write_file(const std::string& path, std::span<const uint8_t> data, std::string* error,
                int mode = 0666);
// Writes a whole file below the folder `root`: `parts` are the folders under it and then the
// file name. The folders must be real ones (they are created when missing); a link among them is
// refused rather than followed.
bool write_file_below(const std::string& root, const std::vector<std::string>& parts,
                      std::span<const uint8_t> data, std::string* error);
bool read_file(const std::string& path, std::string* out);
// Creates the folder `path` and its parents, as given (links in it are followed).
bool make_dirs(const std::string& path);

}  // namespace kestro::sdk
