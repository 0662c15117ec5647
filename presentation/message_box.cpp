/*
 * Limits the text to 1023 bytes, counted in Shift-JIS before the conversion to UTF-8, then shows
 * it through the platform without an icon.
 */
#include "presentation/message_box.h"

#include <string>

#include "base/sjis.h"

namespace kestro {

platform::BoxAnswer show_message_box(platform::Platform& platform, std::string_view caption,
                                     std::string_view text, platform::BoxButtons buttons) {
  const std::string t(text.substr(0, 1023));
  return platform.message_box(sjis_to_utf8(caption), sjis_to_utf8(t), buttons,
                              platform::BoxIcon::none);
}

}  // namespace kestro
