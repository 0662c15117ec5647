/*
 * Turns an error number and its arguments into one finished report. The public report and log
 * calls differ only in the location and display choices they hand to report(), which looks up the
 * text, fills it in, adds the location prefix and passes the result to the log sink and, while the
 * latch is open, to the display. Texts are held in Shift-JIS, and UTF-8 is used only for the match
 * against the English set.
 */
#include "base/errors.h"

#include "base/builtin_errors.h"
#include "base/bytes.h"
#include "base/english_texts.h"
#include "base/sjis.h"

namespace kestro {

namespace {
constexpr char kEnglishLocationPrefix[] = "[File]\n%s\n\n[Location]\nline %d\n\n[Message]\n\n";
}  // namespace

ErrorReporter::ErrorReporter(std::atomic<uint8_t>& stop_flag) : stop_flag_(stop_flag) {
  for (const auto& t : builtin_error_texts()) builtin_.emplace_back(t.number, utf8_to_sjis(t.utf8));
  internal_error_ = utf8_to_sjis(kInternalErrorTextUtf8);
  location_prefix_ = utf8_to_sjis(kLocationPrefixUtf8);
  title_ = kDefaultDialogTitle;
}

int ErrorReporter::load_catalogue(std::span<const uint8_t> image) {
  // Emptied first, so that each early return below leaves no entries of an earlier catalogue
  // behind.
  catalogue_.clear();
  ByteReader r(image, 8);
  int32_t count = r.i32();
  r.skip(4);
  if (r.failed() || count < 0) return -1;
  // Each entry needs at least 5 bytes, so a count beyond that is damage, not a big catalogue.
  if (size_t(count) > r.remaining() / 5) return -1;
  std::vector<std::pair<int, std::string>> entries;
  entries.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t number = r.i32();
    std::string_view text = r.cstr();
    if (r.failed()) return -1;
    entries.emplace_back(number, std::string(text));
  }
  catalogue_ = std::move(entries);
  return 0;
}

// Both searches stop at the first match, and add_builtin_text inserts at the front, so the text
// added last for a number wins. The view points into strings the reporter owns and holds only
// until those lists change.
std::string_view ErrorReporter::error_text(int number) const {
  for (const auto& [n, text] : builtin_)
    if (n == number) return text;
  for (const auto& [n, text] : catalogue_)
    if (n == number) return text;
  return internal_error_;
}

void ErrorReporter::report_error_at(int number, bool stop, std::span<const FormatArg> args) {
  report(number, stop, true, Shown::ask, args);
}

void ErrorReporter::report_error(int number, bool stop, std::span<const FormatArg> args) {
  report(number, stop, false, Shown::ask, args);
}

void ErrorReporter::log_error_at(int number, bool stop, std::span<const FormatArg> args) {
  report(number, stop, true, Shown::never, args);
}

void ErrorReporter::log_error(int number, bool stop, std::span<const FormatArg> args) {
  report(number, stop, false, Shown::never, args);
}

void ErrorReporter::report(int number, bool stop, bool with_location, Shown shown,
                           std::span<const FormatArg> args) {
  // The file, preload and decode threads report too; one report at a time.
  std::lock_guard lock(report_lock_);
  // Reset for each report, so one without a location does not show the place of the report before
  // it.
  location_ = ErrorLocation{};
  std::string prefix;
  if (with_location && location_source_) {
    if (auto loc = location_source_()) {
      location_ = *loc;
      location_.present = true;
      // The prefix is filled on its own so that a '%' in a file name is never read as a format.
      // Paths are shown with '/', as the person sees them on this system.
      const std::string file = replace_sjis_char(location_.file, '\\', '/');
      prefix = format_message(language_ == MessageLanguage::english
                                  ? std::string_view(kEnglishLocationPrefix)
                                  : std::string_view(location_prefix_),
                              {FormatArg(file), FormatArg(location_.line)});
    }
  }
  // A shown report with `stop` false stores 0 here; a log-only one without `stop` must skip this
  // block to keep an earlier stop.
  if (shown == Shown::ask || stop) {
    stop_flag_.store(stop ? 1 : 0);
    stopped_by_error_ = stop;
  }
  last_number_ = number;
  std::string message = format_message(error_text(number), args);
  // The English set recognises finished texts, so the arguments have to be filled in before this
  // step.
  if (language_ == MessageLanguage::english) {
    if (auto english = english_text(sjis_to_utf8(message))) message = utf8_to_sjis(*english);
  }
  last_text_ = prefix + message;
  if (log_sink_) log_sink_(number, last_text_, location_);
  if (shown == Shown::never || latch_) return;
  // Set before the call, so a report raised from inside the display callback is logged but opens
  // no second dialog.
  latch_ = true;
  if (display_) display_(last_text_, title_, location_);
}

}  // namespace kestro
