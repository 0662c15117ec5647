/*
 * Makes temporary game folders and runs programs with their output captured. TempDir owns a folder
 * for its lifetime and creates parent folders on each write; TestGame fills one with the
 * catalogue, configuration and scripts, and run_program uses another to hold the child's output
 * until it is read back.
 */
#include "tests/support/test_game.h"

#include <filesystem>

#include "tools/sdk/script_compiler.h"

#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kestro::test {


TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kestro-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so tmpl then holds the real path. On failure the
  // path stays empty, which the destructor checks before removing anything.
  char* p = mkdtemp(tmpl.data());
  path_ = p ? p : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& rel, const sdk::Bytes& data) const {
  std::filesystem::path p = std::filesystem::path(path_) / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

void TempDir::write_text(const std::string& rel, const std::string& text) const {
  write(rel, sdk::Bytes(text.begin(), text.end()));
}

void TestGame::write_all() const {
  dir.write("ktbin/kte.kbn", sdk::write_error_catalogue(catalogue));
  dir.write("ktbin/ktcfg.kbn", sdk::write_configuration(config));
  std::string error;
  std::filesystem::create_directories(dir.file("ktbin"));
  sdk::CompiledProgram idle;
  const bool use_idle = idle_script && program.files.empty();
  // The idle script goes into a local program, so the const object's own program stays empty.
  if (use_idle) {
    std::vector<std::string> errors;
    sdk::compile_program(
        {"main.kts"},
        [](const std::string&, std::string* out) {
          *out = "*SYSTEM_START\n  wait frames=1\n  goto SYSTEM_START\n";
          return true;
        },
        idle, errors);
  }
  if (!sdk::write_program(dir.file("ktbin"), use_idle ? idle : program,
                          sdk::script_key_for_title(title), &error))
    throw std::runtime_error(error);
}

RunResult run_program(const std::vector<std::string>& argv) {
  TempDir io;
  std::string out = io.file("out"), err = io.file("err");
  RunResult r;
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit, so it neither flushes stdio buffers copied from the parent
    // nor runs the destructor of io, which would delete the folder the parent still reads.
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal maps to 128 plus its number, so signal 11 gives 139.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto slurp = [](const std::string& f) {
    std::ifstream in(f);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

}  // namespace kestro::test

namespace kestro::test {

std::string copy_example_game(const TempDir& dir) {
  const std::string to = dir.file("example");
  // Without the recursive option only the files at the top level would be copied.
  std::filesystem::copy(KESTRO_EXAMPLE_GAME, to, std::filesystem::copy_options::recursive);
  return to;
}

}  // namespace kestro::test
