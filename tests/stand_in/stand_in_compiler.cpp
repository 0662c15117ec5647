// A stand-in for the game's script compiler in the compiler-link tests. It speaks the compiler's
// side of the link and misbehaves on request. The mode is the second argument, else
// $KESTRO_STAND_IN_MODE, else the first line of system/KTCom/mode in the working folder:
//   good       two small files, result 1
//   empty      result 1 and no files
//   fail       two error lines on stderr, result 0
//   short      announces two files but writes one
//   oversized  announces a data block far too large
//   damaged    a name without its NUL
//   crash      dies by a signal before it announces anything
//   never      never announces anything
//   hang       hands the files over and then never ends
//   away       writes a folder that does not exist into the control block
//   serve      run N serves every file below system/KTCom/serveN/ (N counts the runs in
//              system/KTCom/runs); without such a folder it fails like "fail"
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "host/compiler_end.h"
#include "host/compiler_link_protocol.h"

using namespace kestro;

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string mode_of(int argc, char** argv) {
  if (argc >= 3) return argv[2];
  if (const char* m = std::getenv("KESTRO_STAND_IN_MODE"); m && *m) return m;
  std::string m = read_text("system/KTCom/mode");
  while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' ')) m.pop_back();
  return m;
}

void sleep_forever() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

int fail(host::CompilerEnd& end, const char* first, const char* second) {
  std::fprintf(stderr, "%s\n%s\n", first, second);
  end.announce(0, 0, 0);
  end.wait_ready(10000);
  return 1;
}

int hand_over(host::CompilerEnd& end, const std::vector<uint8_t>& block, int32_t count,
              int32_t announced_size) {
  end.announce(host::kResultSuccess, count, announced_size);
  if (!end.wait_ready(10000)) return 3;
  std::string error;
  if (!end.write_data(block, &error)) {
    std::fprintf(stderr, "stand-in: %s\n", error.c_str());
    return 4;
  }
  return 0;
}

std::vector<MemoryFile> two_files() {
  return {{"ktbin\\a.txt", {'a', 'l', 'p', 'h', 'a'}}, {"ktbin\\b.bin", {1, 0, 2}}};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = mode_of(argc, argv);
  if (mode == "crash") {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    std::fprintf(stderr, "stand-in: crashing on purpose\n");
    std::abort();
  }
  std::string error;
  auto end = host::CompilerEnd::open(&error);
  if (!end) {
    std::fprintf(stderr, "stand-in: %s\n", error.c_str());
    return 2;
  }
  if (mode == "never") sleep_forever();
  if (mode == "fail")
    return fail(*end, "main.kts:7: unknown command 'lyer'", "main.kts:9: a second error");
  if (mode == "empty") return hand_over(*end, {}, 0, 0);
  const std::vector<uint8_t> two = host::encode_file_sequence(two_files());
  if (mode == "good") return hand_over(*end, two, 2, int32_t(two.size()));
  if (mode == "hang") {
    hand_over(*end, two, 2, int32_t(two.size()));
    sleep_forever();
  }
  if (mode == "away") {
    end->set_folder("/no/such/folder/");
    return hand_over(*end, two, 2, int32_t(two.size()));
  }
  if (mode == "short") {
    const auto one = host::encode_file_sequence({two_files()[0]});
    return hand_over(*end, one, 2, int32_t(one.size()));
  }
  if (mode == "oversized") return hand_over(*end, two, 2, 0x7FFFFFFF);
  if (mode == "damaged") {
    std::vector<uint8_t> bad = two;
    bad[4 + 11] = 'x';  // the NUL of the first name ("ktbin\a.txt", 11 bytes)
    return hand_over(*end, bad, 2, int32_t(bad.size()));
  }
  if (mode == "serve") {
    int runs = std::atoi(read_text("system/KTCom/runs").c_str()) + 1;
    std::ofstream("system/KTCom/runs") << runs << "\n";
    const std::filesystem::path dir = "system/KTCom/serve" + std::to_string(runs);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
      return fail(*end, "main.kts:3: the stand-in has nothing to serve", "(no second error)");
    std::vector<MemoryFile> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
      if (!e.is_regular_file()) continue;
      std::string name = std::filesystem::relative(e.path(), dir).generic_string();
      for (char& c : name)
        if (c == '/') c = '\\';
      const std::string text = read_text(e.path().string());
      files.push_back({name, std::vector<uint8_t>(text.begin(), text.end())});
    }
    const auto block = host::encode_file_sequence(files);
    return hand_over(*end, block, int32_t(files.size()), int32_t(block.size()));
  }
  std::fprintf(stderr, "stand-in: unknown mode '%s'\n", mode.c_str());
  end->announce(0, 0, 0);
  return 2;
}
