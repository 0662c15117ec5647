#pragma once
// Writing pack archives (.kpf), with the format parameters of resources/pack_format.h.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestro::sdk {

enum class Compression { automatic, stored, zlib };

// One entry to write: either a file on disk to read (and compress), or bytes that are already
// in their stored form (copied from another archive).
struct PackInput {
  std::string name;       // Shift-JIS, backslash-separated, 1..255 bytes
  uint8_t kind = 0;       // kind code
  std::string disk_path;  // read when `prepared` is empty
  struct Prepared {
    uint8_t packing = 0;
    uint32_t size = 0;
    std::vector<uint8_t> stored;
  };
  std::optional<Prepared> prepared;
  uint64_t disk_size = 0;  // for progress
};

struct PackOptions {
  Compression compression = Compression::automatic;
  bool recovery = true;
  int level = 6;
  int32_t version = 555;
  bool quiet = false;
  const char* verb = "pack";
};

// Collects the regular files under `dir` as entries: names are the relative paths with
// backslashes, lower-cased (lookups of media names are lower-cased), Shift-JIS (UTF-8 names on
// disk are converted); kind codes from the extensions. Sorted by name. False with `error` for
// an unreadable folder, a name over 255 bytes or two files whose names differ only in case.
// `exclude` (when it exists) is left out: the archive being written may lie inside the folder.
bool collect_folder(const std::string& dir, std::vector<PackInput>& inputs, std::string* error,
                    const std::string& exclude = {});

// Writes the archive to `path` (beside it first, renamed when complete).
bool write_pack(const std::string& path, const std::vector<PackInput>& inputs,
                const PackOptions& options, std::string* error);

// The archive name of an update archive: "update1.kpf" .. "update9.kpf" in any case.
bool is_update_archive_name(const std::string& path);

}  // namespace kestro::sdk
