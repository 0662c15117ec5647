#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/format.h"
#include "base/hash.h"
#include "base/sjis.h"
#include "graphics/blend_tables.h"
#include "host/environment_report.h"
#include "platform/system.h"
#include "shell/engine.h"
#include "shell/engine_decode_context.h"
#include "shell/licences.h"
#include "shell/os_code.h"

namespace kestro {

bool Engine::startup() {
  using Step = bool (Engine::*)();
  static constexpr Step kSteps[] = {
      &Engine::step_copy_command_line,
      &Engine::step_read_settings_files,
      &Engine::step_detect_processor_features,
      &Engine::step_capture_desktop,
      &Engine::step_check_operating_system,
      &Engine::step_build_script_key,
      &Engine::step_switches,
      &Engine::step_load_companions,
      &Engine::step_open_pack_archives,
      &Engine::step_single_instance_per_folder,
      &Engine::step_run_script_compiler,
      &Engine::step_build_constant_tables,
      &Engine::step_probe_temporary_folder,
      &Engine::step_check_resource_bundle,
      &Engine::step_start_loader_threads,
      &Engine::step_window_records_and_configuration,
      &Engine::step_desktop_composition,
      &Engine::step_working_frame,
      &Engine::step_create_main_window,
      &Engine::step_timer_period,
      &Engine::step_root_trees,
      &Engine::step_local_time,
      &Engine::step_plugins,
      &Engine::step_touch,
      &Engine::step_optional_companions,
      &Engine::step_environment_report,
      &Engine::step_load_script_data,
      &Engine::step_start_pixel_threads,
      &Engine::step_start_sound_thread,
      &Engine::step_start_game_thread,
      &Engine::step_window_mode,
      &Engine::step_reset_time_stamps,
      &Engine::step_gpu_renderer,
  };
  for (Step step : kSteps)
    if (!(this->*step)()) return false;
  return true;
}

bool Engine::step_copy_command_line() {
  for (size_t i = 0; i < command_line.size(); ++i)
    command_line[i] = i < options_.args.size() ? options_.args[i] : std::string();
  return true;
}

bool Engine::step_read_settings_files() {
  // The game folder must exist before anything is read from it.
  struct stat st;
  if (stat(paths.game_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "kestro: the game folder '%s' does not exist\n", paths.game_dir.c_str());
    return false;
  }
  files.set_game_dir(paths.game_dir);
  if (auto data = files.load(kGameSettingsFile, false))
    game_settings = parse_game_settings(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (auto data = files.load("ktcfg.dat", false)) settings = parse_engine_settings(*data);
  debug_log.set_game_dir(paths.game_dir);
  // The command line's language wins; then the game's setting; then the locale.
  if (auto language = game_settings.get("language"); language && options_.language.empty())
    set_message_language(message_language_from_environment(*language));
  int location = 0;
  if (auto data = files.load("ktsfs.dat", false)) location = parse_save_location(*data);
  system_facts.save_location = location;
  place_save_folder(location);
  auto& pr = windows.presentation;
  static constexpr ScaleMode kStoredScaleModes[] = {ScaleMode::fit, ScaleMode::fill,
                                                    ScaleMode::stretch, ScaleMode::none};
  pr.scale_mode = kStoredScaleModes[settings.scale_mode & 3];
  pr.smoothing = settings.smoothing();
  media_state.back_end = settings.media_backend == 0 ? movies::MediaPlayerBackEnd::mci
                                                     : movies::MediaPlayerBackEnd::filter_graph;
  return true;
}

void Engine::place_save_folder(int location) {
  // The maker and title words of the save path are the game's own, so they are game settings.
  saves.set_folder(save_folder_place(location, paths.game_dir, paths.user_data_dir,
                                     paths.documents_dir,
                                     game_settings.get("save_maker").value_or("BRINDLE"),
                                     game_settings.get("save_title").value_or("amber_orchards")));
  save_dir = saves.folder().path();
  configure_host_state(host, paths, save_dir, fonts);
}

bool Engine::step_detect_processor_features() {
  // The compositor's row kernels are chosen once, from the processor's features.
  // The settings file can turn the vector routines off (index 3).
  kernel_level = graphics::detect_kernel_level(settings.sse != 0, settings.sse != 0);
  layers.kernels = &graphics::row_kernels(kernel_level);
  trace(std::string("processor features: row kernels ") +
        graphics::kernel_level_name(kernel_level));
  return true;
}

bool Engine::step_capture_desktop() {
  auto d = platform_->desktop();
  desktop.width = d.width;
  desktop.height = d.height;
  desktop.bits_per_pixel = d.bits_per_pixel;
  desktop.refresh_hz = d.refresh_hz < 60 ? -1 : d.refresh_hz;
  desktop.processor_count = platform::processor_count();
  desktop.os_code = os_code_for_build(kModernSystemBuild);
  desktop.pixel_threads =
      std::clamp(desktop.processor_count, 1, settings.single_pixel_thread ? 1 : 4);
  return true;
}

bool Engine::step_check_operating_system() {
  if (desktop.os_code >= 1 && desktop.os_code <= 19) {
    message_box(utf8_to_sjis("エラー"), utf8_to_sjis("Windows95/NT3.5/NT4 では起動できません。"));
    return false;
  }
  return true;
}

bool Engine::step_build_script_key() {
  if (options_.title_utf8)
    short_title = utf8_to_sjis(*options_.title_utf8);
  else if (auto t = game_settings.get("title"))
    short_title = utf8_to_sjis(*t);
  const uint32_t crc = crc32_ieee(short_title);
  script_key = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  return true;
}

bool Engine::step_switches() {
  std::string first = sjis_ascii_lower(command_line[1]);
  if (first == "/ktcfg") {
    // The settings tool lives beside the runtime; it is started directly, never through a shell.
    const std::string tool = paths.executable_dir + "エンジン設定";
    ended_by_switch_ = true;
    if (platform::run_and_wait(tool, {tool, "/ktcfg"}) < 0) {
      std::fprintf(stderr, "kestro: the engine settings tool '%s' is not present\n", tool.c_str());
      exit_code_ = 1;
    }
    return false;
  }
  if (first == "/info") {
    errors.set_title("License Information");
    if (platform_->is_headless()) std::fputs(sjis_to_utf8(licence_notices()).c_str(), stdout);
    errors.report_error(100000, true);
    ended_by_switch_ = true;
    return false;
  }
  return true;
}

bool Engine::step_load_companions() {
  // The deflate, Snappy and PNG companions are linked libraries (zlib, libsnappy, libpng): there
  // is nothing to load by name and nothing that can be missing.
  return true;
}

bool Engine::step_open_pack_archives() {
  files.set_packaged(packaged.packaged);
  PackListOptions o;
  o.game_dir = paths.game_dir;
  o.packaged = packaged.packaged;
  o.executable = paths.executable;
  o.data_start = packaged.data_start;
  if (packaged.packaged) {
    // The appended archive ends where the trailer begins.
    struct stat st;
    if (stat(paths.executable.c_str(), &st) == 0) o.data_end = int64_t(st.st_size) - kTrailerSize;
  }
  if (files.packs().OpenPackList(o) != 0) return false;
  // A packaged game carries its settings file in its archive, so that it starts from the one
  // file with its own title: that file is the game's and wins over one lying beside it. The
  // settings were needed before the archive could be opened, so what they gave is made again.
  if (packaged.packaged)
    if (auto data = files.load(kGameSettingsFile, false)) {
      game_settings = parse_game_settings(
          std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
      place_save_folder(system_facts.save_location);
      trace("settings: kestro.ini from the packaged archive");
      return step_build_script_key();
    }
  return true;
}

bool Engine::step_single_instance_per_folder() {
  // The instance lock (game folder, or the executable when packaged) is taken at process entry.
  return true;
}

bool Engine::step_build_constant_tables() {
  graphics::blend_tables();
  // The mathematics command's generator, seeded once by the standard initialisation.
  random.seed(platform_->now_ms());
  trace("constant tables: the expression operator table comes with the evaluator");
  return true;
}

bool Engine::step_probe_temporary_folder() {
  state.no_temporary_files = !platform::temporary_files_work();
  return true;
}

bool Engine::step_check_resource_bundle() {
  // The program's resources are compiled in; nothing can be missing.
  return true;
}

bool Engine::step_start_loader_threads() {
  images.set_context(engine_decode_context(*this));
  images.start();
  files.start_file_thread();
  // The preload thread decodes the cache's pictures through the same decode thread.
  files.set_image_decoder(
      [this](std::string_view name, const FileRequest& file, DecodedImage& image) {
        return images.decode(name, std::span<const uint8_t>(file.data.data(), file.data.size()),
                             file.kind, image) == kDecodeOk;
      });
  files.start_preload_thread();
  return true;
}

bool Engine::step_window_records_and_configuration() {
  auto image = files.load("ktbin\\ktcfg.kbn", true);
  if (!image) return false;
  if (load_configuration(*image, desktop.width, desktop.height, config, errors) != 0) return false;
  files.set_layout({config.loose_files_first_development != 0,
                    config.loose_files_first_packaged != 0, config.image_extension_priority,
                    config.sound_extension_priority});
  state.thread_mode = config.thread_mode;
  state.debug_mode = config.debug_mode;
  WindowRecord& w0 = windows.records[0];
  w0.width = config.width;
  w0.height = config.height;
  w0.show = config.show_window ? 1 : 0;
  w0.title = config.caption;
  return true;
}

bool Engine::step_desktop_composition() {
  return true;
}  // no desktop composition to turn off

bool Engine::step_working_frame() {
  frame_width = config.width;
  frame_height = config.height;
  if (config.width > desktop.width || config.height > desktop.height) {
    frame_width = desktop.width / 2;
    frame_height = desktop.height / 2;
  }
  if (frame_width > 8192) {
    message_box("", format_message(utf8_to_sjis("ＣＧサイズが大きすぎます。X=%d, Y=%d"),
                                   {frame_width, frame_height}));
    errors.report_error(100010, true);
    return false;
  }
  try {
    frame_buffer.assign(size_t(frame_width) * 4 * frame_height + size_t(frame_width) * 4 + 4, 0);
  } catch (const std::bad_alloc&) {
    errors.report_error(104030, true, {FormatArg("frame")});
    return false;
  }
  return true;
}

bool Engine::step_create_main_window() {
  platform::WindowDesc d;
  d.index = 0;
  d.title_utf8 = sjis_to_utf8(config.caption);
  d.width = config.width;
  d.height = config.height;
  d.visible = false;
  if (!platform_->create_window(d)) {
    message_box(utf8_to_sjis("エラー"), utf8_to_sjis("ウィンドウが生成できませんでした。"));
    return false;
  }
  main_window_created_ = true;
  windows.records[0].has_window = true;
  windows.records[0].active = 1;  // until the window system says otherwise
  windows.existence[0] = 1;
  auto& pr = windows.presentation;
  pr.screen_width = desktop.width;
  pr.screen_height = desktop.height;
  pr.client_width = config.width;
  pr.client_height = config.height;
  pr.working_width = frame_width;
  pr.working_height = frame_height;
  track_monitor();  // the screen size follows the monitor that holds the window
  return true;
}

bool Engine::step_timer_period() {
  pacer.reset(platform_->now_ms());
  return true;
}

bool Engine::step_root_trees() {
  input.count_joysticks(*platform_);
  layers.message_box = [this](const std::string& text) { message_box("", text); };
  if (layers.create_root_trees(frame_width, frame_height) != 0) return false;
  tasks.create_tree();
  trace("root trees: S0 belongs to the sound engine; M0 comes with menus");
  return true;
}

bool Engine::step_local_time() {
  system_facts.start_time = platform::local_time();  // system value 0, elements 8..15
  return true;
}

bool Engine::step_plugins() {
  trace("plug-ins: E-mote is not built");
  return true;
}

bool Engine::step_touch() {
  return true;
}  // touch arrives through the platform's events

bool Engine::step_optional_companions() {
  return true;
}  // WebP is a linked library

bool Engine::step_environment_report() {
  // The report is made for the GPU renderer, which this runtime does not select; the trace is
  // its only reader, so it is also made when the trace is shown (--verbose).
  if (!options_.verbose) return true;
  unlink((paths.game_dir + "info.txt").c_str());
  host::EnvironmentFacts f;
  f.os_code = desktop.os_code;
  host::gather_machine_facts(f);
  f.mmx = f.sse = f.sse2 = kernel_level >= graphics::KernelLevel::sse2;
  f.cores = platform::processor_count();
  f.cores_used = desktop.pixel_threads;
  const platform::DesktopInfo d = platform_->desktop();
  f.screen_width = d.width;
  f.screen_height = d.height;
  f.screen_bits = d.bits_per_pixel;
  f.screen_hz = d.refresh_hz;
  f.displays.push_back({platform_->backend_name(), "desktop", "", ""});
  f.display_modes.push_back({d.width, d.height, d.bits_per_pixel, d.refresh_hz});
  for (const auto& line : host::environment_report(f)) trace(line);
  return true;
}

bool Engine::step_load_script_data() {
  // The error catalogue is the first of the compiled data files.
  auto image = files.load("ktbin\\kte.kbn", true);
  if (!image) return false;
  if (errors.load_catalogue(*image) != 0) {
    errors.report_error(104010, true, {FormatArg("ktbin\\kte.kbn")});
    return false;
  }
  script.set_script_key(script_key);
  script.set_expression_services(&evaluator);
  loading_script_data = true;
  const int loaded = script.load_all();
  loading_script_data = false;
  if (loaded != 0) return false;
  if (tasks.start_system_task() != 0) {
    std::fprintf(stderr, "kestro: the script has no label SYSTEM_START\n");
    return false;
  }
  return true;
}

bool Engine::step_start_pixel_threads() {
  pixel_workers.start(desktop.pixel_threads);  // the processor count clamped by the settings
  layers.workers = &pixel_workers;
  return true;
}

bool Engine::step_start_sound_thread() {
  sound.message_box = [this](std::string_view caption, std::string_view text) {
    message_box(caption, text);
  };
  sound.trace = [this](std::string_view line) { trace(line); };
  // The game window's activity decides the pause of every voice from the first pass on.
  update_sound_activity();
  if (sound.start(config.sound_option) != 0) return false;
  // Without a sound device nothing plays the mixer: movies play without their sound.
  media_movie.set_mixer(sound.mode() != 0 ? &sound.mixer() : nullptr);
  return true;
}

bool Engine::step_start_game_thread() {
  if (state.thread_mode == 1) game_thread_ = std::thread([this] { game_thread_main(); });
  return true;
}

bool Engine::step_window_mode() {
  return true;
}  // full screen is entered only by scripts

bool Engine::step_reset_time_stamps() {
  const uint32_t now = platform_->now_ms();
  pacer.reset(now);
  timers.start(now, dispatch.paused_time_ms());
  // What the scripts read of start-up; folders as Shift-JIS texts.
  SystemFacts& f = system_facts;
  f.command_line_count = int(std::min(options_.args.size(), command_line.size()));
  f.sound_option = config.sound_option;
  f.script_option = settings.script_option;
  f.executable_dir = utf8_to_sjis(paths.executable_dir);
  f.compiler_link_dir =
      utf8_to_sjis(compiler_link_dir_.empty() ? paths.game_dir : compiler_link_dir_);
  f.save_dir = utf8_to_sjis(save_dir);
  f.user_data_dir = utf8_to_sjis(paths.user_data_dir);
  f.documents_dir = utf8_to_sjis(paths.documents_dir);
  return true;
}

bool Engine::step_gpu_renderer() {
  return true;
}  // the GPU renderer is not selected

}  // namespace kestro
