#include "shell/engine_decode_context.h"

#include "base/sjis.h"
#include "shell/engine.h"

namespace kestro {

DecodeContext engine_decode_context(Engine& engine) {
  DecodeContext context;
  context.errors = &engine.errors;
  context.message_box = [&engine](std::string_view text) { engine.message_box("", text); };
  // Notices are Shift-JIS, like every text of the decoders; the trace is read as UTF-8.
  context.notice = [&engine](std::string_view text) { engine.trace(sjis_to_utf8(text)); };
  context.missing_picture = [&engine](std::string_view name) {
    engine.warn("画像ファイルが見つかりません: " + sjis_to_utf8(name));
  };
  if (!engine.picture_part_workers)
    engine.picture_part_workers = std::make_unique<ThreadPartWorkers>(2);
  context.workers = engine.picture_part_workers.get();
  return context;
}

}  // namespace kestro
