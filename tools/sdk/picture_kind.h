#pragma once
#include <cstdint>
#include <string>

namespace kestro::sdk {

// The engine's picture kind code for a file, by its extension (PNG, BMP, JPEG, GIF, WebP, .kcg),
// or kKindOther.
uint8_t picture_kind(const std::string& path);

}  // namespace kestro::sdk
