#pragma once
#include <SDL.h>

namespace kestro::platform {

// The Windows virtual-key code of an SDL scancode (0 when the key has none). The one table from
// which both the per-frame keyboard sampling and the key-down events take their codes.
int vk_from_scancode(SDL_Scancode scancode);

}  // namespace kestro::platform
