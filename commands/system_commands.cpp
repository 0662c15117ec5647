// Engine options and the script timers' switches (93), script information (94).
#include "commands/system_commands.h"

#include "commands/command_context.h"
#include "platform/platform.h"
#include "presentation/windows.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/script_data.h"
#include "vm/script_timers.h"

namespace kestro {

namespace {

// The block-screen-saver byte (P0) and the main window's new picture size (P2, P3) belong to the
// window commands, which are not built yet; their owner adds them here.
int engine_options_handler(SystemCommandContext& c) {
  namespace p = parameter::engine_options;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::engine_options) != 0) return -1;
  // The background setting is only taken from a script that runs with the main window active.
  if (const int64_t* v = d.number(p::run_in_background); v && c.windows.records[0].active)
    d.run_in_background = *v != 0;
  static_assert(p::timer4 == p::timer1 + 3);
  for (int k = 1; k <= ScriptTimers::kCount; ++k)
    if (const int64_t* v = d.number(p::timer1 + k - 1))
      c.timers.set_running(k, *v != 0, c.platform.now_ms(), d.paused_time_ms());
  return 0;
}

int script_info_handler(SystemCommandContext& c) {
  namespace p = parameter::script_info;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::script_info) != 0) return -1;
  const int out = d.argument_given(p::out);
  if (!out) return 0;
  const VariableReference& ref = d.argument(out).reference;
  VariableStore& store = c.script.variables;
  auto store_number = [&](int64_t v) {
    return store.store_number(ref.target_id, ref.target_element, v) == 0 ? 0 : -1;
  };
  const int64_t n = d.number_or(p::file, 0);
  const size_t count = c.script.script_names.size();
  const bool listed = n >= 1 && uint64_t(n) <= count;
  if (d.argument_given(p::count)) return store_number(int64_t(count));
  if (d.argument_given(p::value))
    return store_number(listed && size_t(n) <= c.script.script_values.size()
                            ? c.script.script_values[size_t(n - 1)]
                            : 0);
  if (d.argument_given(p::name)) {
    const std::string_view name =
        listed ? std::string_view(c.script.script_names[size_t(n - 1)]) : std::string_view();
    return store.store_text(ref.target_id, ref.target_element, name) == 0 ? 0 : -1;
  }
  // E-mote is not built: it is never active (its owner binds P3).
  return store_number(0);
}

constexpr auto kSystem = &EngineCommandContext::system;

}  // namespace

void bind_system_commands(CommandTable& table) {
  table.handlers[command::engine_options] = &bound<kSystem, engine_options_handler>;
  table.handlers[command::script_info] = &bound<kSystem, script_info_handler>;
}

}  // namespace kestro
