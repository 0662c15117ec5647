#pragma once
#include <string_view>

#include "platform/platform.h"

namespace kestro {

// A plain message box with Shift-JIS caption and text, shown without an owner window. Texts are
// limited to the engine's 1024-byte message buffer.
platform::BoxAnswer show_message_box(platform::Platform& platform, std::string_view caption,
                                     std::string_view text,
                                     platform::BoxButtons buttons = platform::BoxButtons::ok);

}  // namespace kestro
