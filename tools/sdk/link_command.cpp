// kestro-sdk asm --link PROJECT_DIR: the SDK as the compiler of a development run. The runtime
// starts it, it assembles the project in memory and hands the compiled files over through the
// runtime's shared memory (docs/compiler-link.md); nothing is written to the game folder.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "host/compiler_end.h"
#include "host/compiler_link_protocol.h"
#include "host/development_run.h"
#include "tools/sdk/command_definitions.h"
#include "tools/sdk/commands.h"
#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/project.h"
#include "tools/sdk/project_assembly.h"
#include "tools/sdk/script_compiler.h"
#include "tools/sdk/script_writer.h"
#include "vm/script_data.h"

namespace kestro::sdk {
namespace {

// How long the runtime may take to make the data block after our announcement.
constexpr int64_t kReadyTimeLimitMs = 60000;

std::vector<uint8_t> bytes_of(std::string_view s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The files that `asm -o` writes, under the names the runtime loads them by.
bool assemble_in_memory(const std::string& project_dir, std::vector<MemoryFile>& files,
                        std::vector<std::string>& errors) {
  AssembledProject assembled;
  std::string unreadable;
  if (!assemble_project(project_dir, assembled, errors, unreadable)) {
    if (errors.empty()) errors.push_back("kestro-sdk asm: cannot read " + unreadable);
    return false;
  }
  const Project& project = assembled.project;
  const auto& catalogue = assembled.catalogue;
  const CompiledProgram& program = assembled.program;

  const auto key = script_key_for_title(project.title_utf8);
  std::vector<std::string> names;
  for (const auto& f : program.files) names.push_back(f.name);
  files.push_back({"ktbin\\kte.kbn", write_error_catalogue(catalogue)});
  files.push_back({"ktbin\\ktcfg.kbn", write_configuration(project.config)});
  files.push_back({"ktbin\\ktc.kbn", write_command_table(command_table_for_ktc())});
  files.push_back({"ktbin\\ktt.kbn", write_script_header(program.highest_variable_id, 0)});
  files.push_back({"ktbin\\ktt_list.kbn", write_script_list(names, {})});
  files.push_back({"ktbin\\ktv.kbn", write_declarations(program.declarations)});
  files.push_back({"ktbin\\ktl.kbn", write_labels(program.labels)});
  for (size_t i = 0; i < program.files.size(); ++i)
    files.push_back({script_file_name(int32_t(i)), write_script_file(program.files[i], key)});
  // The title gives the key the scripts are scrambled with; the runtime takes it from here when
  // the game folder's settings still name an older one.
  files.push_back({"kestro.ini", bytes_of("title = " + project.title_utf8 + "\n")});
  return true;
}

}  // namespace

int link_project(const std::string& project_dir) {
  std::string error;
  auto end = host::CompilerEnd::open(&error);
  if (!end) {
    std::fprintf(stderr,
                 "kestro-sdk asm --link: %s\n"
                 "  (asm --link is started by the runtime in a development run; to make files, "
                 "use asm PROJECT_DIR -o GAME_DIR)\n",
                 error.c_str());
    return 1;
  }
  if (end->engine_version() != host::kEngineVersion)
    std::fprintf(stderr,
                 "kestro-sdk asm --link: the runtime speaks version %d of the link, not %d\n",
                 end->engine_version(), host::kEngineVersion);

  std::vector<MemoryFile> files;
  std::vector<std::string> errors;
  std::vector<uint8_t> block;
  if (assemble_in_memory(project_dir, files, errors)) {
    block = host::encode_file_sequence(files);
    if (int64_t(block.size()) > host::kLargestDataBlock)
      errors.push_back("kestro-sdk asm --link: the compiled data (" + std::to_string(block.size()) +
                       " bytes) is larger than the link carries");
  }
  if (!errors.empty()) {
    for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    end->announce(0, 0, 0);
    end->wait_ready(kReadyTimeLimitMs);  // the runtime goes on either way
    return 1;
  }
  end->announce(host::kResultSuccess, int32_t(files.size()), int32_t(block.size()));
  if (!end->wait_ready(kReadyTimeLimitMs)) {
    std::fprintf(stderr,
                 "kestro-sdk asm --link: the runtime did not make the data block in time\n");
    return 1;
  }
  if (!end->write_data(block, &error)) {
    std::fprintf(stderr, "kestro-sdk asm --link: %s\n", error.c_str());
    return 1;
  }
  std::printf("kestro-sdk asm --link: %zu files (%zu bytes) handed to the runtime\n", files.size(),
              block.size());
  return 0;
}

int command_asm_link(const std::vector<std::string>& args) {
  std::string project_dir;
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::puts(
          "Usage: kestro-sdk asm --link PROJECT_DIR\n"
          "Assembles the project in memory and hands the compiled files to the runtime that\n"
          "started this program (a development run: kestro --project PROJECT_DIR GAME_DIR, or a\n"
          "game folder with project.ini or 'project = DIR' in its kestro.ini). Nothing is\n"
          "written; errors are printed as file:line: message. See docs/compiler-link.md.");
      return 0;
    }
    if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "kestro-sdk asm --link: unknown option '%s'\n", a.c_str());
      return 2;
    }
    if (!project_dir.empty()) {
      std::fprintf(stderr, "kestro-sdk asm --link: more than one project folder given\n");
      return 2;
    }
    project_dir = a;
  }
  if (project_dir.empty()) {
    std::fprintf(stderr, "kestro-sdk asm --link: needs PROJECT_DIR (see --help)\n");
    return 2;
  }
  return link_project(project_dir);
}

int run_as_game_compiler() {
  // Started as the game's compiler ("KTCom kt" in the game folder): the game folder is the one
  // the runtime wrote into the control block, else the working folder.
  std::string game_dir;
  if (auto end = [] {
        std::string ignored;
        return host::CompilerEnd::open(&ignored);
      }())
    game_dir = end->folder();
  if (game_dir.empty()) game_dir = std::filesystem::current_path().string();
  return link_project(host::project_dir_for_game(game_dir));
}

}  // namespace kestro::sdk
