// End (13), command options (14), frame rate (28), and the commands whose arguments are only
// read.
#include "commands/run_commands.h"

#include "base/run_state.h"
#include "commands/command_context.h"
#include "platform/platform.h"
#include "presentation/frame_pacer.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"

namespace kestro {

namespace {

int end_handler(RunCommandContext& c) {
  if (c.dispatch.read_arguments(command::end) != 0) return -1;
  if (const int64_t* restart = c.dispatch.number(parameter::end::restart))
    c.state.restart = uint8_t(*restart);
  c.state.stop.store(1);  // ends the turn
  return 0;
}

int frame_rate_handler(RunCommandContext& c) {
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::frame_rate) != 0) return -1;
  if (const int64_t* fps = d.number(parameter::frame_rate::fps)) {
    // The pacing divides by the rate: a value below 1 keeps the previous rate.
    const uint32_t rate = *fps >= 1 && *fps <= 1000000 ? uint32_t(*fps) : 0;
    c.pacer.set_rate(rate, c.platform.now_ms());
  }
  if (const int64_t* skipping = d.number(parameter::frame_rate::skipping))
    c.pacer.skip_allowed = *skipping != 0;
  return 0;
}

// Parameter k + 2 sets the option byte of command k. Parameter indexes stop at 99, so the
// guard only matters for a damaged table, but the byte array has no slot beyond id 120.
int command_options_handler(RunCommandContext& c) {
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::command_options) != 0) return -1;
  for (int k = 1; k < kCommandSlots; ++k)
    if (const int64_t* v = d.number(parameter::command_options::option1 + k - 1))
      d.command_options[size_t(k)] = uint8_t(*v);
  return 0;
}

template <int Id>
int read_only_handler(RunCommandContext& c) {
  return c.dispatch.read_arguments(Id) != 0 ? -1 : 0;
}

constexpr auto kRun = &EngineCommandContext::run;

}  // namespace

void bind_run_commands(CommandTable& table) {
  auto& h = table.handlers;
  h[command::end] = &bound<kRun, end_handler>;
  h[command::command_options] = &bound<kRun, command_options_handler>;
  h[command::frame_rate] = &bound<kRun, frame_rate_handler>;
  h[command::checked15] = &bound<kRun, read_only_handler<command::checked15>>;
  h[command::checked88] = &bound<kRun, read_only_handler<command::checked88>>;
  h[command::checked99] = &bound<kRun, read_only_handler<command::checked99>>;
  h[command::nop51] = &no_operation_handler;  // its arguments are not even read
}

}  // namespace kestro
