/*
 * Assembles script sources into a compiled program, has the SDK writers turn it into the table and
 * script formats, and feeds those to the script loaders in dependency order. A test then drives
 * the machine in one of two ways: step() dispatches a single command at the SYSTEM task's
 * position, while frame() runs scheduler passes over the whole task tree. Errors travel through
 * the reporter's sink into a list that take_error() reads and empties. The parts share one
 * RunState, whose stop flag ends frame() early until it is cleared. Many members hold references
 * to earlier ones, so their declaration order is also the order they must be built in.
 */
#pragma once
// The script machine and the command handlers without an engine: script data loaded from memory
// (no game folder, no start-up), the dispatcher, the scheduler and the subsystems the handlers
// drive, on a headless platform. Tests of dispatch, handlers and tasks build this.
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/sound_system.h"
#include "base/errors.h"
#include "base/run_state.h"
#include "commands/command_context.h"
#include "commands/system_values.h"
#include "graphics/image_loader.h"
#include "graphics/layer_tree.h"
#include "graphics/text_renderer.h"
#include "host/debug_log.h"
#include "host/host_state.h"
#include "movies/media_movie.h"
#include "movies/media_player_state.h"
#include "movies/movie_player.h"
#include "persistence/save_data.h"
#include "persistence/settings_files.h"
#include "platform/platform.h"
#include "presentation/control_canvas.h"
#include "presentation/frame_pacer.h"
#include "presentation/input.h"
#include "presentation/menus.h"
#include "presentation/text_entry_box.h"
#include "presentation/window_actions.h"
#include "presentation/windows.h"
#include "resources/file_layer.h"
#include "tests/support/script_fixture.h"
#include "tools/sdk/command_definitions.h"
#include "tools/sdk/script_writer.h"
#include "vm/dispatch.h"
#include "vm/evaluator.h"
#include "vm/message_buffer.h"
#include "vm/script_data.h"
#include "vm/script_timers.h"
#include "vm/tasks.h"

namespace kestro::test {

// One call of the error log sink, kept in order of arrival until take_error() empties the list.
struct MachineReport {
  int number;
  std::string text;
  ErrorLocation location;
};

// The sink and the game_window callback both capture this, so a machine has to stay at the address
// where it was built.
class CommandMachine {
 public:
  // Assembles `sources` (script files `scripts` in number order) and loads them; the task
  // "SYSTEM" stands at SYSTEM_START. The game window is 640 x 480 and active.
  explicit CommandMachine(const std::map<std::string, std::string>& sources,
                          const std::vector<std::string>& scripts = {"main.kts"}) {
    // Set before anything is assembled or loaded, so a report raised during loading is collected
    // too.
    errors.set_log_sink([this](int n, const std::string& text, const ErrorLocation& l) {
      reports.push_back({n, text, l});
    });
    windows.records[0].width = 640;
    windows.records[0].height = 480;
    windows.records[0].active = 1;
    script.set_handler_binder(&bind_command_handlers);
    dispatch.install(commands);
    // Reads the window record at call time, so a test that changes the size or the active flag
    // later needs no second hook-up.
    dispatch.game_window = [this] {
      const WindowRecord& w = windows.records[0];
      return GameWindowState{w.active != 0, w.width, w.height};
    };
    script.set_expression_services(&evaluator);
    evaluator.set_system_values(&system_values);
    tasks.set_message_buffer(&message);
    program = assemble(sources, scripts);
    // The names keep the order of program.files, so index i in the script list and in the install
    // loop below mean the same file.
    std::vector<std::string> names;
    for (const auto& f : program.files) names.push_back(f.name);
    // The chain stops at the first loader that does not return 0, so nothing is loaded on top of a
    // failed step. The order matters: the variables are created only once their declarations are
    // in.
    if (script.load_command_table(sdk::write_command_table(sdk::command_table_for_ktc())) != 0 ||
        script.load_script_header(sdk::write_script_header(program.highest_variable_id, 0)) != 0 ||
        script.load_script_list(sdk::write_script_list(names, {})) != 0 ||
        script.load_variable_declarations(sdk::write_declarations(program.declarations)) != 0 ||
        script.create_variables(-1) != 0 ||
        script.load_labels(sdk::write_labels(program.labels)) != 0)
      throw std::runtime_error("loading the program");
    // Success is 1 here, unlike the loaders above, where it is 0.
    for (size_t i = 0; i < program.files.size(); ++i)
      if (script.install_script_file(int32_t(i), sdk::write_script_file(program.files[i], {})) != 1)
        throw std::runtime_error("script file " + std::to_string(i));
    // The tree comes first, because the system task is started in it and system_task() later finds
    // it there by name.
    tasks.create_tree();
    if (tasks.start_system_task() != 0) throw std::runtime_error("SYSTEM_START");
    timers.start(platform->now_ms(), dispatch.paused_time_ms());
  }

  // The task "SYSTEM": its position is what step() runs.
  TaskRecord& system_task() { return *tasks.find("SYSTEM", 0)->record; }
  // A reference into the task's own record, so a test can read or set the position that the next
  // step() runs. The task SYSTEM must still exist.
  CurrentTask& task() { return system_task().position; }
  // Goes past the scheduler: the frame and pass counters and the clock are left as they are, and
  // ended tasks are not released.
  int step() { return dispatch.dispatch_one(task()); }
  // The number of the last report since the previous call, 0 for none; clears the stop flag.
  int take_error() {
    // Only the newest number is returned and older reports are dropped with it. After reports 12
    // and 30 this gives 30, and a second call gives 0.
    const int n = reports.empty() ? 0 : reports.back().number;
    reports.clear();
    // The reporter was built on this flag and frame() returns 1 at once while it is set, so
    // clearing it lets a test go on after an expected error.
    state.stop = 0;
    return n;
  }
  int64_t integer(int32_t id, int64_t element = 0) {
    // Looks up by id without a check: the variable must exist and element must lie inside its
    // integers. The overload by name throws instead.
    return script.variables.slot(id)->integers[size_t(element)];
  }
  // Variables by their source names.
  int64_t integer(const std::string& name) { return slot(name).integers.at(0); }
  // at(0) throws for a variable that holds no texts, such as an integer one.
  std::string text(const std::string& name) { return slot(name).texts.at(0); }

  // One frame of the scheduler as the engine runs it: passes over the task tree until none asks
  // for another, then the frame's time on the virtual clock. 1 once the run was stopped.
  int frame(uint32_t frame_ms = 16) {
    // Counted before the stop check, so even a frame that does nothing because the run was stopped
    // adds one.
    ++state.frame_counter;
    if (state.stop.load()) return 1;
    do {
      // Cleared ahead of the pass, so only a request made during this pass brings on another one.
      state.rerun_request = 0;
      ++state.pass_counter;
      // Runs before the tasks on every pass, so a task that ended in one pass is released before
      // the next pass walks the tree.
      tasks.release_ended();
      tasks.run_tasks(tasks.root());
      if (state.stop.load()) return 1;
    } while (state.rerun_request);
    // Reached only when the run was not stopped, so a stopped frame takes no time on the clock.
    platform->sleep_ms(frame_ms);
    return 0;
  }

  // First of all members, since the dispatcher, the scheduler, the sound system and the command
  // contexts bind *platform in their initialisers.
  std::unique_ptr<platform::Platform> platform = [] {
    platform::HeadlessOptions h;
    h.quiet_boxes = true;
    return platform::make_headless_platform(h);
  }();
  // Stands before the reporter, the evaluator, the dispatcher and the image loader, which are all
  // given its stop flag.
  RunState state;
  DesktopFacts desktop{1920, 1080};
  ErrorReporter errors{state.stop};
  FileLayer files{errors};
  ScriptData script{errors, files};
  Evaluator evaluator{errors, script.variables, state.stop};
  Dispatcher dispatch{script, evaluator, errors, *platform, state.stop};
  TaskScheduler tasks{script, dispatch, state, *platform, desktop};
  MessageBuffer message;
  FramePacer pacer;
  Windows windows;
  Input input;
  graphics::LayerTree layers{errors};
  graphics::FontList fonts = graphics::FontList::installed();
  graphics::TextRenderer renderer{fonts, errors};
  ImageLoader images{files, state.stop};
  ScriptTimers timers;
  // Default-seeded, so each new machine draws the same sequence and a test of random commands can
  // be repeated.
  std::mt19937 random;
  CommandLineCopy command_line;
  SystemFacts facts;
  SaveData saves;
  // Its context names the scheduler, input, windows, layers, timers and facts, so it has to stay
  // below all of them.
  SystemValues system_values{SystemValueContext{dispatch, errors, script, tasks, state, *platform,
                                                input, windows, message, layers, timers, desktop,
                                                command_line, facts}};
  audio::SoundSystem sound{*platform, files, errors};  // started by the tests that play sound
  // Takes the mixer out of sound, which therefore has to be declared first.
  movies::MoviePlayer movie{layers, sound.mixer()};
  host::DebugLog debug_log;
  host::HostState host;
  EngineSettings settings;
  movies::MediaPlayerState media_state;
  movies::MediaMovie media_movie{media_state, *platform, windows};
  Menus menus{errors};
  // A second renderer on the same font list, so that drawing controls does not go through the one
  // the text commands use.
  graphics::TextRenderer control_text{fonts, errors};
  ControlCanvas controls{control_text};
  TextEntryBox entry_box;
  WindowActions window_actions;  // no full screen here: the engine's tests drive it
  // Gathers the members above for the handlers. A new context may only name members declared
  // before this line, and the constructor installs the whole set in the dispatcher before any
  // script is loaded.
  EngineCommandContext commands{
      RunCommandContext{dispatch, state, pacer, *platform},
      VariableCommandContext{dispatch, evaluator, script},
      ControlFlowContext{dispatch, evaluator, errors, script, tasks},
      TaskCommandContext{dispatch, errors, script, tasks, state, *platform},
      LayerCommandContext{dispatch, errors, script, layers, images, windows, state, *platform},
      InputCommandContext{dispatch, errors, input, windows, layers, *platform},
      MessageCommandContext{dispatch, errors, evaluator, message, tasks},
      TextCommandContext{dispatch, errors, script, renderer, message},
      LayerOpContext{dispatch, errors, evaluator, script, layers, renderer},
      MathCommandContext{dispatch, evaluator, script, random},
      SystemCommandContext{dispatch, script, timers, windows, *platform},
      TextArrayContext{dispatch, evaluator, errors, script, files, message, *platform},
      SoundCommandContext{dispatch, errors, script, sound, files},
      SaveCommandContext{dispatch, errors, script, layers, saves, *platform},
      FrameSequenceContext{dispatch, errors, script, layers, files},
      HostCommandContext{dispatch, errors, script, files, layers, host, debug_log, settings, state,
                         *platform, controls},
      SystemOperationContext{dispatch, errors, evaluator, script, files, input, host, debug_log,
                             state, *platform, controls, entry_box},
      MovieCommandContext{dispatch, errors, script, layers, files, movie, media_state, windows,
                          *platform},
      MediaMovieContext{dispatch, errors, script, media_state, media_movie, files, host, windows},
      WindowCommandContext{dispatch, errors, script, layers, windows, menus, system_values, state,
                           *platform, window_actions},
      MenuCommandContext{dispatch, errors, script, menus, system_values, layers, *platform}};
  // Kept after loading because its declarations are what maps source names to variable ids in
  // slot().
  sdk::CompiledProgram program;
  std::vector<MachineReport> reports;

  // A variable by its source name.
  const VariableSlot& slot(const std::string& name) {
    // A declaration with the right name but no slot is passed over and the search goes on. The
    // exception is thrown only when no declaration of that name has a slot.
    for (const auto& d : program.declarations)
      if (d.name == name)
        if (const VariableSlot* s = script.variables.slot(d.id)) return *s;
    throw std::runtime_error("no variable " + name);
  }
};

}  // namespace kestro::test
