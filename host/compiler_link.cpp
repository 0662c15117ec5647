/*
 * Starts the compiler as a child process and takes its files through two shared memory blocks. The
 * control block is filled before the child starts; the child's announcement then gives the size of
 * the data block, and setting ready tells it to write. The files are parsed only after the child
 * has ended. One deadline covers both waits, and a failure returns a LinkResult with an outcome, a
 * detail and no files. A separate helper splits the compiler's error lines into file, line and
 * message.
 */
#include "host/compiler_link.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/compiler_link_protocol.h"
#include "platform/child_process.h"
#include "platform/shared_memory.h"
#include "platform/system.h"

namespace kestro::host {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr int64_t kLockWaitMs = 60000;  // at least, for another link to end

// stat follows symbolic links, so a link to a folder counts as one.
bool is_folder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string how_it_ended(const platform::ChildProcess& child) {
  if (child.exit_status() >= 0) return "with exit status " + std::to_string(child.exit_status());
  if (child.end_signal() > 0) return std::string("by signal ") + strsignal(child.end_signal());
  return "in an unknown way";
}

}  // namespace

LinkResult run_compiler(const CompilerCommand& command, const LinkOptions& options) {
  LinkResult r;
  // Fills the shared result, so first_error and the announced numbers stored before a failure stay
  // in what the caller gets.
  auto fail = [&](LinkOutcome outcome, std::string detail) {
    r.outcome = outcome;
    r.detail = std::move(detail);
    r.files.clear();
    return r;
  };

  // The block names are the same for every game: a second link of this user waits for the
  // first (which its own time limit ends) rather than taking its blocks away.
  platform::SharedMemoryLock::Result locked;
  // A limit of 5000 ms still waits 60000, and 90000 waits 90000. The upper bound keeps the cast to
  // int in range.
  const int64_t lock_wait_ms = std::clamp<int64_t>(options.time_limit_ms, kLockWaitMs, 1 << 30);
  // Declared before the blocks and the child, so it is destroyed after them on every return path.
  auto lock = platform::SharedMemoryLock::acquire(kControlBlockName, int(lock_wait_ms), &locked);
  if (locked == platform::SharedMemoryLock::Result::held_elsewhere)
    return fail(LinkOutcome::no_shared_memory,
                "another compiler link of this user is still running");
  // Counted from here, so time spent waiting for the lock does not shorten the compiler's own
  // time.
  const auto deadline = Clock::now() + std::chrono::milliseconds(options.time_limit_ms);

  std::string error;
  auto control = platform::SharedMemory::create(kControlBlockName, kControlBlockSize, &error);
  if (!control) return fail(LinkOutcome::no_shared_memory, error);
  std::span<uint8_t> block(control->data(), control->size());
  control->store_word(control::version, kEngineVersion);
  // A folder too long for the field leaves it empty: the compiler then uses its working folder.
  write_folder_field(block, options.folder);

  platform::ChildProcess::Options o;
  o.program = command.program;
  o.args = command.args;
  o.working_dir = command.working_dir;
  o.capture_stderr = true;
  o.echo_stderr = options.echo_compiler_stderr;
  auto child = platform::ChildProcess::start(o, &error);
  if (!child) return fail(LinkOutcome::not_started, error);
  auto ended_detail = [&](const char* when) {
    r.first_error = child->first_stderr_line();
    std::string d = std::string("the compiler ended ") + how_it_ended(*child) + " " + when;
    if (!r.first_error.empty()) d += " (it said: " + r.first_error + ")";
    return d;
  };
  // Reads the first stderr line after the kill. %g prints the limit without trailing zeros: 1500
  // ms gives 1.5, 60000 gives 60.
  auto too_late = [&](const char* when) {
    child->kill();
    r.first_error = child->first_stderr_line();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", double(options.time_limit_ms) / 1000.0);
    return fail(LinkOutcome::timed_out, std::string("the compiler did not finish within ") +
                                            seconds + " s " + when + " and was stopped");
  };

  // Its announcement: done, with result, count and size written before it.
  for (;;) {
    if (control->load_word(control::done) == 1) break;
    // The child can announce and exit between the two checks, hence the second look at done before
    // its end counts as a failure.
    if (child->poll()) {
      if (control->load_word(control::done) == 1) break;  // announced just before it ended
      return fail(LinkOutcome::ended_without_done, ended_detail("before it announced its result"));
    }
    if (Clock::now() >= deadline) return too_late("its work");
    std::this_thread::sleep_for(kPollInterval);
  }
  r.result = control->load_word(control::result);
  r.count = control->load_word(control::count);
  r.size = control->load_word(control::size);
  // An announced size of 0 still gets a small block, so the compiler has one to open; r.size keeps
  // the 0 for the caller.
  const int32_t size = r.size == 0 ? kSmallestDataBlock : r.size;
  // Checked before the cast to size_t, which would turn a negative size into a huge one. The child
  // is killed because ready will not be set for it.
  if (r.count < 0 || size < 0 || size > kLargestDataBlock) {
    child->kill();
    return fail(LinkOutcome::damaged, "the compiler announced " + std::to_string(r.count) +
                                          " files in " + std::to_string(r.size) +
                                          " bytes, which cannot be");
  }

  auto data = platform::SharedMemory::create(kDataBlockName, size_t(size), &error);
  if (!data) {
    child->kill();
    return fail(LinkOutcome::no_shared_memory, error);
  }
  // Set only once the block exists, because the compiler opens it by name as soon as it sees
  // ready.
  control->store_word(control::ready, 1);

  // It writes the files and ends.
  while (!child->poll()) {
    if (Clock::now() >= deadline) return too_late("after the data block was ready");
    std::this_thread::sleep_for(kPollInterval);
  }
  r.first_error = child->first_stderr_line();

  // Judged after the child has ended, so first_error is already there to serve as the detail.
  if (r.result != kResultSuccess)
    return fail(LinkOutcome::did_not_compile,
                r.first_error.empty() ? "the compiler reported a failure without a message"
                                      : r.first_error);
  // With a count of 0 the block is not parsed and the link still succeeds with an empty list.
  if (r.count > 0) {
    // A private copy first: the lengths are checked on bytes that nobody can change any more.
    const std::vector<uint8_t> copy(data->data(), data->data() + data->size());
    if (!parse_file_sequence(copy, r.count, r.files, &error))
      return fail(LinkOutcome::damaged, "the compiled data is damaged: " + error);
  }
  // The field still holds options.folder unless the compiler replaced it. An empty or unreal
  // folder leaves r.folder empty.
  std::string folder = read_folder_field(block);
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  if (is_folder(folder)) r.folder = folder;
  r.outcome = LinkOutcome::compiled;
  return r;
}

CompilerErrorLine split_compiler_error_line(std::string_view line) {
  CompilerErrorLine e;
  e.message = std::string(line);
  // "file:line: message": the first colon that a line number and ": " follow.
  for (size_t colon = line.find(':'); colon != std::string_view::npos;
       colon = line.find(':', colon + 1)) {
    size_t at = colon + 1;
    int number = 0;
    size_t digits = 0;
    // Nine digits at most, so the number fits an int. With a tenth digit the next character is no
    // colon, and this position is rejected.
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && digits < 9) {
      number = number * 10 + (line[at] - '0');
      ++at;
      ++digits;
    }
    if (colon == 0 || digits == 0 || at >= line.size() || line[at] != ':') continue;
    ++at;
    while (at < line.size() && line[at] == ' ') ++at;
    e.file = std::string(line.substr(0, colon));
    e.line = number;
    e.message = std::string(line.substr(at));
    break;
  }
  return e;
}

}  // namespace kestro::host
