#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro::platform {

// Full path of the running executable ("/proc/self/exe"), empty when unknown.
std::string executable_path();

// XDG folders: the user's data folder (the application-data folder) and documents folder.
std::string user_data_dir();
std::string user_documents_dir();

int processor_count();

// The local date and time, as the scripts read them (month 1..12, day of week 0 for Sunday).
struct LocalTime {
  int year = 0, month = 0, day = 0, day_of_week = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};
LocalTime local_time();

// Physical memory as the system reports it (/proc/meminfo); all 0 when it cannot be read.
struct MemoryStatus {
  uint64_t total_bytes = 0;
  uint64_t available_bytes = 0;
  int load_percent = 0;  // the part in use, 0..100
};
MemoryStatus memory_status();
// The same figures from the text of a meminfo file (MemTotal and MemAvailable, in kB).
MemoryStatus parse_meminfo(const std::string& text);

// True when a display server is reachable (DISPLAY or WAYLAND_DISPLAY is set).
bool display_available();

// Creates, opens, closes and removes a file in the temporary folder.
bool temporary_files_work();

// The kernel's release as a build-like text for diagnostics ("Linux 6.1.0").
std::string system_description();

// Starts `program` with `args` (args[0] is the program name) as a new process and does not
// wait for it. Used to restart the runtime; nothing of the arguments passes through a shell.
bool spawn_detached(const std::string& program, const std::vector<std::string>& args);

// Starts `argv[0]` (found on PATH when it names no folder) with `argv` and does not wait; the
// process is reaped when it ends. Nothing passes through a shell. False when it did not start.
bool start_program(const std::vector<std::string>& argv);

// Starts `program` with `args` and waits for it to end; returns its exit status, or -1 when it
// could not be started.
int run_and_wait(const std::string& program, const std::vector<std::string>& args);

// Bytes available to this user on the file system that holds `path` (statvfs); nothing when it
// cannot be asked.
std::optional<uint64_t> free_disk_bytes(const std::string& path);

// True when the process runs with the root user's rights (the stand-in for an administrator).
bool runs_as_root();

// A lock held for the lifetime of the object, on a file in the user's runtime folder named
// after `key` (a game folder or an executable path). Only one process can hold a given key.
class InstanceLock {
 public:
  enum class Result { acquired, held_elsewhere, failed };

  // Tries to take the lock. When another process holds it, `holder_pid` is its process id as it
  // wrote it into the lock file.
  // With `wait_ms`, a lock held elsewhere is retried until that much time has passed.
  static std::unique_ptr<InstanceLock> acquire(const std::string& key, Result* result,
                                               int* holder_pid = nullptr, int wait_ms = 0);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  const std::string& path() const { return path_; }

 private:
  InstanceLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// The folder that holds the lock files (created 0700 when missing).
std::string lock_folder();

// Asks the process that holds a game's lock to bring its window to the front. The holder
// receives SIGUSR1; `take_raise_request` reports it once.
bool ask_to_raise(int pid);
void install_raise_handler();
bool take_raise_request();

}  // namespace kestro::platform
