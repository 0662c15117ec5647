#pragma once
#include "codecs/image_decoder.h"

namespace kestro {

class Engine;

// A decode context wired to an engine: its error reporter, its plain message boxes (empty
// caption) and its trace hook as the silent notice. `workers` stays for the caller to set when
// the pixel-work threads run.
DecodeContext engine_decode_context(Engine& engine);

}  // namespace kestro
