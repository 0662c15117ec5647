// Pack archives from outside: the header, the index builder (merged index, duplicate rule,
// lookup) and the entry reader (inflate, checksum, check and repair) over arbitrary bytes; the
// check that verify runs in pieces must judge every entry as the reader does.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors.h"
#include "resources/pack_archives.h"
#include "resources/pack_entry.h"
#include "resources/pack_format.h"
#include "resources/pack_index.h"
#include "resources/pack_source.h"

namespace {

// One folder per process for the archive file that the index builder reads.
struct WorkDir {
  std::string path;
  WorkDir() {
    char tmpl[] = "/tmp/kestro-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    path = std::string(tmpl) + "/";
  }
  ~WorkDir() { rmdir(path.c_str()); }
};

const std::string& work_dir() {
  static const WorkDir dir;
  return dir.path;
}

void read_entries_in_memory(const uint8_t* data, size_t size) {
  kestro::MemoryPackSource source({data, size});
  kestro::PackHeader h;
  if (!kestro::read_pack_header(source, h) || h.index_size < 0 ||
      uint64_t(h.index_size) + kestro::pack::kHeaderSize > size)
    return;
  std::vector<kestro::PackRecord> records;
  if (!kestro::parse_pack_index({data + kestro::pack::kHeaderSize, size_t(h.index_size)},
                                h.entry_count, records))
    return;
  for (size_t i = 0; i < records.size() && i < 64; ++i) {
    kestro::FileBuffer out;
    kestro::PackEntryRead r = kestro::read_pack_entry(source, records[i], out);
    if (r.status == kestro::PackEntryStatus::ok && out.size() != records[i].size) std::abort();
    kestro::PackEntryRead c = kestro::check_pack_entry(source, records[i]);
    if (c.status != r.status || c.damage_found != r.damage_found || c.repaired != r.repaired)
      std::abort();
  }
}

void build_index_from_file(const uint8_t* data, size_t size) {
  const std::string path = work_dir() + "a.kpf";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::atomic<uint8_t> stop{0};
  kestro::ErrorReporter errors(stop);
  kestro::PackArchives packs(errors);
  kestro::PackListOptions o;
  o.game_dir = work_dir();
  if (packs.OpenPackList(o) == 0) {
    for (size_t i = 0; i < packs.entry_count() && i < 64; ++i) {
      const std::string name = packs.entry_record(i).name;
      kestro::FileRequest r;
      if (packs.FindPackEntry(r, name) == 2) packs.ReadPackEntry(r, name);
      if (packs.find_entry(name) != packs.find_entry_linear(name)) std::abort();
    }
  }
  std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  read_entries_in_memory(data, size);
  build_index_from_file(data, size);
  return 0;
}
