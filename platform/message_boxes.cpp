/*
 * Puts captions, texts and button labels into the person's language before handing them to the
 * backend's show_box or show_dialog, so a backend receives wording ready to display.
 */
#include <string>
#include <vector>

#include "base/english_texts.h"
#include "platform/platform.h"

namespace kestro::platform {

namespace {
std::string localized(std::string_view utf8, MessageLanguage language) {
  return language == MessageLanguage::english ? in_english(utf8) : std::string(utf8);
}
}  // namespace

BoxAnswer Platform::message_box(std::string_view caption, std::string_view text, BoxButtons buttons,
                                BoxIcon icon) {
  return show_box(localized(caption, language_), localized(text, language_), buttons, icon);
}

int Platform::dialog(std::string_view caption, std::string_view text,
                     std::span<const DialogButton> buttons, BoxIcon icon) {
  // The caller's buttons are const, so labels are replaced in a copy; ids, default flags and order
  // stay as the caller gave them.
  std::vector<DialogButton> shown(buttons.begin(), buttons.end());
  for (auto& b : shown) b.label = localized(b.label, language_);
  return show_dialog(localized(caption, language_), localized(text, language_), shown, icon);
}

}  // namespace kestro::platform
