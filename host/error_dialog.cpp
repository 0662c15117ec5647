#include "host/error_dialog.h"

#include <vector>

#include "base/sjis.h"

namespace kestro::host {

std::string dialog_text_sjis(std::string_view message) {
  constexpr size_t kBuffer = 2048;
  std::string out;
  for (size_t i = 0; i < message.size();) {
    const bool two = is_sjis_lead(uint8_t(message[i])) && i + 1 < message.size();
    const size_t n = message[i] == '\n' ? 2 : two ? 2 : 1;
    if (out.size() + n > kBuffer - 1) break;
    if (message[i] == '\n')
      out += "\r\n";
    else
      out.append(message.substr(i, n));
    i += n == 2 && message[i] == '\n' ? 1 : n;
  }
  return out;
}

void show_error_dialog(platform::Platform& platform, const ErrorDialogRequest& request,
                       const std::function<void()>& edit) {
  std::vector<platform::DialogButton> buttons;
  const bool can_edit = request.debug_mode && request.has_file;
  if (can_edit)
    buttons.push_back({kEditButton, kEditLabel, platform::BoxAnswer::edit, true, false});
  // Without the edit button the exit button is the default.
  buttons.push_back({kExitButton, kExitLabel, platform::BoxAnswer::ok, !can_edit, true});
  // The window system shows "\r\n" as two breaks; the field's text goes out with plain "\n".
  std::string text;
  for (char c : request.text_utf8)
    if (c != '\r') text += c;
  while (platform.dialog(request.title_utf8, text, buttons, platform::BoxIcon::error) ==
         kEditButton) {
    if (edit) edit();
  }
}

}  // namespace kestro::host
