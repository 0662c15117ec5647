#include "vm/command_table.h"

#include "base/bytes.h"
#include "base/errors.h"
#include "vm/dispatch.h"

namespace kestro {

int default_command_handler(CommandContext& context) {
  context.dispatcher->errors().report_error_at(kErrorNoHandler, true);
  return -1;
}

int no_operation_handler(CommandContext&) {
  return 0;
}

void CommandTable::bind_command_handlers() {
  handlers.fill(&default_command_handler);
  for (int id : {0, 9, 77, 80, 82, 83, 84, 51}) handlers[size_t(id)] = &no_operation_handler;
}

bool parse_command_table(std::span<const uint8_t> image, CommandTable& table) {
  ByteReader r(image, 8);
  const int32_t count = r.i32();
  r.skip(4);
  if (r.failed() || count < 0 || count > kCommandSlots) return false;
  std::vector<CommandDefinition> defs(static_cast<size_t>(count));
  for (auto& d : defs) {
    d.name = std::string(r.cstr());
    const uint8_t params = r.u8();
    d.parameters.resize(params);
    for (auto& p : d.parameters) {
      p.name = std::string(r.cstr());
      const uint8_t kind = r.u8();
      p.range_class = r.u8();
      if (kind > 2 || p.range_class > 28) return false;
      p.kind = ParameterKind(kind);
    }
    if (r.failed()) return false;
  }
  for (auto& t : table.file_error_texts) t = std::string(r.cstr());
  auto slots = r.bytes(256);
  if (r.failed()) return false;
  std::copy(slots.begin(), slots.end(), table.key_slots.begin());
  table.definitions = std::move(defs);
  return true;
}

}  // namespace kestro
