/*
 * Parses the two text sources of a project, its settings and its error catalogue. Both parsers
 * walk the text line by line, skip blanks and comments, and append a message with file and line
 * for a bad line, then carry on so that one run shows several mistakes. Their result tells whether
 * this call added errors; values from good lines are stored even when it is false. Input is UTF-8,
 * and the caption and catalogue texts are converted to Shift-JIS.
 */
#include "tools/sdk/project.h"

#include <cstdlib>

#include "base/sjis.h"
#include "shell/game_settings.h"
#include "tools/sdk/messages.h"

namespace kestro::sdk {
namespace {

bool parse_int(const std::string& s, long long lo, long long hi, long long* out) {
  char* end = nullptr;
  // Base 0 also accepts other notations: "0x10" is 16 and "010" is 8. A number too big for long
  // long is clamped to its limit and then fails the range test.
  long long v = std::strtoll(s.c_str(), &end, 0);
  if (s.empty() || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

std::string_view trim(std::string_view s) {
  // Carriage returns are trimmed as well, so files with Windows line ends parse the same.
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Used only to suggest a close name for an unknown key. A setting added to the chain in
// parse_project must be added here too, or it won't be suggested.
const std::vector<std::string>& known_settings() {
  static const std::vector<std::string> names = {"title",
                                                 "caption",
                                                 "width",
                                                 "height",
                                                 "show_window",
                                                 "thread_mode",
                                                 "debug_mode",
                                                 "sound_option",
                                                 "window_option_a",
                                                 "window_option_b",
                                                 "loose_files_first_development",
                                                 "loose_files_first_packaged",
                                                 "scripts",
                                                 "image_extensions",
                                                 "sound_extensions"};
  return names;
}

}  // namespace

bool parse_project(const std::string& text, const std::string& file, Project& p,
                   std::vector<std::string>& errors) {
  // The caller's list may already hold messages, so success is judged by growth, not by emptiness.
  size_t before = errors.size();
  int line_no = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    ++line_no;
    size_t nl = rest.find('\n');
    std::string_view line = trim(rest.substr(0, nl));
    // On the last line nl is npos: the substr above took all that was left, and rest becomes empty
    // to end the loop.
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // Only the first equals sign splits, so "title=a=b" gives the value "a=b".
    size_t eq = line.find('=');
    auto where = file + ":" + std::to_string(line_no) + ": ";
    if (eq == std::string_view::npos) {
      errors.push_back(where + message_text(Text::project_expected_setting));
      continue;
    }
    std::string key(trim(line.substr(0, eq)));
    std::string value(trim(line.substr(eq + 1)));
    long long n = 0;
    // Both bounds are allowed. On failure the setting keeps its earlier value, because callers
    // assign only on true.
    auto number = [&](long long lo, long long hi) {
      if (parse_int(value, lo, hi, &n)) return true;
      errors.push_back(where + message_text(Text::project_number_range, {key, lo, hi}));
      return false;
    };
    // Fills at most count codes. A shorter list leaves the remaining slots as they were, and items
    // beyond count are ignored.
    auto codes = [&](uint8_t* out, size_t count) {
      size_t i = 0, start = 0;
      // The <= lets an empty item at the end be seen: "1,2," has size 4 and start reaches 4, so
      // the empty item is reported as an error. After a normal last item start is size + 1 and the
      // loop ends.
      while (start <= value.size() && i < count) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string item(trim(std::string_view(value).substr(start, comma - start)));
        start = comma + 1;
        long long v;
        if (!parse_int(item, 0, 255, &v)) {
          errors.push_back(where + message_text(Text::project_code_list, {key}));
          // Codes before the bad item have already been stored.
          return;
        }
        out[i++] = uint8_t(v);
      }
    };
    auto& c = p.config;
    if (key == "title")
      p.title_utf8 = value;
    else if (key == "caption")
      c.caption = utf8_to_sjis(value);
    else if (key == "width") {
      if (number(0, 8192)) c.width = int32_t(n);
    } else if (key == "height") {
      if (number(0, 8192)) c.height = int32_t(n);
    } else if (key == "show_window") {
      if (number(0, 1)) c.show_window = n != 0;
    } else if (key == "thread_mode") {
      if (number(0, 1)) c.thread_mode = uint8_t(n);
    } else if (key == "debug_mode") {
      if (number(0, 255)) c.debug_mode = uint8_t(n);
    } else if (key == "sound_option") {
      if (number(0, 255)) c.sound_option = uint8_t(n);
    } else if (key == "window_option_a") {
      if (number(0, 255)) c.window_option_a = uint8_t(n);
    } else if (key == "window_option_b") {
      if (number(0, 255)) c.window_option_b = uint8_t(n);
    } else if (key == "loose_files_first_development") {
      if (number(0, 1)) c.loose_files_first_development = int32_t(n);
    } else if (key == "loose_files_first_packaged") {
      if (number(0, 1)) c.loose_files_first_packaged = int32_t(n);
    } else if (key == "scripts") {
      // A later scripts line replaces an earlier one instead of adding to it. Empty items between
      // commas are dropped here, unlike in the code lists.
      p.scripts.clear();
      std::string_view v = value;
      while (!v.empty()) {
        size_t comma = v.find(',');
        std::string item(trim(v.substr(0, comma)));
        if (!item.empty()) p.scripts.push_back(item);
        v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
      }
    } else if (key == "image_extensions")
      codes(c.image_extension_priority.data(), c.image_extension_priority.size());
    else if (key == "sound_extensions")
      codes(c.sound_extension_priority.data(), c.sound_extension_priority.size());
    else
      errors.push_back(where + with_suggestion(message_language_from_environment(),
                                               message_text(Text::project_unknown_setting, {key}),
                                               closest_name(key, known_settings())));
  }
  // Measured after conversion, so the limit is 128 Shift-JIS bytes, or 64 two-byte characters. It
  // runs once after all lines and has no line number to report.
  if (p.config.caption.size() > 128)
    errors.push_back(file + ": " + message_text(Text::project_caption_too_long));
  return errors.size() == before;
}

bool parse_catalogue(const std::string& text, const std::string& file,
                     std::vector<std::pair<int, std::string>>& entries,
                     std::vector<std::string>& errors) {
  size_t before = errors.size();
  int line_no = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    ++line_no;
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view t = trim(line);
    // Only # starts a comment here; a semicolon line is an error, unlike in parse_project.
    if (t.empty() || t[0] == '#') continue;
    size_t sp = 0;
    while (sp < t.size() && t[sp] >= '0' && t[sp] <= '9') ++sp;
    // Nine digits at most keep the number within an int, and a blank or the line's end must
    // follow: "12abc" is refused, while "12" alone gives an empty text.
    if (sp == 0 || sp > 9 || (sp < t.size() && t[sp] != ' ' && t[sp] != '\t')) {
      errors.push_back(file + ":" + std::to_string(line_no) + ": " +
                       message_text(Text::catalogue_expected_entry));
      continue;
    }
    // Always decimal, so leading zeros are harmless: "000123" is 123.
    int number = std::atoi(std::string(t.substr(0, sp)).c_str());
    std::string_view raw = trim(t.substr(sp));
    std::string unescaped;
    for (size_t i = 0; i < raw.size(); ++i) {
      // Unescaping works on UTF-8, where a backslash byte is always a real backslash; in Shift-JIS
      // it can be the second half of a character, so the conversion must come afterwards. An
      // unknown escape yields its character, and a single backslash at the end is kept.
      if (raw[i] == '\\' && i + 1 < raw.size()) {
        char e = raw[++i];
        unescaped.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
      } else {
        unescaped.push_back(raw[i]);
      }
    }
    // Repeated numbers are not merged; each line adds its own entry.
    entries.emplace_back(number, utf8_to_sjis(unescaped));
  }
  return errors.size() == before;
}

}  // namespace kestro::sdk
