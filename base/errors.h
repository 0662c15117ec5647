#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/message_language.h"

namespace kestro {

// Where a report points in the game's script sources: file name (Shift-JIS) and line.
struct ErrorLocation {
  std::string file;
  int line = 1;
  bool present = false;
};

// Numbered errors: the catalogue from ktbin/kte.kbn, the built-in texts that win over it,
// and the two report forms. Reports set the engine's stop flag to the caller's choice and are
// shown once per run (the dialog latch); every report is also passed to the log sink, and the
// log-only forms go to the log sink alone.
class ErrorReporter {
 public:
  // Supplies the script location of the instruction being executed, when a task is current.
  using LocationSource = std::function<std::optional<ErrorLocation>()>;
  // Shows a report (Shift-JIS text) to the player: the error dialog, or a message box for now.
  using Display = std::function<void(const std::string& text, const std::string& title,
                                     const ErrorLocation& location)>;
  // Receives every report as one line, shown or not (stderr).
  using LogSink =
      std::function<void(int number, const std::string& text, const ErrorLocation& location)>;

  explicit ErrorReporter(std::atomic<uint8_t>& stop_flag);

  // Parses a kte.kbn image. Returns 0, or -1 when the image is too short for its header or an
  // entry runs past its end (the catalogue is then left empty).
  int load_catalogue(std::span<const uint8_t> image);
  size_t catalogue_size() const { return catalogue_.size(); }

  // A built-in text that wins over the built-in set and the catalogue (the program adds the
  // licence notices as 100000 this way: which libraries are linked is the program's business).
  void add_builtin_text(int number, std::string text_sjis) {
    builtin_.insert(builtin_.begin(), {number, std::move(text_sjis)});
  }

  // The text for `number`: built-in, else the first catalogue entry, else the internal-error text.
  std::string_view error_text(int number) const;

  void report_error_at(int number, bool stop, std::span<const FormatArg> args);
  void report_error(int number, bool stop, std::span<const FormatArg> args);
  void report_error_at(int number, bool stop, std::initializer_list<FormatArg> args = {}) {
    report_error_at(number, stop, std::span<const FormatArg>(args.begin(), args.size()));
  }
  void report_error(int number, bool stop, std::initializer_list<FormatArg> args = {}) {
    report_error(number, stop, std::span<const FormatArg>(args.begin(), args.size()));
  }

  // A report for the log sink alone, for a condition that a plain message box has shown already
  // or that the engine passes over: it is formatted and logged like a report, but never shown
  // and never taken by the dialog latch. With `stop` the run ends and counts as failed, as after
  // a report; without it the stop flag is left as it is, since a condition passed over must not
  // clear a stop that an earlier report asked for.
  void log_error_at(int number, bool stop, std::span<const FormatArg> args);
  void log_error(int number, bool stop, std::span<const FormatArg> args);
  void log_error_at(int number, bool stop, std::initializer_list<FormatArg> args = {}) {
    log_error_at(number, stop, std::span<const FormatArg>(args.begin(), args.size()));
  }
  void log_error(int number, bool stop, std::initializer_list<FormatArg> args = {}) {
    log_error(number, stop, std::span<const FormatArg>(args.begin(), args.size()));
  }

  void set_location_source(LocationSource source) { location_source_ = std::move(source); }
  // Where the running instruction is, for warnings that are not reports.
  std::optional<ErrorLocation> current_location() const {
    return location_source_ ? location_source_() : std::nullopt;
  }
  void set_display(Display display) { display_ = std::move(display); }
  void set_log_sink(LogSink sink) { log_sink_ = std::move(sink); }
  void set_title(std::string title_sjis) { title_ = std::move(title_sjis); }
  // English: the engine's own texts and the location prefix are shown in English (a game's
  // catalogue texts stay as the game wrote them).
  void set_language(MessageLanguage language) { language_ = language; }
  MessageLanguage language() const { return language_; }
  const std::string& title() const { return title_; }

  bool latched() const { return latch_; }
  // A game started again (the reload key) shows its first error in the dialog again.
  void reset_latch() {
    std::lock_guard lock(report_lock_);
    latch_ = false;
  }
  const ErrorLocation& location() const { return location_; }
  // The last formatted report, with its prefix (Shift-JIS).
  const std::string& last_text() const { return last_text_; }
  int last_number() const { return last_number_; }
  // True when the most recent report asked to stop: a run that ends this way fails.
  bool stopped_by_error() const { return stopped_by_error_; }

 private:
  enum class Shown { ask, never };
  void report(int number, bool stop, bool with_location, Shown shown,
              std::span<const FormatArg> args);

  std::atomic<uint8_t>& stop_flag_;
  std::recursive_mutex report_lock_;
  std::vector<std::pair<int, std::string>> builtin_;
  std::vector<std::pair<int, std::string>> catalogue_;
  std::string internal_error_;
  std::string location_prefix_;
  std::string title_;
  ErrorLocation location_;
  std::string last_text_;
  int last_number_ = 0;
  bool latch_ = false;
  bool stopped_by_error_ = false;
  MessageLanguage language_ = MessageLanguage::japanese;
  LocationSource location_source_;
  Display display_;
  LogSink log_sink_;
};

}  // namespace kestro
