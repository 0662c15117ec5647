#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace kestro::host {

inline constexpr char kDebugLogName[] = "debuglog.txt";
inline constexpr int64_t kDebugLogAllowance = 0xA00000;  // 10 MB

// The debug log: a text file in the game folder that scripts (and, in debug mode, the engine's
// warnings) append lines to. The first line of a run may delete the old file and always writes
// the three-line header with the local time; each line is one open-append-close, under a lock,
// so lines from different threads never interleave and a crash loses nothing already written.
class DebugLog {
 public:
  // Shows the over-allowance warning (Shift-JIS text) to the person; may be empty.
  using Warn = std::function<void(const std::string& text_sjis)>;
  using Clock = std::function<std::tm()>;  // local time; tests pass a fixed one

  explicit DebugLog(std::string game_dir = {}, Clock clock = {});
  // The game folder is known once the command line has been read.
  void set_game_dir(std::string game_dir) { game_dir_ = std::move(game_dir); }

  // Appends `line` (Shift-JIS, written as it is) and "\n" to `file_name` in the game folder. The
  // first line of the run deletes the file first when `reset_first` is set. When `allowance` is
  // not positive the 10 MB warning goes to the log and to `warn`. Returns the bytes written, so
  // the caller can count them against the allowance (0 when the file could not be opened: the
  // line is lost, as a debug aid must never stop a game).
  int64_t append(std::string_view file_name, bool reset_first, int64_t allowance,
                 std::string_view line, const Warn& warn = {});

  // The script's own log: "debuglog.txt", reset on the first line, with the running count.
  int64_t write_line(std::string_view line, const Warn& warn = {});
  // Deletes the script's log file.
  void remove();

  // The header of a run, for the local time `t`.
  static std::string header(const std::tm& t);

 private:
  std::string path_of(std::string_view file_name) const;

  std::string game_dir_;
  Clock clock_;
  std::mutex lock_;
  bool header_written_ = false;
  bool warned_ = false;  // the 10 MB warning is shown once a run, not on every later line
  int64_t written_ = 0;
};

}  // namespace kestro::host
