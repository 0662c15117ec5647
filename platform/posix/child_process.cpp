/*
 * Starts a program, optionally catching its standard error through a pipe, and follows it until it
 * ends. The owner calls poll() repeatedly: it empties the pipe, then asks waitpid without blocking
 * whether the child is gone. kill() ends the child at once and waits for it, and the destructor
 * does the same for one still running. A child collected either way passes through reaped(), and
 * ended_ keeps its pid from being signalled or waited for again.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace kestro::platform {
namespace {

constexpr size_t kCaptureLimit = 64 * 1024;

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const Options& o, std::string* error) {
  if (o.program.empty()) {
    *error = "no program to start";
    return nullptr;
  }
  std::vector<std::string> args = o.args;
  if (args.empty()) args.push_back(o.program);
  // These pointers lead into the strings of args, so args must not change before the spawn; the
  // closing null ends the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  if (o.capture_stderr && pipe2(pipe_fds, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (o.capture_stderr) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  if (!o.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, o.working_dir.c_str());
  pid_t pid = -1;
  // posix_spawnp looks a bare name up in PATH; a name with '/' is taken as it is.
  const int rc = posix_spawnp(&pid, o.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up its write end here; while it held one, read() could never report the end
  // of the pipe.
  if (o.capture_stderr) close(pipe_fds[1]);
  if (rc != 0) {
    if (o.capture_stderr) close(pipe_fds[0]);
    *error = "cannot start " + o.program + ": " + std::strerror(rc);
    return nullptr;
  }
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->pid_ = pid;
  child->echo_ = o.echo_stderr;
  if (o.capture_stderr) {
    child->stderr_fd_ = pipe_fds[0];
    // Without O_NONBLOCK, drain() would hang in read() whenever a running child is silent.
    fcntl(child->stderr_fd_, F_SETFL, fcntl(child->stderr_fd_, F_GETFL) | O_NONBLOCK);
  }
  return child;
}

ChildProcess::~ChildProcess() {
  if (!ended_) kill();
  if (stderr_fd_ >= 0) close(stderr_fd_);
}

void ChildProcess::drain() {
  if (stderr_fd_ < 0) return;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(stderr_fd_, buf, sizeof buf);
    if (n > 0) {
      if (echo_) {
        // Our standard error may be closed; the child's text is then lost, which is harmless.
        [[maybe_unused]] const ssize_t w = write(2, buf, size_t(n));
      }
      // Only the kept text is capped: with 65000 bytes stored, a block of 4096 adds 536. Reading
      // goes on past the cap, because a full pipe would block the child.
      if (stderr_.size() < kCaptureLimit)
        stderr_.append(buf, std::min(size_t(n), kCaptureLimit - stderr_.size()));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {  // every writer has closed it
      close(stderr_fd_);
      stderr_fd_ = -1;
    }
    return;
  }
}

void ChildProcess::reaped(int status) {
  ended_ = true;
  if (WIFEXITED(status)) {
    exit_status_ = WEXITSTATUS(status);
  } else {
    // A child ended by SIGKILL gives -1 here and 9 in end_signal_, which tells it from one that
    // exited by itself.
    exit_status_ = -1;
    end_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  // What it wrote just before it ended is still in the pipe.
  drain();
}

bool ChildProcess::poll() {
  drain();
  if (ended_) return true;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    reaped(status);
  } else if (r < 0) {
    // Reaped elsewhere (or never ours): nothing more will come from it.
    ended_ = true;
  }
  return ended_;
}

void ChildProcess::kill() {
  if (ended_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r == pid_)
    reaped(status);
  else
    ended_ = true;
}

std::string ChildProcess::first_stderr_line() const {
  size_t start = 0;
  while (start < stderr_.size()) {
    size_t end = stderr_.find('\n', start);
    if (end == std::string::npos) end = stderr_.size();
    std::string line = stderr_.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    // Blank lines are passed over: "\r\n \nbad file\r\n" yields "bad file". Leading spaces of the
    // line are kept.
    if (!line.empty()) return line;
    start = end + 1;
  }
  return {};
}

}  // namespace kestro::platform
