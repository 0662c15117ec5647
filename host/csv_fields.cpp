/*
 * Splits comma-separated Shift-JIS text into fields, or only counts them, with one walker for
 * both. scan goes through the text once and reports commas, line ends and content; csv_fields
 * hands it a collector that builds strings, csv_field_count one that only counts, so quotes and
 * blanks are judged alike. Content after the last comma or line break is neither returned nor
 * counted.
 */
#include "host/csv_fields.h"

#include "base/sjis_text.h"

namespace kestro::host {

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t';
}

// The length of the line break at `i` (CR LF counts as one break), 0 when there is none.
size_t line_break_at(std::string_view text, size_t i) {
  if (text[i] == '\n') return 1;
  if (text[i] != '\r') return 0;
  return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
}

// Walks the text by the shared rules and tells `on` about each event.
template <typename On>
void scan(std::string_view text, On&& on) {
  bool double_quote = false, single_quote = false, field_start = true;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (const size_t n = line_break_at(text, i)) {
      on.line_end();
      double_quote = false;
      field_start = true;
      i += n;
      continue;
    }
    // field_start stays true here, so a whole run of leading blanks goes; blanks after content are
    // kept.
    if (field_start && blank(c)) {
      ++i;
      continue;
    }
    if (c == ',' && !double_quote && !single_quote) {
      on.comma();
      field_start = true;
      ++i;
      continue;
    }
    if (c == '"') double_quote = !double_quote;
    if (c == '\'') single_quote = !single_quote;
    const size_t size = sjis_char_size(text, i);
    on.content(text.substr(i, size));
    field_start = false;
    i += size;
  }
}

}  // namespace

std::vector<std::string> csv_fields(std::string_view text) {
  struct Collect {
    std::vector<std::string> fields;
    std::string field;
    // clear() puts the moved-from string into a known empty state before the next field is built.
    void comma() { fields.push_back(std::move(field)), field.clear(); }
    void line_end() { comma(); }
    void content(std::string_view bytes) { field += bytes; }
  } collect;
  scan(text, collect);
  return std::move(collect.fields);
}

int64_t csv_field_count(std::string_view text) {
  struct Count {
    int64_t count = 0;
    bool content_seen = false;
    void comma() { ++count, content_seen = false; }
    void line_end() {
      // For "a,b" and LF the comma gives 1 and the line end 2.
      if (content_seen) ++count;
      content_seen = false;
    }
    void content(std::string_view) { content_seen = true; }
  } count;
  if (!text.empty() && text[0] == ',') count.count = 1;
  scan(text, count);
  return count.count;
}

}  // namespace kestro::host
