#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_language.h"

namespace kestro {

class Dispatcher;
class ErrorReporter;

inline constexpr int kCommandSlots = 121;
inline constexpr int kFileErrorTexts = 37;

enum class ParameterKind : uint8_t { numeric = 0, text = 1, raw = 2 };

struct ParameterDefinition {
  std::string name;  // Shift-JIS
  ParameterKind kind = ParameterKind::numeric;
  uint8_t range_class = 0;  // 0..28
};

struct CommandDefinition {
  std::string name;
  std::vector<ParameterDefinition> parameters;  // by parameter index
};

// What the dispatcher hands every handler. A program derives its own context from it, holding
// the subsystems its command families drive; the dispatcher knows only this part.
struct CommandContext {
  Dispatcher* dispatcher = nullptr;
};

// A command handler reads the current task and the argument workspace and returns 0 to continue
// or non-zero to end the task's turn.
using CommandHandler = int (*)(CommandContext&);

// Reports 900050 (stop) and ends the turn: every slot starts with it.
int default_command_handler(CommandContext& context);
// Reports 900050 (stop) for command `id`: its number, its name from the shared command names and,
// for a command of the engine that this runtime does not carry out yet, a note that says so in
// `language` (an unused id has no such note: no engine has a command there).
void report_no_handler(ErrorReporter& errors, int id, MessageLanguage language);
int no_operation_handler(CommandContext& context);

// ktc.kbn: the definitions, the bound handlers, the file-error texts and the key-slot table.
struct CommandTable {
  std::vector<CommandDefinition> definitions;  // by command id
  std::array<CommandHandler, kCommandSlots> handlers{};
  std::array<std::string, kFileErrorTexts> file_error_texts;
  std::array<uint8_t, 256> key_slots{};

  // Every slot gets the default handler, the no-operation ids the no-operation handler; the
  // dispatcher installs the implemented commands over these.
  void bind_command_handlers();
  const CommandDefinition* definition(int id) const {
    return id >= 0 && size_t(id) < definitions.size() ? &definitions[size_t(id)] : nullptr;
  }
  // The command's name for error reports (empty when the table has no such command).
  std::string_view name(int id) const {
    const CommandDefinition* d = definition(id);
    return d ? std::string_view(d->name) : std::string_view();
  }
};

// Parses a ktc.kbn image into `table`; false when it is damaged (truncated, more than 121
// commands, a range class above 28 or a kind above 2).
bool parse_command_table(std::span<const uint8_t> image, CommandTable& table);

}  // namespace kestro
