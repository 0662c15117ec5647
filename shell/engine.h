#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/sound_system.h"
#include "base/errors.h"
#include "base/run_state.h"
#include "codecs/part_workers.h"
#include "commands/command_context.h"
#include "commands/system_values.h"
#include "graphics/image_loader.h"
#include "graphics/layer_tree.h"
#include "graphics/pixel_workers.h"
#include "graphics/row_kernels.h"
#include "graphics/text_renderer.h"
#include "host/debug_log.h"
#include "host/development_run.h"
#include "host/host_state.h"
#include "movies/media_movie.h"
#include "movies/media_player_state.h"
#include "movies/movie_player.h"
#include "persistence/save_data.h"
#include "persistence/settings_files.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "platform/tray_icon.h"
#include "presentation/control_canvas.h"
#include "presentation/frame_pacer.h"
#include "presentation/input.h"
#include "presentation/menu_view.h"
#include "presentation/menus.h"
#include "presentation/scalers.h"
#include "presentation/text_entry_box.h"
#include "presentation/window_actions.h"
#include "presentation/windows.h"
#include "resources/file_layer.h"
#include "shell/game_settings.h"
#include "shell/options.h"
#include "shell/packaged.h"
#include "vm/configuration.h"
#include "vm/dispatch.h"
#include "vm/evaluator.h"
#include "vm/message_buffer.h"
#include "vm/script_data.h"
#include "vm/script_timers.h"
#include "vm/tasks.h"

namespace kestro {

// A script has run for the time limit without yielding (seconds); the report names its line.
inline constexpr int kErrorScriptNeverYields = 901110;
// The compiler of a development run found errors in the scripts; the report names the first.
inline constexpr int kErrorScriptsDidNotCompile = 901200;
// The key that compiles the scripts again and restarts the game in a development run.
inline constexpr int kReloadKey = 0x74;  // F5

// The whole run: the run state, the settings, and every subsystem. Nothing of it is global, so
// a test builds exactly the engine it needs and two engines can live in one process.
class Engine {
  // First, so that the subsystems below can be given them.
  EngineOptions options_;
  std::unique_ptr<platform::Platform> platform_;

 public:
  Engine(EngineOptions options, std::unique_ptr<platform::Platform> platform);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The process entry after the command line: single instance, start-up, main loop, shutdown.
  // Returns the exit code.
  int run();

  // The pieces of run(), public for tests.
  bool acquire_instance();  // false: this start must end (exit code in exit_code())
  bool startup();
  int frame();  // one frame; 1 when the run must end
  void main_loop();
  void shutdown();

  // Services for the subsystems.
  platform::Platform& platform() { return *platform_; }
  void trace(std::string_view line);
  // A plain message box (Shift-JIS caption and text), shown without an owner window.
  platform::BoxAnswer message_box(std::string_view caption, std::string_view text,
                                  platform::BoxButtons buttons = platform::BoxButtons::ok);
  void request_stop() { state.stop.store(1); }
  void set_message_language(MessageLanguage language);

  // Development aids (shell/development_aids.cpp). A report shown in the error dialog; the
  // dialog's edit button opens the script line in the author's editor.
  void show_error_dialog(const std::string& text_sjis, const std::string& title_sjis,
                         const ErrorLocation& location);
  void edit_script_line(const ErrorLocation& location);
  // A warning for the author: in debug mode it goes to the debug log and to stderr.
  void warn(std::string_view text_utf8);
  // The folder that holds the script sources, for the editor jump: the project folder of a
  // development run, else the game folder.
  std::string source_dir() const;
  // The report text with the hint that start-up adds when the first script data do not decode
  // (the usual cause is a wrong short title, hence a wrong key).
  std::string with_start_up_hint(int number, std::string text_sjis) const;
  void request_restart() { state.restart = 1; }

  // Takes waiting window messages while the scripts pause; false once the main loop must end.
  bool pump_messages_while_paused();

  // Main window presentation (presentation/): full screen for the window command and shutdown
  // (0 when already in that state, else 1), the picture's place after the client area changed,
  // the monitor that holds the main window.
  int set_full_screen(bool on);
  void fit_picture_to_client();
  bool allocate_working_frame();
  void track_monitor();

  // Development runs (a compiler link was found at start-up): the reload key asks for a
  // reload, which runs between frames on the thread that runs them. A reload compiles the
  // scripts again; on success the game starts again at SYSTEM_START with the new data (tasks,
  // layers, sounds, variables and script data as at start-up) in the same window, on failure
  // the first error is reported and the game goes on as it was.
  bool development_run() const { return development_run_; }
  void request_reload() { reload_requested_.store(true); }
  void reload_game();

  int exit_code() const { return exit_code_; }
  const EngineOptions& options() const { return options_; }

  // --- run state and settings -------------------------------------------------------------
  RunState state;
  FramePacer pacer;
  CommandLineCopy command_line;
  EnginePaths paths;
  DesktopFacts desktop;
  PackagedInfo packaged;
  GameSettings game_settings;
  EngineSettings settings;  // ktcfg.dat
  std::string save_dir;     // with a trailing '/'
  ProjectConfig config;
  std::array<uint8_t, 4> script_key{};
  std::string short_title;  // Shift-JIS
  int frame_width = 0;      // the working frame: window size, or half the desktop when larger
  int frame_height = 0;
  std::vector<uint8_t> frame_buffer;
  std::vector<uint8_t> working_buffer;  // the picture scaled to the client area, when it differs
  BilinearScaler scaler;

  // --- subsystems ---------------------------------------------------------------------------
  ErrorReporter errors;
  FileLayer files;
  Windows windows;
  Input input;
  ScriptData script{errors, files};  // compiled script data, variables and labels
  Evaluator evaluator{errors, script.variables, state.stop};
  // The two threads on which a .kcg picture's parts decode (made with the image loader's
  // context; only the image decode thread posts to them, one picture at a time).
  std::unique_ptr<ThreadPartWorkers> picture_part_workers;
  ImageLoader images{files, state.stop};
  graphics::KernelLevel kernel_level = graphics::KernelLevel::scalar;
  graphics::PixelWorkers pixel_workers;
  graphics::LayerTree layers{errors};
  graphics::FontList fonts = graphics::FontList::installed();
  graphics::TextRenderer text{fonts, errors};  // the text slots and the glyph cache
  Dispatcher dispatch{script, evaluator, errors, *platform_, state.stop};
  TaskScheduler tasks{script, dispatch, state, *platform_, desktop};  // the task tree
  MessageBuffer message;     // the message text of commands 112, 108 and 81
  ScriptTimers timers;       // the four script timers (system values 1 and 111, command 93)
  std::mt19937 random;       // the mathematics command's random integers, seeded at start-up
  SystemFacts system_facts;  // what start-up learned that the scripts read
  SaveData saves;            // data blocks, memory slots and the save folder
  host::DebugLog debug_log;  // debuglog.txt in the game folder
  host::HostState host;      // the host commands' folders, registry stand-in and program starts
  bool loading_script_data = false;  // start-up is decoding the compiled scripts
  SystemValues system_values{SystemValueContext{dispatch, errors, script, tasks, state, *platform_,
                                                input, windows, message, layers, timers, desktop,
                                                command_line, system_facts}};
  audio::SoundSystem sound{*platform_, files, errors};  // the sound tree "S0" and its thread
  movies::MoviePlayer movie{layers, sound.mixer()};     // the Theora movie in a layer
  movies::MediaPlayerState media_state;  // the media-player movie's record (ktcfg.dat: back end)
  movies::MediaMovie media_movie{media_state, *platform_, windows};
  Menus menus{errors};  // the menu tree "M0", the built menus, the popup request, the tray icon
  graphics::TextRenderer menu_text{fonts, errors};  // the menus' own font, apart from the scripts'
  MenuPainter menu_painter{menu_text};
  // The engine's own dialogs and the text-entry box, drawn with their own font.
  graphics::TextRenderer control_text{fonts, errors};
  ControlCanvas controls{control_text};
  TextEntryBox entry_box;
  WindowActions window_actions{[this](bool on) { return set_full_screen(on); },
                               [this](int n) { on_window_created(n); }};
  // What the command handlers are given: each family's part names the subsystems it drives.
  EngineCommandContext commands{
      RunCommandContext{dispatch, state, pacer, *platform_},
      VariableCommandContext{dispatch, evaluator, script},
      ControlFlowContext{dispatch, evaluator, errors, script, tasks},
      TaskCommandContext{dispatch, errors, script, tasks, state, *platform_},
      LayerCommandContext{dispatch, errors, script, layers, images, windows, state, *platform_},
      InputCommandContext{dispatch, errors, input, windows, layers, *platform_},
      MessageCommandContext{dispatch, errors, evaluator, message, tasks},
      TextCommandContext{dispatch, errors, script, text, message},
      LayerOpContext{dispatch, errors, evaluator, script, layers, text},
      MathCommandContext{dispatch, evaluator, script, random},
      SystemCommandContext{dispatch, script, timers, windows, *platform_},
      TextArrayContext{dispatch, evaluator, errors, script, files, message, *platform_},
      SoundCommandContext{dispatch, errors, script, sound, files},
      SaveCommandContext{dispatch, errors, script, layers, saves, *platform_},
      FrameSequenceContext{dispatch, errors, script, layers, files},
      HostCommandContext{dispatch, errors, script, files, layers, host, debug_log, settings, state,
                         *platform_, controls},
      SystemOperationContext{dispatch, errors, evaluator, script, files, input, host, debug_log,
                             state, *platform_, controls, entry_box},
      MovieCommandContext{dispatch, errors, script, layers, files, movie, media_state, windows,
                          *platform_},
      MediaMovieContext{dispatch, errors, script, media_state, media_movie, files, host, windows},
      WindowCommandContext{dispatch, errors, script, layers, windows, menus, system_values, state,
                           *platform_, window_actions},
      MenuCommandContext{dispatch, errors, script, menus, system_values, layers, *platform_}};

 private:
  // Start-up steps, in order. Steps whose subsystem is not built yet say so in the trace.
  bool step_copy_command_line();
  bool step_read_settings_files();
  bool step_detect_processor_features();
  bool step_capture_desktop();
  bool step_check_operating_system();
  bool step_build_script_key();
  // The save folder from the settings file and the game's own save words.
  void place_save_folder(int location);
  bool step_switches();
  bool step_load_companions();
  bool step_open_pack_archives();
  bool step_single_instance_per_folder();
  bool step_run_script_compiler();
  bool step_build_constant_tables();
  bool step_probe_temporary_folder();
  bool step_check_resource_bundle();
  bool step_start_loader_threads();
  bool step_window_records_and_configuration();
  bool step_desktop_composition();
  bool step_working_frame();
  bool step_create_main_window();
  bool step_timer_period();
  bool step_root_trees();
  bool step_local_time();
  bool step_plugins();
  bool step_touch();
  bool step_optional_companions();
  bool step_environment_report();
  bool step_load_script_data();
  bool step_start_pixel_threads();
  bool step_start_sound_thread();
  bool step_start_game_thread();
  bool step_window_mode();
  bool step_reset_time_stamps();
  bool step_gpu_renderer();

  // Frame steps.
  void frame_advance_movie();
  void frame_media_movie();
  // The game picture is held back while a media-player movie shows (unless always-draw is on).
  bool movie_holds_presentation() const;
  void frame_window_housekeeping();
  int frame_scheduler_pass();  // one pass over the task tree; returns a stop result
  void frame_update_layers();
  bool frame_compose();
  void frame_present();
  void frame_popup_menu();
  void present_main_window();
  void update_menu_strip();
  // Script windows 1..3 and the menus (shell/script_windows.cpp, shell/menus.cpp).
  void on_window_created(int index);
  void compose_script_windows();
  void layout_menu_bar();
  void present_menu_bar();
  bool step_popup_menu();  // true while a popup menu is open (the frame waits for it)
  void drag_move_window();
  void close_menus();
  void update_tray_icon();  // also takes the desktop's clicks on it
  uint64_t tray_version_seen_ = 0;
  bool tray_noted_ = false;
  std::unique_ptr<platform::TrayIcon> tray_icon_;
  std::vector<platform::TrayEvent> tray_events_;
  uint64_t bar_version_seen_ = 0;
  int bar_strip_height_ = 0;  // the strip that window bar_window_ has above its picture
  int bar_window_seen_ = -1;
  int bar_selected_ = -1;
  bool bar_dirty_ = true;
  PopupMenu popup_;
  int popup_slots_open_ = 0;
  std::vector<uint32_t> menu_pixels_;
  bool drag_active_ = false;
  int drag_x_ = 0, drag_y_ = 0;
  bool drag_button_was_down_ = false;
  bool bar_button_down_ = false;
  void update_sound_activity();  // the game window's activity for the sound thread's pause

  // A task's turn that has not yielded for a long time (script_watch.cpp): 0 go on, 1 end.
  int watch_long_turn(uint64_t turn);

  // The compiler link (development_link.cpp).
  enum class LinkStep { compiled, kept_old_data, did_not_compile };
  LinkStep run_compiler_link(bool at_startup);
  void report_compile_failure(const std::string& first_error_utf8, bool stop);
  void adopt_linked_title();
  void restart_game();
  void take_reload_key();  // after each input sample
  void reload_if_requested();

  // Main loop helpers.
  bool pump_events(bool take_messages);             // false once the loop must end
  void handle_event(const platform::Event& event);  // the window procedure
  void on_close_request(int index);
  void on_resized(int index, int width, int height);
  void on_maximized(int index);
  void on_restored(int index);
  void on_dropped_file(const std::string& utf8_path);
  void close_window(int index);
  void game_thread_main();
  void write_screenshot();
  void write_capture();  // --capture-every

  std::unique_ptr<platform::InstanceLock> startup_lock_;
  std::unique_ptr<platform::InstanceLock> instance_lock_;
  std::thread game_thread_;
  std::mutex input_lock_;  // sampling (main thread) against the update (frame thread)
  uint64_t watched_turn_ = 0;
  bool in_long_turn_ = false;  // messages taken from inside a turn that has not yielded
  std::chrono::steady_clock::time_point turn_started_{};
  bool main_window_created_ = false;
  bool quit_ = false;
  bool ended_by_switch_ = false;  // /ktcfg, /info: start-up ends on purpose
  host::CompilerChoice compiler_;
  bool development_run_ = false;
  bool reload_key_down_ = false;
  std::atomic<bool> reload_requested_{false};
  std::string compiler_link_dir_;  // the game folder, or the one the compiler handed back
  std::atomic<const ErrorLocation*> compile_error_at_{nullptr};
  std::atomic<bool> started_{false};
  int exit_code_ = 0;
};

}  // namespace kestro
