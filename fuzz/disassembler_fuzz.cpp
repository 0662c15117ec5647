// kestro-sdk dis over a damaged ktbin folder: a small assembled program with one file replaced
// (the first input byte chooses which, the rest is its new contents). The disassembler must
// refuse the folder or write a listing that assembles; a listing the assembler refuses aborts.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>

#include "tests/support/listing_sample.h"
#include "tools/sdk/disassembler.h"
#include "tools/sdk/project.h"
#include "tools/sdk/script_compiler.h"
#include "tools/sdk/script_writer.h"

namespace {

// Indexed by the first input byte modulo the nine entries, so a byte of 10 picks ktt.kbn.
const char* const kFiles[] = {"ktc.kbn",      "ktt.kbn",      "ktt_list.kbn", "ktv.kbn",  "ktl.kbn",
                              "ktt00000.kbn", "ktt00001.kbn", "kte.kbn",      "ktcfg.kbn"};

// The returned function keeps a reference to the map, so the map must outlive every call made
// through it.
kestro::sdk::SourceReader reader(const std::map<std::string, std::string>& sources) {
  return [&sources](const std::string& name, std::string* out) {
    auto it = sources.find(name);
    if (it == sources.end()) return false;
    *out = it->second;
    return true;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestro::sdk;
  if (size == 0) return 0;
  CompiledProgram program;
  std::vector<std::string> errors;
  // The sample is fixed and must compile; a failure here says nothing about the input, so it
  // aborts at once.
  if (!compile_program({"main.kts", "sub.kts"}, reader(kestro::test::kListingSample), program,
                       errors))
    std::abort();
  std::string pattern = (std::filesystem::temp_directory_path() / "kestro-dis-XXXXXX").string();
  // mkdtemp replaces the X's inside the string itself, so the folder's real name can be read from
  // pattern only after this call.
  if (!mkdtemp(pattern.data())) return 0;
  const std::string game = pattern, ktbin = game + "/ktbin";
  std::string error;
  make_dirs(ktbin);
  kestro::ProjectConfig config;
  // The chain stops at the first failed write. The input's file must come last, since it
  // overwrites a good one; a one-byte input leaves that file empty.
  const bool written =
      write_program(ktbin, program, script_key_for_title("T"), &error) &&
      write_file(ktbin + "/kte.kbn", write_error_catalogue({{100010, "catalogue text"}}), &error) &&
      write_file(ktbin + "/ktcfg.kbn", write_configuration(config), &error) &&
      write_file(ktbin + "/" + kFiles[data[0] % std::size(kFiles)], Bytes(data + 1, data + size),
                 &error);
  Listing listing;
  const bool listed = written && disassemble(game, "T", listing, error);
  std::error_code ec;
  // Removed before either outcome is handled, so a refusal or an abort leaves no folder behind;
  // the error_code form does not throw.
  std::filesystem::remove_all(game, ec);
  if (!listed) return 0;

  Project project;
  parse_project(listing.project_ini, "project.ini", project, errors);
  std::vector<std::pair<int, std::string>> catalogue;
  parse_catalogue(listing.errors_txt, "errors.txt", catalogue, errors);
  std::map<std::string, std::string> sources(listing.scripts.begin(), listing.scripts.end());
  CompiledProgram again;
  // The results of the parsers and of this call are ignored: all add to the same errors list,
  // which is tested once below.
  compile_program(project.scripts, reader(sources), again, errors);
  if (!errors.empty()) {
    std::fprintf(stderr, "the listing does not assemble: %s\n", errors[0].c_str());
    std::abort();
  }
  return 0;
}
