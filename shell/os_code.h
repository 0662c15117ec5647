#pragma once
#include <cstdint>

namespace kestro {

// The operating-system code that Windows build numbers map to; other parts of the engine test
// for codes above 64 and above 79. This runtime reports itself as a modern system.
uint8_t os_code_for_build(int build);
inline constexpr int kModernSystemBuild = 22631;

}  // namespace kestro
