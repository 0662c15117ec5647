/*
 * Fills the command table from its binary image and supplies the handlers a slot has before a real
 * one is bound. Handlers and definitions are both indexed by command id but filled separately:
 * parsing leaves the handlers alone, and binding leaves the definitions alone. A command that
 * still has the default handler ends in an error report.
 */
#include "vm/command_table.h"

#include "base/bytes.h"
#include "base/errors.h"
#include "base/sjis.h"
#include "vm/command_ids.h"
#include "vm/dispatch.h"
#include "vm/script_data.h"

namespace kestro {

namespace {

constexpr std::string_view kNotYet[] = {
    ": このランタイムはまだこのコマンドを実行しません",
    ": this runtime does not carry it out yet",
};
static_assert(int(MessageLanguage::japanese) == 0 && int(MessageLanguage::english) == 1);

std::string_view shared_command_name(int id) {
  for (const command::NamedCommand& c : command::kNamedCommands)
    if (c.id == id) return c.name;
  return {};
}

}  // namespace

void report_no_handler(ErrorReporter& errors, int id, MessageLanguage language) {
  const std::string_view name = shared_command_name(id);
  const bool unused = name.empty() || name.substr(0, 6) == "unused";
  // Report arguments are Shift-JIS, as the catalogue's texts are.
  const std::string note = unused ? std::string() : utf8_to_sjis(kNotYet[int(language)]);
  errors.report_error_at(kErrorNoHandler, true, {id, name, note});
}

int default_command_handler(CommandContext& context) {
  Dispatcher& d = *context.dispatcher;
  const ScriptFile* file = d.current_file();
  const int32_t at = d.current_instruction();
  // A handler is not told its command id, so the id is looked up from the instruction being run;
  // -1 stands for no current file or an index outside its table.
  const int id = file && at >= 0 && size_t(at) < file->command_ids.size()
                     ? int(file->command_ids[size_t(at)])
                     : -1;
  report_no_handler(d.errors(), id, d.message_language);
  return -1;
}

int no_operation_handler(CommandContext&) {
  return 0;
}

void CommandTable::bind_command_handlers() {
  // The fill must come before the no-operation slots are set; calling this again also drops
  // handlers installed since.
  handlers.fill(&default_command_handler);
  for (int id : {0, 9, 77, 80, 82, 83, 84, 51}) handlers[size_t(id)] = &no_operation_handler;
}

bool parse_command_table(std::span<const uint8_t> image, CommandTable& table) {
  ByteReader r(image, 8);
  const int32_t count = r.i32();
  r.skip(4);
  // Checked before the allocation, so a damaged count cannot ask for a negative or huge size.
  if (r.failed() || count < 0 || count > kCommandSlots) return false;
  // Built aside and moved into the table at the end, so a failed parse leaves the earlier
  // definitions in place.
  std::vector<CommandDefinition> defs(static_cast<size_t>(count));
  for (auto& d : defs) {
    d.name = std::string(r.cstr());
    const uint8_t params = r.u8();
    d.parameters.resize(params);
    for (auto& p : d.parameters) {
      p.name = std::string(r.cstr());
      const uint8_t kind = r.u8();
      p.range_class = r.u8();
      // The kind is checked before the cast, so only declared enumerators are stored.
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
