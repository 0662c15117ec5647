#pragma once
#include <memory>
#include <string>
#include <vector>

namespace kestro::platform {

// A program started by us that we watch: whether it has ended, how, and what it wrote to its
// standard error (kept so that its first error line can be shown). Nothing passes through a
// shell. A child still running when the object goes is killed.
class ChildProcess {
 public:
  struct Options {
    std::string program;            // a path, or a name looked up in PATH when it has no '/'
    std::vector<std::string> args;  // args[0] is the program's name for itself
    std::string working_dir;        // empty: ours
    bool capture_stderr = false;
    // With capture: what the child writes to its standard error is also written to ours.
    bool echo_stderr = true;
  };

  // Null with `error` set when the program cannot be started.
  static std::unique_ptr<ChildProcess> start(const Options& options, std::string* error);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Takes what the child wrote and checks without waiting whether it has ended: true once it
  // has.
  bool poll();
  bool ended() const { return ended_; }
  // After the end: the exit status (0..255), or -1 when a signal ended it.
  int exit_status() const { return exit_status_; }
  int end_signal() const { return end_signal_; }
  // Ends the child at once (SIGKILL) and waits for it.
  void kill();

  // What the child wrote to its standard error so far (the first 64 KiB).
  const std::string& captured_stderr() const { return stderr_; }
  // Its first line that is not empty, without the line end; empty when there is none.
  std::string first_stderr_line() const;

 private:
  ChildProcess() = default;
  void drain();
  void reaped(int status);

  int pid_ = -1;
  int stderr_fd_ = -1;
  bool echo_ = false;
  bool ended_ = false;
  int exit_status_ = -1;
  int end_signal_ = 0;
  std::string stderr_;
};

}  // namespace kestro::platform
