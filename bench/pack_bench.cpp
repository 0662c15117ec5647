// Pack archives and loose files: lookup in a large merged index against the linear scan,
// building the index when every name shares one hash against names that do not, reading whole
// archives against plain read() (+ inflate), and the case-folding loose-file lookup.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "base/errors.h"
#include "resources/compression.h"
#include "resources/loose_files.h"
#include "resources/pack_archives.h"
#include "resources/pack_format.h"
#include "support/goal.h"
#include "tests/support/same_hash_names.h"
#include "tools/sdk/pack_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace kestro;

// Owns a temporary directory and removes it with everything inside at the end of its life. It must
// not be copied: each copy would delete the same directory.
struct Folder {
  std::string path;
  Folder() {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/kestro-bench-XXXXXX";
    path = mkdtemp(tmpl) ? tmpl : "/tmp/kestro-bench";
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Names use backslashes and spread over 40 chapters: 123 becomes image\chapter3\cg123.png. The
// full number at the end keeps every name distinct.
std::string entry_name(int i) {
  return "image\\chapter" + std::to_string(i % 40) + "\\cg" + std::to_string(i) + ".png";
}

// Builds a pack entry whose stored bytes are ready, deflated at level 6 or as they are. The
// recorded size is that of the plain data in both cases.
sdk::PackInput prepared(std::string name, const std::vector<uint8_t>& plain, bool zlib) {
  sdk::PackInput in;
  in.name = std::move(name);
  sdk::PackInput::Prepared p;
  p.size = uint32_t(plain.size());
  if (zlib) {
    // Goes in as the room available and comes back as the deflated length. The second resize cuts
    // the buffer to that length, so the spare room is not stored as data.
    size_t n = zlib_deflate_bound(plain.size());
    p.stored.resize(n);
    zlib_deflate(p.stored.data(), &n, plain.data(), plain.size(), 6);
    p.stored.resize(n);
    p.packing = pack::kZlib;
  } else {
    p.stored = plain;
  }
  in.prepared = std::move(p);
  return in;
}

// An opened set of archives. The member order is needed: the reporter takes the stop flag and the
// archives take the reporter, and members are built from the top down.
struct Packs {
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  PackArchives packs{errors};
  explicit Packs(const std::string& dir) {
    PackListOptions o;
    o.game_dir = dir + "/";
    if (packs.OpenPackList(o) != 0) std::abort();
  }
};

// --- lookup -----------------------------------------------------------------------------------
constexpr int kLookupEntries = pack::kMaxEntries - 1;

// The folder is declared before the archives, so on destruction the archives go first and their
// file is removed after them.
struct LookupFixture {
  Folder folder;
  std::unique_ptr<Packs> packs;
  std::vector<std::string> names;
  LookupFixture() {
    std::vector<sdk::PackInput> inputs;
    // One byte of content per entry keeps the data small beside the index, which is what the
    // lookups exercise.
    const std::vector<uint8_t> one = {1};
    for (int i = 0; i < kLookupEntries; ++i) inputs.push_back(prepared(entry_name(i), one, false));
    sdk::PackOptions o;
    o.quiet = true;
    o.recovery = false;
    std::string error;
    if (!sdk::write_pack(folder.path + "/data.kpf", inputs, o, &error)) std::abort();
    packs = std::make_unique<Packs>(folder.path);
    // The fixed seed gives the same names in the same order on every run. All of them are in the
    // archive, so the lookups measure hits, not misses.
    std::mt19937 rng(1);
    for (int i = 0; i < 4096; ++i) names.push_back(entry_name(int(rng() % kLookupEntries)));
  }
};

// Built on the first call. The cases call it before their loops, so writing the archive is not
// timed.
LookupFixture& lookup() {
  static LookupFixture f;
  return f;
}

void BM_LookupBinarySearch(benchmark::State& state) {
  auto& f = lookup();
  size_t i = 0;
  // 4096 names, a power of two, so the mask wraps the counter: 4095 is followed by 0.
  for (auto _ : state) benchmark::DoNotOptimize(f.packs->packs.find_entry(f.names[i++ & 4095]));
}

// Asks for the same names in the same order as the binary search, so the two differ in the search
// alone.
void BM_LookupLinearScan(benchmark::State& state) {
  auto& f = lookup();
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(f.packs->packs.find_entry_linear(f.names[i++ & 4095]));
}

// --- building the index when names share a hash ---------------------------------------------
// 100 000 entries whose names all have one hash (a 4.6 MB archive) against as many ordinary
// names: the duplicate rule and the lookup order must not compare every pair of a hash's names.
constexpr int kBuildEntries = 100000;

// Two archives with equal entry counts and equal contents; the names alone differ, so a gap
// between the build times comes from them.
struct BuildFixture {
  Folder same, distinct;
  BuildFixture() {
    const std::vector<std::string> names = test::same_hash_names(kBuildEntries);
    std::vector<sdk::PackInput> same_in, distinct_in;
    const std::vector<uint8_t> one = {1};
    for (int i = 0; i < kBuildEntries; ++i) {
      same_in.push_back(prepared(names[size_t(i)], one, false));
      distinct_in.push_back(prepared(entry_name(i), one, false));
    }
    sdk::PackOptions o;
    o.quiet = true;
    std::string error;
    if (!sdk::write_pack(same.path + "/data.kpf", same_in, o, &error) ||
        !sdk::write_pack(distinct.path + "/data.kpf", distinct_in, o, &error))
      std::abort();
  }
};

BuildFixture& builds() {
  static BuildFixture f;
  return f;
}

void BM_IndexBuildSameHash(benchmark::State& state) {
  const std::string& dir = builds().same.path;  // made before the clock runs
  // Each pass opens the archive, builds the index and destroys both again, so the teardown is part
  // of the time here and in the baseline below.
  for (auto _ : state) benchmark::DoNotOptimize(Packs(dir).packs.entry_count());
}

void BM_IndexBuildDistinctHashes(benchmark::State& state) {
  const std::string& dir = builds().distinct.path;
  for (auto _ : state) benchmark::DoNotOptimize(Packs(dir).packs.entry_count());
}

// --- reading a 50 MB archive ------------------------------------------------------------------
constexpr int kReadEntries = 50;
// 1 MiB, so one pass over the 50 entries yields 52,428,800 plain bytes.
constexpr size_t kEntrySize = 1 << 20;

// Stores the same plain bytes in a raw and in a deflated archive, each in its own folder because
// both files are called data.kpf.
struct ReadFixture {
  Folder raw_dir, zlib_dir;
  std::unique_ptr<Packs> raw, zlib;
  ReadFixture() {
    std::vector<sdk::PackInput> raw_in, zlib_in;
    std::mt19937 rng(2);
    for (int i = 0; i < kReadEntries; ++i) {
      // Picture-like data: runs and noise, so that zlib has work at a realistic ratio.
      std::vector<uint8_t> plain(kEntrySize);
      // Every seventh block of 64 bytes is noise and the rest repeat one value that changes every
      // 512 bytes. Bytes 0 to 63 are noise, 64 to 447 are 0, 448 to 511 are noise again.
      for (size_t k = 0; k < plain.size(); ++k)
        plain[k] = uint8_t((k / 64) % 7 == 0 ? rng() : (k / 512) & 0xFF);
      raw_in.push_back(prepared(entry_name(i), plain, false));
      zlib_in.push_back(prepared(entry_name(i), plain, true));
    }
    sdk::PackOptions o;
    o.quiet = true;
    std::string error;
    if (!sdk::write_pack(raw_dir.path + "/data.kpf", raw_in, o, &error) ||
        !sdk::write_pack(zlib_dir.path + "/data.kpf", zlib_in, o, &error))
      std::abort();
    raw = std::make_unique<Packs>(raw_dir.path);
    zlib = std::make_unique<Packs>(zlib_dir.path);
  }
};

ReadFixture& reads() {
  static ReadFixture f;
  return f;
}

void read_all_through_packs(benchmark::State& state, PackArchives& packs) {
  for (auto _ : state) {
    for (int i = 0; i < kReadEntries; ++i) {
      // A new request for each entry, so its buffer is obtained anew each time, as in the plain
      // loop.
      FileRequest r;
      const std::string name = entry_name(i);
      // The find must come first, because the read works on the request it filled in. Any result
      // but 2 from the find, or but 0 from the read, ends the program, so a failed read is never
      // timed as a fast one.
      if (packs.FindPackEntry(r, name) != 2 || packs.ReadPackEntry(r, name) != 0) std::abort();
      benchmark::DoNotOptimize(r.data.data());
    }
  }
  // Counts plain bytes, not stored ones, so the throughput of raw and deflated archives can be
  // compared.
  state.SetBytesProcessed(int64_t(state.iterations()) * kReadEntries * int64_t(kEntrySize));
}

// The same bytes with plain read() (and inflate), without the archive's lookup and checks.
void read_all_plain(benchmark::State& state, PackArchives& packs, bool inflate_it) {
  // Each fixture folder holds a single archive, so index 0 is the right one.
  const std::string path = packs.archive(0).disk_path;
  // Offsets and stored sizes are collected before the clock runs, which keeps the lookup out of
  // the baseline.
  std::vector<std::pair<uint64_t, uint32_t>> where;
  for (int i = 0; i < kReadEntries; ++i) {
    // The result of the find is used as an index without a test, which holds because the fixture
    // wrote these same names.
    const auto& rec = packs.entry_record(size_t(packs.find_entry(entry_name(i))));
    where.emplace_back(rec.data_offset, rec.stored_size);
  }
  for (auto _ : state) {
    for (const auto& [offset, stored] : where) {
      // Opened again for each entry, so a pass includes 50 opens and closes.
      int fd = ::open(path.c_str(), O_RDONLY);
      FileBuffer in(stored);
      // A short read counts as a failure, since the rest of the buffer would not be the entry's
      // data.
      if (::pread(fd, in.data(), in.size(), off_t(offset)) != ssize_t(in.size())) std::abort();
      ::close(fd);
      if (inflate_it) {
        FileBuffer out(kEntrySize);
        // Goes in as the room in the output buffer; the inflater gets the full entry size, so the
        // whole entry fits.
        size_t n = out.size();
        if (zlib_inflate(out.data(), &n, in.data(), in.size()) != 0) std::abort();
        benchmark::DoNotOptimize(out.data());
      }
      benchmark::DoNotOptimize(in.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kReadEntries * int64_t(kEntrySize));
}

// This case and its plain counterpart read the same archive file, as the two zlib cases do.
void BM_ReadRawArchive(benchmark::State& s) {
  read_all_through_packs(s, reads().raw->packs);
}
void BM_ReadRawPlain(benchmark::State& s) {
  read_all_plain(s, reads().raw->packs, false);
}
void BM_ReadZlibArchive(benchmark::State& s) {
  read_all_through_packs(s, reads().zlib->packs);
}
void BM_ReadZlibPlain(benchmark::State& s) {
  read_all_plain(s, reads().zlib->packs, true);
}

// --- loose files ------------------------------------------------------------------------------
constexpr int kLooseFiles = 10000;

// Fills one folder with 10,000 one-byte files and picks every tenth, 1000 names, for the lookups.
struct LooseFixture {
  Folder folder;
  // Equal positions name the same file: the first list in the form a script might ask for, the
  // second as it is on disk.
  std::vector<std::string> folded, exact;
  LooseFixture() {
    fs::create_directories(folder.path + "/Data/Image");
    std::mt19937 rng(3);
    for (int i = 0; i < kLooseFiles; ++i) {
      const std::string n = "CG_" + std::to_string(i) + ".PNG";
      std::ofstream(folder.path + "/Data/Image/" + n).put('x');
      if (i % 10 == 0) {
        exact.push_back(folder.path + "/Data/Image/" + n);
        // For i = 20 the file is Data/Image/CG_20.PNG and the request data\image\cg_20.png, so the
        // lookup has to deal with both letter case and separators.
        folded.push_back("data\\image\\cg_" + std::to_string(i) + ".png");
      }
    }
  }
};

LooseFixture& loose() {
  static LooseFixture f;
  return f;
}

void BM_LooseFirstLookup(benchmark::State& state) {
  auto& f = loose();
  for (auto _ : state) {
    LooseFiles files;  // nothing cached: the folder is listed
    files.set_root(f.folder.path);
    // The same name each time: a new object has to do the first-lookup work again whatever the
    // name.
    benchmark::DoNotOptimize(files.resolve(f.folded[0]));
  }
}

void BM_LooseRepeatedLookup(benchmark::State& state) {
  auto& f = loose();
  LooseFiles files;
  files.set_root(f.folder.path);
  // Resolves every name once before the clock runs, so the loop measures repeated lookups and not
  // the first listing.
  for (const auto& n : f.folded) files.resolve(n);
  size_t i = 0;
  // A remainder here, as the 1000 names are not a power of two and a mask would not wrap
  // correctly.
  for (auto _ : state) benchmark::DoNotOptimize(files.resolve(f.folded[i++ % f.folded.size()]));
}

// The floor for a lookup: one stat call on the exact path, with no folding to do.
void BM_LooseExactStat(benchmark::State& state) {
  auto& f = loose();
  size_t i = 0;
  struct stat st;
  for (auto _ : state) benchmark::DoNotOptimize(stat(f.exact[i++ % f.exact.size()].c_str(), &st));
}

// Keeps each run's CPU time per iteration (kernel time of the reads included) for the goals:
// on a shared machine it drifts far less than wall time.
class Recorder : public benchmark::ConsoleReporter {
 public:
  // Nanoseconds per iteration by case name; a later run with the same name replaces the earlier
  // one.
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    // The reported time is in the case's own display unit, so it is scaled to nanoseconds: 2.5 ms
    // becomes 2,500,000. Without that, a ratio between cases with different units would be wrong.
    for (const auto& r : runs)
      ns[r.benchmark_name()] =
          r.GetAdjustedCPUTime() * (r.time_unit == benchmark::kMillisecond   ? 1e6
                                    : r.time_unit == benchmark::kMicrosecond ? 1e3
                                                                             : 1.0);
    // The base class still prints the usual table.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_LookupBinarySearch", BM_LookupBinarySearch);
  benchmark::RegisterBenchmark("BM_LookupLinearScan", BM_LookupLinearScan);
  benchmark::RegisterBenchmark("BM_IndexBuildSameHash", BM_IndexBuildSameHash)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_IndexBuildDistinctHashes", BM_IndexBuildDistinctHashes)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReadRawArchive", BM_ReadRawArchive)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReadRawPlain", BM_ReadRawPlain)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReadZlibArchive", BM_ReadZlibArchive)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReadZlibPlain", BM_ReadZlibPlain)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_LooseFirstLookup", BM_LooseFirstLookup)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_LooseRepeatedLookup", BM_LooseRepeatedLookup);
  benchmark::RegisterBenchmark("BM_LooseExactStat", BM_LooseExactStat);
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  // Gives -1 when either case did not run, for example under a filter, or when the baseline took
  // no time. Each goal below is reported only for a ratio of 0 or more.
  auto ratio = [&](const char* a, const char* b) {
    auto ia = recorder.ns.find(a), ib = recorder.ns.find(b);
    return ia == recorder.ns.end() || ib == recorder.ns.end() || ib->second == 0
               ? -1.0
               : ia->second / ib->second;
  };
  using kestro::bench::report_goal;
  // A limit of 0.02 asks the binary search to be at least 50 times as fast as the scan.
  if (double r = ratio("BM_LookupBinarySearch", "BM_LookupLinearScan"); r >= 0)
    report_goal("pack_lookup_vs_linear_scan_200k", r, 0.02);
  // Equal hashes cost a name comparison where distinct ones cost none; quadratic work would
  // show here as hundreds of times the baseline.
  if (double r = ratio("BM_IndexBuildSameHash", "BM_IndexBuildDistinctHashes"); r >= 0)
    report_goal("pack_index_build_same_hash_vs_distinct_100k", r, 2.0);
  if (double r = ratio("BM_ReadZlibArchive", "BM_ReadZlibPlain"); r >= 0)
    report_goal("pack_read_zlib_vs_read_inflate", r, 1.10);
  // Raw entries carry a MurmurHash2 checksum that every read must check; the hash runs at about
  // one byte per cycle, several times slower than reading from the page cache.
  if (double r = ratio("BM_ReadRawArchive", "BM_ReadRawPlain"); r >= 0)
    report_goal("pack_read_raw_vs_read", r, 1.10);
  // A cached lookup may cost as much as four stat calls: with a stat of 500 ns the limit is 2000
  // ns.
  if (double r = ratio("BM_LooseRepeatedLookup", "BM_LooseExactStat"); r >= 0)
    report_goal("loose_repeated_folded_lookup_vs_stat", r, 4.0);
  benchmark::Shutdown();
  return 0;
}
