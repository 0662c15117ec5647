#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kestro {

// The one thread on which reads of loose files and pack entries run. A caller hands over a
// command, waits until the thread has accepted it and then until it is done, and gets the
// command's result; the file lock keeps callers one at a time. Before start() and after stop()
// commands run on the caller's thread, so early start-up reads and tests need no thread.
class FileThread {
 public:
  FileThread() = default;
  ~FileThread() { stop(); }
  FileThread(const FileThread&) = delete;
  FileThread& operator=(const FileThread&) = delete;

  void start();
  // Wakes the thread; it leaves its loop at once when idle, after the current command when busy.
  void stop();
  bool running() const { return thread_.joinable(); }

  int run(const std::function<int()>& command);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<int()>* command_ = nullptr;  // the request
  bool accepted_ = false;
  bool done_ = true;
  bool quit_ = false;
  int result_ = 0;
  std::thread thread_;
};

}  // namespace kestro
