#pragma once
// The runtime's side of the compiler link: start the compiler, wait for its announcement, make
// the data block, and take the compiled files it wrote as memory files.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resources/file_layer.h"

namespace kestro::host {

// The program that compiles, how it is started.
struct CompilerCommand {
  std::string program;            // an absolute path, or a name looked up in PATH
  std::vector<std::string> args;  // args[0] is the program's name for itself
  std::string working_dir;        // the game folder
};

struct LinkOptions {
  std::string folder;                // the game folder ('/' paths, trailing '/')
  int64_t time_limit_ms = 60000;     // for the whole link: compile, hand-over, end
  bool echo_compiler_stderr = true;  // the compiler's messages also go to our stderr
};

enum class LinkOutcome {
  compiled,            // result 1: `files` holds the compiled data (possibly none)
  did_not_compile,     // the compiler ended cleanly with another result: its errors are shown
  not_started,         // the program could not be started
  no_shared_memory,    // a block could not be made (or another link held the name too long)
  ended_without_done,  // the compiler ended (or crashed) before it announced its result
  timed_out,           // it took longer than the time limit and was killed
  damaged,             // what it announced or wrote does not hold together
};

struct LinkResult {
  LinkOutcome outcome = LinkOutcome::not_started;
  std::vector<MemoryFile> files;
  // The folder the compiler left in the control block, when it names a real folder ('/'
  // appended); empty otherwise.
  std::string folder;
  std::string first_error;  // the compiler's first line on stderr
  std::string detail;       // what went wrong, in English, for stderr
  int32_t result = 0, count = 0, size = 0;
};

// Runs the compiler once, polling every 10 ms; a compiler still busy at the time limit is
// killed. Links of this user run one at a time (the block names are fixed): a link first waits
// for another to end, a minute at most (or the time limit when longer).
LinkResult run_compiler(const CompilerCommand& command, const LinkOptions& options);

// A compiler's error line "file:line: message", split; `file` is empty when the line does not
// have that form (then `message` is the whole line).
struct CompilerErrorLine {
  std::string file;
  int line = 0;
  std::string message;
};
CompilerErrorLine split_compiler_error_line(std::string_view line);

}  // namespace kestro::host
