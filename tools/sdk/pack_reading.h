#pragma once
// Reading archives in the SDK verbs, with the engine's own index parser and entry reader.
#include <memory>
#include <string>
#include <vector>

#include "resources/pack_index.h"
#include "resources/pack_source.h"

namespace kestro::sdk {

struct OpenedArchive {
  std::unique_ptr<FilePackSource> source;
  PackHeader header;
  std::vector<PackRecord> records;  // in index order
};

// Opens an archive file and reads its index. False with a message for a file that is not an
// archive, has an unsupported version or a damaged index.
bool open_archive(const std::string& path, OpenedArchive& archive, std::string* error);

// Reads an entry's stored bytes. False when they do not lie inside the archive.
bool read_stored(const OpenedArchive& archive, const PackRecord& record,
                 std::vector<uint8_t>& stored);

// Parses "--name" options shared by the verbs; returns false and prints for a bad value.
bool parse_level(const std::string& text, int* level);

}  // namespace kestro::sdk
