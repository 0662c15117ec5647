/*
 * Appends lines to text files in the game folder, with a header before the first line and a single
 * size warning. append builds the header, line and warning as one buffer and writes it in one open
 * and close; write_line calls it with what is left of the allowance. The header and warning flags
 * belong to the object, not to a file name.
 */
#include "host/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "base/format.h"
#include "base/sjis.h"

namespace kestro::host {

namespace {

constexpr char kHeaderRule[] =
    "//----------------------------------------------------------------------------";

constexpr char kOverAllowanceUtf8[] =
    "log が 10MB を超えました。\n\nこのまま続けていくと動作が遅くなっていく可能性があります。\n\n"
    "\t\t\t\t\t\t\t\t\t%s を削除していただくか、\n別の場所に待避させてください。";

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

// Appends without following a link planted under the log's name.
bool append_bytes(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take only part of the bytes, so the loop goes on from what is done.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  return done == bytes.size();
}

}  // namespace

DebugLog::DebugLog(std::string game_dir, Clock clock)
    : game_dir_(std::move(game_dir)), clock_(clock ? std::move(clock) : Clock(local_now)) {}

std::string DebugLog::header(const std::tm& t) {
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 print as 24 and 01.
  return std::string(kHeaderRule) + "\n" +
         format_message(utf8_to_sjis("//■%02d/%02d/%02d time=%02d:%02d:%02d"),
                        {t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}) +
         "\n" + kHeaderRule + "\n";
}

std::string DebugLog::path_of(std::string_view file_name) const {
  std::string dir = game_dir_;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + std::string(file_name);
}

int64_t DebugLog::append(std::string_view file_name, bool reset_first, int64_t allowance,
                         std::string_view line, const Warn& warn) {
  std::lock_guard lock(lock_);
  const std::string path = path_of(file_name);
  std::string bytes;
  if (!header_written_) {
    header_written_ = true;
    if (reset_first) unlink(path.c_str());
    bytes = header(clock_());
  }
  bytes.append(line);
  bytes += '\n';
  std::string warning;
  if (allowance <= 0 && !warned_) {
    warned_ = true;
    warning = format_message(utf8_to_sjis(kOverAllowanceUtf8), {FormatArg(file_name)});
    bytes += warning;
    bytes += '\n';
  }
  if (!append_bytes(path, bytes)) return 0;
  // Runs with lock_ held, so warn must not log through this object: std::mutex is not recursive.
  if (!warning.empty() && warn) warn(warning);
  return int64_t(bytes.size());
}

int64_t DebugLog::write_line(std::string_view line, const Warn& warn) {
  const int64_t n = append(kDebugLogName, true, kDebugLogAllowance - written_, line, warn);
  // append has released lock_ by now, so it can be taken again. The count includes header and
  // warning bytes.
  std::lock_guard lock(lock_);
  written_ += n;
  return n;
}

// The flags and the count stay as they are, so a later line can start a new file without a second
// header.
void DebugLog::remove() {
  std::lock_guard lock(lock_);
  unlink(path_of(kDebugLogName).c_str());
}

}  // namespace kestro::host
