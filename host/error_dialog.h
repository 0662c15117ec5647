#pragma once
#include <functional>
#include <string>

#include "platform/platform.h"

namespace kestro::host {

inline constexpr int kEditButton = 1033;
inline constexpr int kExitButton = 1034;
inline constexpr char kEditLabel[] = "編集(&E)";
inline constexpr char kExitLabel[] = "終了(&X)";

struct ErrorDialogRequest {
  std::string text_utf8;
  std::string title_utf8;
  bool debug_mode = false;  // the edit button exists only in debug mode
  bool has_file = false;    // the report names a script file (no file: no editor jump)
};

// The message as the dialog's text field holds it: every "\n" becomes "\r\n" in the field's
// 2048-byte buffer, so a longer text is cut (never inside a two-byte character).
std::string dialog_text_sjis(std::string_view message_sjis);

// Shows the error dialog modally until the exit button ends it; the edit button (debug mode with
// a file) runs `edit` and leaves the dialog open. The dialog has no other way to close.
void show_error_dialog(platform::Platform& platform, const ErrorDialogRequest& request,
                       const std::function<void()>& edit);

}  // namespace kestro::host
