#pragma once
#include <cstdint>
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

bool write_file(const std::string& path, const Bytes& data, std::string* error);
bool read_file(const std::string& path, std::string* out);
bool make_dirs(const std::string& path);

}  // namespace kestro::sdk
