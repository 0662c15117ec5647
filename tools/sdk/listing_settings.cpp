/*
 * Turns the binary error catalogue and configuration into editable text. Both functions check that
 * a value can make the way back from text, and refuse the image with a reason when it cannot,
 * rather than write something that would read back differently. Texts are held in Shift-JIS in the
 * images and are converted to UTF-8 on the way out.
 */
#include "tools/sdk/listing_settings.h"

#include <cstdio>

#include "base/bytes.h"
#include "base/sjis.h"
#include "tools/sdk/listing_text.h"
#include "vm/configuration.h"

namespace kestro::sdk {
namespace {

// Escaping happens after the conversion because the second byte of a Shift-JIS character can equal
// a backslash, which UTF-8 rules out. Of several leading blanks the first alone gets a backslash,
// as the output is no longer empty after it.
std::string escape_catalogue(const std::string& sjis) {
  std::string utf8 = sjis_to_utf8(sjis), out;
  for (char c : utf8) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if ((c == ' ' || c == '\r') && out.empty())
      out += '\\', out += c;  // the catalogue reader trims blanks before it unescapes
    else
      out += c;
  }
  return out;
}

}  // namespace

bool catalogue_text(std::span<const uint8_t> image, std::string& text, std::string& error) {
  // write_error_catalogue puts the count at offset 8, behind the tag and one number. Skipping the
  // 4 bytes after it leads to the first entry at offset 16.
  ByteReader r(image, 8);
  const int32_t count = r.i32();
  r.skip(4);
  text = "# Error catalogue (number, tab, text)\n";
  // A count larger than the data ends the loop through failed(), and a negative one never enters
  // it; both are reported as damage below. A count of 0 gives just the heading line.
  for (int32_t i = 0; i < count && !r.failed(); ++i) {
    const uint32_t number = r.u32();
    const std::string entry(r.cstr());
    if (r.failed()) break;
    // Blanks and carriage returns at the end are refused because escape_catalogue protects them at
    // the start alone.
    if (number > 999999999 || !survives_utf8(entry) ||
        (!entry.empty() && (entry.back() == ' ' || entry.back() == '\r'))) {
      error = "ktbin/kte.kbn, entry " + std::to_string(i) + " (" + std::to_string(number) +
              "): cannot be written to errors.txt";
      return false;
    }
    char num[16];
    // Shorter numbers are padded to six digits, so 42 becomes 000042. The limit above means at
    // most nine digits, which with the tab and the end byte fit in the buffer.
    std::snprintf(num, sizeof num, "%06u\t", number);
    text += num + escape_catalogue(entry) + "\n";
  }
  if (r.failed() || count < 0) {
    error = "ktbin/kte.kbn is damaged";
    return false;
  }
  return true;
}

bool settings_text(std::span<const uint8_t> image, ErrorReporter& errors, std::string& ini,
                   std::string& error) {
  ProjectConfig c;
  if (load_configuration(image, 0, 0, c, errors) != 0) {
    error = "ktbin/ktcfg.kbn is damaged";
    return false;
  }
  // An empty caption loads as one blank, which project.ini writes as an empty one again.
  const bool caption_ok =
      c.caption == " " ||
      (survives_utf8(c.caption) && c.caption.find_first_of("\r\n") == std::string::npos &&
       c.caption.front() != ' ' && c.caption.back() != ' ');
  // The casts turn negative values into very large ones, so this one comparison lets through 0 and
  // 1 and nothing else. All checks come before the first append, so a refused image leaves ini
  // unchanged.
  if (!caption_ok || uint32_t(c.loose_files_first_development) > 1 ||
      uint32_t(c.loose_files_first_packaged) > 1) {
    error = "ktbin/ktcfg.kbn holds settings that project.ini cannot say";
    return false;
  }
  ini += "caption = " + sjis_to_utf8(c.caption) + "\n";
  ini += "width = " + std::to_string(c.width) + "\nheight = " + std::to_string(c.height) + "\n";
  ini += "show_window = " + std::to_string(c.show_window) + "\n";
  ini += "thread_mode = " + std::to_string(c.thread_mode) + "\n";
  ini += "debug_mode = " + std::to_string(c.debug_mode) + "\n";
  ini += "sound_option = " + std::to_string(c.sound_option) + "\n";
  ini += "window_option_a = " + std::to_string(c.window_option_a) + "\n";
  ini += "window_option_b = " + std::to_string(c.window_option_b) + "\n";
  ini += "loose_files_first_development = " + std::to_string(c.loose_files_first_development) +
         "\nloose_files_first_packaged = " + std::to_string(c.loose_files_first_packaged) + "\n";
  // The codes are joined in their stored order, as in "3, 1, 2", since the order is the priority.
  // The same string is cleared and used again for the sounds.
  std::string list;
  for (uint8_t v : c.image_extension_priority)
    list += (list.empty() ? "" : ", ") + std::to_string(v);
  ini += "image_extensions = " + list + "\n";
  list.clear();
  for (uint8_t v : c.sound_extension_priority)
    list += (list.empty() ? "" : ", ") + std::to_string(v);
  ini += "sound_extensions = " + list + "\n";
  return true;
}

}  // namespace kestro::sdk
