/*
 * Passes one command at a time to a worker thread and returns its result to the blocked caller.
 * run() publishes a pointer, loop() takes it, executes it unlocked and then sets the result and
 * done_. The mutex guards this exchange, and one condition variable serves both directions, hence
 * notify_all().
 */
#include "resources/file_thread.h"

namespace kestro {

void FileThread::start() {
  if (thread_.joinable()) return;
  std::lock_guard lock(mutex_);
  quit_ = false;
  done_ = true;
  command_ = nullptr;
  thread_ = std::thread([this] { loop(); });
}

void FileThread::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

int FileThread::run(const std::function<int()>& command) {
  if (!thread_.joinable()) return command();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return done_ || quit_; });
  if (quit_) {
    lock.unlock();
    return command();
  }
  // A pointer is enough, because run() does not return before the command is done.
  command_ = &command;
  accepted_ = false;
  done_ = false;
  changed_.notify_all();
  changed_.wait(lock, [this] { return accepted_; });
  changed_.wait(lock, [this] { return done_; });
  return result_;
}

void FileThread::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return command_ != nullptr || quit_; });
    // A command handed over before the stop is still executed, so its caller is not left waiting.
    if (!command_) break;  // stopped while idle
    const std::function<int()>* command = command_;
    command_ = nullptr;
    accepted_ = true;
    changed_.notify_all();
    lock.unlock();
    const int result = (*command)();
    lock.lock();
    result_ = result;
    done_ = true;
    changed_.notify_all();
    if (quit_) break;
  }
  done_ = true;
  changed_.notify_all();
}

}  // namespace kestro
