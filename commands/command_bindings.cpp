// Every implemented command, bound over the default handler of its slot.
#include "commands/command_context.h"

namespace kestro {

// A binder such as `bind_control_flow_commands` assigns `table.handlers` by command id, so an id
// that no binder assigns keeps its default handler. If two families assigned the same id, the
// later call here would win.
void bind_command_handlers(CommandTable& table) {
  bind_run_commands(table);
  bind_variable_commands(table);
  bind_control_flow_commands(table);
  bind_task_commands(table);
  bind_layer_commands(table);
  bind_input_commands(table);
  bind_message_commands(table);
  bind_text_commands(table);
  bind_layer_op_commands(table);
  bind_math_commands(table);
  bind_system_commands(table);
  bind_text_array_commands(table);
  bind_sound_commands(table);
  bind_save_commands(table);
  bind_frame_sequence_commands(table);
  bind_host_commands(table);
  bind_system_operation_commands(table);
  bind_movie_commands(table);
  bind_media_movie_commands(table);
  bind_window_commands(table);
  bind_menu_commands(table);
}

}  // namespace kestro
