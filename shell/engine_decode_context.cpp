#include "shell/engine_decode_context.h"

#include "shell/engine.h"

namespace kestro {

DecodeContext engine_decode_context(Engine& engine) {
  DecodeContext context;
  context.errors = &engine.errors;
  context.message_box = [&engine](std::string_view text) { engine.message_box("", text); };
  context.notice = [&engine](std::string_view text) { engine.trace(text); };
  if (!engine.picture_part_workers)
    engine.picture_part_workers = std::make_unique<ThreadPartWorkers>(2);
  context.workers = engine.picture_part_workers.get();
  return context;
}

}  // namespace kestro
