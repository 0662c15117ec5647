/*
 * Lets one handler table serve command families that each want a different context type. The
 * dispatcher passes a plain `CommandContext`; `bound` casts it to the engine's context, picks the
 * family's member and calls the family's handler with it. A handler therefore depends on its own
 * small struct, while the table sees a single function signature.
 */
#pragma once
#include "commands/control_flow_commands.h"
#include "commands/frame_sequence_commands.h"
#include "commands/host_commands.h"
#include "commands/input_commands.h"
#include "commands/layer_commands.h"
#include "commands/layer_op_commands.h"
#include "commands/math_commands.h"
#include "commands/media_movie_commands.h"
#include "commands/menu_commands.h"
#include "commands/message_commands.h"
#include "commands/movie_commands.h"
#include "commands/run_commands.h"
#include "commands/save_commands.h"
#include "commands/sound_commands.h"
#include "commands/system_commands.h"
#include "commands/system_operation_commands.h"
#include "commands/task_commands.h"
#include "commands/text_array_commands.h"
#include "commands/text_commands.h"
#include "commands/variable_commands.h"
#include "commands/window_commands.h"
#include "vm/command_table.h"

namespace kestro {

// The engine's handler context: one narrow context per command family, each holding only the
// subsystems that family drives. The shell builds it once; the dispatcher hands it to every
// handler.
struct EngineCommandContext : CommandContext {
  // The family contexts arrive by value and are copied into the members. `ControlFlowContext`, for
  // one, consists of references, so its copy still names the same subsystems, and those must
  // outlive this object.
  EngineCommandContext(RunCommandContext run, VariableCommandContext variables,
                       ControlFlowContext control_flow, TaskCommandContext tasks,
                       LayerCommandContext layers, InputCommandContext input,
                       MessageCommandContext message, TextCommandContext text,
                       LayerOpContext layer_op, MathCommandContext math,
                       SystemCommandContext system, TextArrayContext text_array,
                       SoundCommandContext sound, SaveCommandContext saves,
                       FrameSequenceContext sequences, HostCommandContext host,
                       SystemOperationContext system_operation, MovieCommandContext movies,
                       MediaMovieContext media_movie, WindowCommandContext windows,
                       MenuCommandContext menus)
      : run(run),
        variables(variables),
        control_flow(control_flow),
        tasks(tasks),
        layers(layers),
        input(input),
        message(message),
        text(text),
        layer_op(layer_op),
        math(math),
        system(system),
        text_array(text_array),
        sound(sound),
        saves(saves),
        sequences(sequences),
        host(host),
        system_operation(system_operation),
        movies(movies),
        media_movie(media_movie),
        windows(windows),
        menus(menus) {}

  // A further family needs a member here, a constructor parameter with its initialiser, and a
  // binder called from `bind_command_handlers`. Members are initialised in this declaration order,
  // so the initialiser list should follow it.
  RunCommandContext run;
  VariableCommandContext variables;
  ControlFlowContext control_flow;
  TaskCommandContext tasks;
  LayerCommandContext layers;
  InputCommandContext input;
  MessageCommandContext message;
  TextCommandContext text;
  LayerOpContext layer_op;
  MathCommandContext math;
  SystemCommandContext system;
  TextArrayContext text_array;
  SoundCommandContext sound;
  SaveCommandContext saves;
  FrameSequenceContext sequences;
  HostCommandContext host;
  SystemOperationContext system_operation;
  MovieCommandContext movies;
  MediaMovieContext media_movie;
  WindowCommandContext windows;
  MenuCommandContext menus;
};

// A family's handler as a command handler: it is given its family's part of the engine context.
template <auto Family, auto Handler>
int bound(CommandContext& context) {
  // The cast is unchecked: the object passed must really be an `EngineCommandContext`. Both
  // template arguments are compile-time constants, so each pair yields an ordinary function whose
  // address fits a table slot. For example, `bound<&EngineCommandContext::control_flow,
  // jump_handler>` calls `jump_handler` with `context.control_flow`.
  return Handler(static_cast<EngineCommandContext&>(context).*Family);
}

// Binds every implemented command over the defaults (the script data's binder hook).
void bind_command_handlers(CommandTable& table);

}  // namespace kestro
