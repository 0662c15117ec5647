#include "platform/system.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "base/hash.h"

extern char** environ;

namespace kestro::platform {
namespace {

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string home_dir() {
  return env_or("HOME", "/tmp");
}

// A private folder of ours: must be a real folder owned by this user and closed to others, so
// nobody else can plant or remove our lock files.
bool ensure_private_dir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

std::atomic<bool> raise_requested{false};  // written by the signal handler, polled by the pump

}  // namespace

std::string executable_path() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, size_t(n));
}

std::string user_data_dir() {
  return env_or("XDG_DATA_HOME", home_dir() + "/.local/share");
}

std::string user_documents_dir() {
  std::string docs = env_or("XDG_DOCUMENTS_DIR", home_dir() + "/Documents");
  return docs;
}

int processor_count() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(n);
}

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

std::optional<uint64_t> free_disk_bytes(const std::string& path) {
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
  return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}

bool runs_as_root() {
  return geteuid() == 0;
}

bool temporary_files_work() {
  std::string dir = env_or("TMPDIR", "/tmp");
  std::string tmpl = dir + "/kestro-probe-XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  close(fd);
  fd = open(tmpl.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0;
  if (fd >= 0) close(fd);
  unlink(tmpl.c_str());
  return ok;
}

std::string system_description() {
  struct utsname u;
  if (uname(&u) != 0) return "unknown system";
  return std::string(u.sysname) + " " + u.release;
}

bool spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

bool start_program(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  // Nobody waits for the program, so a thread collects its exit and no zombie is left.
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

int run_and_wait(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string lock_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? std::string(runtime) + "/kestro"
                                        : "/tmp/kestro-" + std::to_string(getuid());
  if (runtime && *runtime && !ensure_private_dir(dir))
    dir = "/tmp/kestro-" + std::to_string(getuid());
  return ensure_private_dir(dir) ? dir : std::string();
}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::string& key, Result* result,
                                                    int* holder_pid, int wait_ms) {
  *result = Result::failed;
  std::string dir = lock_folder();
  if (dir.empty()) return nullptr;
  char name[64];
  std::snprintf(name, sizeof name, "/%08x%08x.lock", murmur_hash2(key), crc32_ieee(key));
  std::string path = dir + name;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  int locked = flock(fd, LOCK_EX | LOCK_NB);
  for (int waited = 0; locked != 0 && errno == EWOULDBLOCK && waited < wait_ms; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    locked = flock(fd, LOCK_EX | LOCK_NB);
  }
  if (locked != 0) {
    if (errno == EWOULDBLOCK) {
      *result = Result::held_elsewhere;
      if (holder_pid) {
        char buf[32] = {};
        ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
        *holder_pid = n > 0 ? std::atoi(buf) : 0;
      }
    }
    close(fd);
    return nullptr;
  }
  std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The lock still holds; only the raise request cannot find us.
  }
  *result = Result::acquired;
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd, path));
}

InstanceLock::~InstanceLock() {
  // Emptying the file before the lock goes keeps a stale pid from being signalled later.
  if (ftruncate(fd_, 0) != 0) {
  }
  close(fd_);
}

bool ask_to_raise(int pid) {
  // Only a real other process: 0 and negative ids would address whole process groups.
  if (pid <= 1 || pid == getpid()) return false;
  return kill(pid, SIGUSR1) == 0;
}

void install_raise_handler() {
  struct sigaction sa {};
  sa.sa_handler = [](int) { raise_requested.store(true); };
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &sa, nullptr);
}

bool take_raise_request() {
  return raise_requested.exchange(false);
}

LocalTime local_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  localtime_r(&now.tv_sec, &parts);
  LocalTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.day_of_week = parts.tm_wday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  t.millisecond = int(now.tv_nsec / 1000000);
  return t;
}

MemoryStatus parse_meminfo(const std::string& text) {
  auto field_kb = [&](const char* name) -> uint64_t {
    const size_t at = text.find(name);
    if (at == std::string::npos) return 0;
    return std::strtoull(text.c_str() + at + std::strlen(name), nullptr, 10);
  };
  MemoryStatus m;
  m.total_bytes = field_kb("MemTotal:") * 1024;
  m.available_bytes = std::min(field_kb("MemAvailable:") * 1024, m.total_bytes);
  if (m.total_bytes > 0)
    m.load_percent = int((m.total_bytes - m.available_bytes) * 100 / m.total_bytes);
  return m;
}

MemoryStatus memory_status() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return {};
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  return parse_meminfo(text);
}

}  // namespace kestro::platform
