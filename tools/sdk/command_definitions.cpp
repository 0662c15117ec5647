#include "tools/sdk/command_definitions.h"

#include <cstdlib>
#include <iterator>
#include <string_view>

#include "vm/command_ids.h"
#include "vm/command_parameters.h"

namespace kestro::sdk {
namespace {

// One line per command id. Parameters are written in index order as NAME:KIND[:CLASS], KIND
// being n (numeric), t (text), r (raw), l (raw, written as literal text bytes), x (raw, an
// instruction index in the length field: the targets of blocks and loops), o (numeric, the
// variable that receives an answer: a text variable is accepted too) or v (numeric, a variable
// element of any type that the command works on). NAME*N
// repeats a parameter N times with the suffixes 1..N; "-" keeps an index free. A command whose
// parameters are "?" has only its name so far.
struct Source {
  int id;
  const char* name;
  const char* parameters;
};

// Range classes protect the handlers: window numbers 0..3 (class 5), blend modes 0..18 (11), a
// frame rate of 1 and above (2), sizes 1..8192 (21), switches 0..1 (3).
constexpr Source kSource[] = {
    {0, "nop", ""},
    {1, "layer",
     "path:t number:n visible:n:3 opacity:n x:n y:n z:n saturation:n tone:n width:n:21 height:n:21 "
     "- - - - - - - - - - - - - texture_kind:n texture:n d3d_special:n d3d_draw:n fine_x:n "
     "fine_y:n scale_x:n scale_y:n rotate_z:n rotate_y:n rotate_x:n center_x:n center_y:n "
     "transform*3:n saturation2:n tone2:n extra:n crossfade:t crossfade_level:n reuse_buffer:n "
     "image:t share:t mask_copy:t - mask_progress:n mask:t mask_number:n mask_sharpness:n "
     "blend:n:11 - tag1:n tag2:n"},
    {2, "layer_op",
     "target:t dest:t extra2:t extra3:t target_number:n dest_number:n extra2_number:n "
     "extra3_number:n - value1:r value2:r text:t x0:n y0:n x1:n y1:n new_width:n new_height:n "
     "fx0:n fy0:n fx1:n fy1:n fine_width:n fine_height:n resize:n resize2:n resize3:n resize4:n "
     "resize5:n rotate:n rotate_smooth:n saturation:n tone:n sepia:n draw_over:n draw_over2:n "
     "crossfade:n nothing:n keep_diff:n keep_equal:n trim:n margins:n brightness:n threshold:n "
     "flip_v:n flip_h:n mosaic:n blur:n blur_h:n blur_v:n blur_box:n glow:n shadow:n shuffle:n "
     "wave_h:n wave_v:n wave:n negative:n fill:n set_alpha:n fill_alpha:n alpha_fade:n swirl:n "
     "text_slot:n draw_text:n copy_props:n copy:n swap:n swap_all:n d3d_upload:n d3d_snapshot:n"},
    {3, "layer_delete", "path:t number:n"},
    {4, "layer_info",
     "path:t number:n exists:n visible:n opacity:n x:n y:n z:n - mask_progress:n mask:n "
     "mask_sharpness:n blend:n width:n height:n scale_x:n scale_y:n transform*3:n texture_kind:n "
     "color_at:n alpha_at:n pixel_at:n own_color:n bounds:n tag1:n tag2:n find_child:n "
     "child_count:n child_name:n child_kind:n position:n out:o px:n py:n"},
    {5, "clipboard_set", "switch:n text:t"},
    {6, "clipboard_get", "switch:n out:o"},
    {7, "csv_read", "file:t out:v"},
    {8, "csv_count", "file:t switch:n out:o"},
    {9, "nop9", ""},
    {10, "message_box",
     "caption:t message:t - - - - - - - default_text:t out_text:o out_number:o - ok_cancel:n "
     "yes_no:n yes_no_cancel:n input:n limit:n default_button:n icon:n suppress:n text2:t text3:t"},
    {11, "block_else", "condition:n next_at:x"},
    {12, "emote",
     "layer:t number:n setting*3:n switch235:n float*5:n switch253:n name:t name_switch:n "
     "transition:n names:n values:n count:n"},
    {13, "end", "restart:n"},
    // Parameter k + 2 sets the option byte of command k; parameter indexes stop at 99, so only
    // commands 1..97 can be reached.
    {14, "command_options", "p0:n p1:n p2:n option*97:n"},
    {15, "checked15", "?"},
    {16, "unused16", ""},
    {17, "unused17", ""},
    {18, "unused18", ""},
    {19, "unused19", ""},
    {20, "file_op",
     "path:t dest:t folder:t create_folder:n copy:n delete:n open:n run_wait:n program_args:t "
     "quality:n layer:t layer_number:n bmp:n png:n jpeg:n webp:n cache_group:n lower_case:n"},
    {21, "file_query", "folder:t file:t image:t sound:t exists:n size:n program:n out:o"},
    {22, "flash", "file:t show:n x:n y:n width:n height:n value:n"},
    {23, "flash_close", ""},
    {24, "flash_query",
     "playing:n variable:n x:n y:n width:n height:n frame:n value:n total:n out:n"},
    {25, "real_declare", "variable:n value:r"},
    {26, "text_settings",
     "slot:n font:n face:t antialias:n color1:n color2:n direction:n orientation:n overlay:n "
     "size:n height:n bold:n"},
    {27, "text_info",
     "font_index:n face_name:n antialias:n color1:n color2:n direction:n orientation:n overlay:n "
     "size:n height:n bold:n font_count:n zero:n script_flag:n char_width:n char_height:n - text:t "
     "out:o"},
    {28, "frame_rate", "fps:n:2 skipping:n:3"},
    {29, "unused29", ""},
    {30, "unused30", ""},
    {31, "unused31", ""},
    {32, "unused32", ""},
    {33, "unused33", ""},
    {34, "unused34", ""},
    {35, "unused35", ""},
    {36, "unused36", ""},
    {37, "unused37", ""},
    {38, "unused38", ""},
    {39, "unused39", ""},
    {40, "unused40", ""},
    {41, "unused41", ""},
    {42, "jump", "label:t"},
    {43, "call_label", "label:t i*16:n r*16:r t*16:t"},
    {44, "block_open", "condition:n else_at:x end_at:x"},
    {45, "block_skip", ""},
    {46, "block_leave", "count:n"},
    {47, "block_repeat", "count:n"},
    {48, "block_close", ""},
    {49, "input_switches", "keyboard:n:3 joystick:n:3 mouse:n:3"},
    {50, "int_declare", "variable:n value:n"},
    {51, "nop51", ""},
    {52, "label_exists", "label:t out:n query:n"},
    {53, "assign", "target:n value:r"},
    {54, "load_data", "file:t slot:n dno:n target:v layer:t layer_number:n"},
    {55, "loop_open", "count:n end_at:x"},
    {56, "loop_leave", "count:n"},
    {57, "loop_next", "count:n"},
    {58, "loop_close", ""},
    {59, "unused59", ""},
    {60, "math",
     "out:o x:r y:r s:t sin:n asin:n sinh:n cos:n acos:n cosh:n tan:n atan:n atan2:n tanh:n "
     "sqrt:n abs:n exp:n log:n log10:n pow:n random:n crc32:n evaluate:n"},
    {61, "project_position", "ints:v reals:v"},
    {62, "menu", "path:t text:t z:n shown:n enabled:n checked:n command:n"},
    {63, "menu_popup", "path:t switch:n"},
    {64, "menu_delete", "path:t"},
    {65, "menu_query", "out:n path:t text:n exists:n z:n shown:n enabled:n checked:n command:n"},
    {66, "ignored66", "?"},
    {67, "ignored67", "?"},
    {68, "ignored68", "?"},
    {69, "mouse_cursor",
     "mode:n idle:n wake_move:n wake_click:n wake_wheel:n x:n y:n shape:n hot_x:n hot_y:n layer:t"},
    {70, "media_movie", "file:t switch:n x:n y:n width:n height:n volume:n:12"},
    {71, "media_movie_release", ""},
    {72, "media_movie_query", "playing:n x:n y:n width:n height:n volume:n probe:t out:n"},
    {73, "movie_play", "layer:t number:n file:t - width:n height:n"},
    {74, "movie_stop", ""},
    {75, "movie_query", "playing:n sample:n height:n volume:n probe:t out:n"},
    {76, "ignored76", "?"},
    {77, "nop77", ""},
    {78, "registry_read", "key:t name:t out:o"},
    {79, "return", "i*16:n r*16:r t*16:t"},
    {80, "nop80", ""},
    {81, "message_end", ""},
    {82, "nop82", ""},
    {83, "nop83", ""},
    {84, "nop84", ""},
    {85, "unused85", ""},
    {86, "save_data",
     "file:t slot:n dno:n target:v layer:t layer_number:n int_class*4:n real_class*4:n "
     "text_class*4:n"},
    {87, "discard_data", ""},
    {88, "checked88", "?"},
    {89, "sound",
     "path:t audible:n file:t play:n pause:n fade:n start:n loop_start:n end:n play_count:n "
     "volume:n:12 pan:n:14 frequency:n:14 exists:n"},
    {90, "sound_delete", "path:t"},
    {91, "sound_info",
     "path:t has_file:n audible:n playing:n paused:n volume:n pan:n frequency:n file_name:n "
     "format:n start:n loop_start:n end:n play_count:n plays_done:n position:n length:n channels:n "
     "bits:n rate:n level1:n level2:n pcm_owner:n out:o"},
    {92, "text_declare", "variable:n value:t"},
    {93, "engine_options",
     "block_screensaver:n:3 run_in_background:n:3 width:n:21 height:n:21 timer*4:n:3"},
    {94, "script_info", "name:n count:n value:n emote:n file:n out:o"},
    {95, "task_start",
     "task:t flag_a:n flag_b:n z:n int*10:n real*10:n - - - - - - - - - - label:t state:t - now:n"},
    {96, "task_end", "task:t"},
    {97, "task_info",
     "task:t out:o exists:n flag_a:n flag_b:n z:n file_name:n file:n line:n outer_file_name:n "
     "outer_file:n outer_line:n mark1:n mark2:n - - block_depth:n call_depth:n loop_depth:n "
     "state:n"},
    {98, "text_file_to_array", "file:t lines:v clear_message:n"},
    {99, "checked99", "?"},
    {100, "tray_icon", "switch:n tip:t icon:t menu:t"},
    {101, "ignored101", "?"},
    {102, "text_op",
     "source:v dest:v delete:n extract:n first:n count:n convert:n upper:n upper_all:n lower:n "
     "lower_all:n to_wide:n to_narrow:n resize:n insert:n remove:n reset:n reset_int*4:n "
     "reset_real*4:n reset_text*4:n"},
    {103, "variable_info",
     "variable:v out:o type:n char_width:n dimensions:n size*8:n length:n find:n smallest:n "
     "char_code:n find_int:n find_real:r find_text:t from:n to:n"},
    {104, "wait", "frames:n:1 ms:n:1"},
    {105, "window",
     "window:n:5 title:t opacity:n visible:n x:n y:n stacking:n picture_width:n picture_height:n "
     "display_width:n display_height:n activate:n maximise_box:n full_screen:n minimised:n "
     "toggle_maximised:n maximise_allowed:n minimise_allowed:n close_mode:n flash_count:n "
     "flash_interval:n layer_set:t menu_bar:t shape_layer:t drag_layer:t resizable:n"},
    {106, "window_hide", "window:n:5"},
    {107, "window_query",
     "window:n:5 out:n exists:n opacity:n visible:n active:n title:n x:n y:n - picture_width:n "
     "picture_height:n client_width:n client_height:n monitor:n full_screen:n maximised:n "
     "minimised:n"},
    {108, "message_literal", "text:l"},
    {109, "sequence", "layer:t number:n file:t frame:n"},
    {110, "sequence_release", "layer:t number:n"},
    {111, "sequence_query", "layer:t number:n out:n frames:n value1:n value2:n value3:n"},
    {112, "message_value", "value:r"},
    {113, "unused113", ""},
    {114, "unused114", ""},
    {115, "unused115", ""},
    {116, "system_command",
     "operation:n out:o a:n b:n c:n d:n - - - - - - - - - - - - - - - - text_a:t text_b:t "
     "text_c:t"},
    {117, "unused117", ""},
    {118, "unused118", ""},
    {119, "unused119", ""},
    {120, "unused120", ""},
};

// The runtime names command ids and parameter indexes in vm/command_ids.h and
// vm/command_parameters.h; these checks keep those names and this table from drifting apart.
constexpr const Source* source_of(int id) {
  for (const Source& s : kSource)
    if (s.id == id) return &s;
  return nullptr;
}

// The index of parameter `wanted` in a parameter text, read as build() reads it; -1 if absent.
constexpr int parameter_index(std::string_view text, std::string_view wanted) {
  int index = 0;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    const std::string_view item = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (item.empty()) continue;
    if (item == "-") {
      ++index;
      continue;
    }
    std::string_view name = item.substr(0, item.find(':'));
    int repeat = 0;
    if (const size_t star = name.find('*'); star != std::string_view::npos) {
      for (char c : name.substr(star + 1)) repeat = repeat * 10 + (c - '0');
      name = name.substr(0, star);
    }
    if (repeat == 0) {
      if (name == wanted) return index;
      ++index;
      continue;
    }
    if (wanted.substr(0, name.size()) == name && wanted.size() > name.size()) {
      int k = 0;
      for (char c : wanted.substr(name.size()))
        k = c >= '0' && c <= '9' ? k * 10 + (c - '0') : -1000;
      if (k >= 1 && k <= repeat) return index + k - 1;
    }
    index += repeat;
  }
  return -1;
}

constexpr bool command_names_match() {
  if (std::size(kSource) != size_t(command::kCount)) return false;
  for (const command::NamedCommand& c : command::kNamedCommands) {
    const Source* s = source_of(c.id);
    if (!s || std::string_view(s->name) != c.name) return false;
  }
  return true;
}

constexpr bool parameter_names_match() {
  for (const parameter::NamedParameter& p : parameter::kNamedParameters) {
    const Source* s = source_of(p.command);
    if (!s || parameter_index(s->parameters, p.name) != p.index) return false;
  }
  return true;
}

static_assert(command_names_match(), "vm/command_ids.h and the command table disagree");
static_assert(parameter_names_match(), "vm/command_parameters.h and the command table disagree");

std::vector<SdkCommand> build() {
  std::vector<SdkCommand> out;
  for (const Source& s : kSource) {
    SdkCommand c;
    c.id = s.id;
    c.name = s.name;
    std::string_view text = s.parameters;
    if (text == "?") {
      c.parameters_known = false;
      out.push_back(std::move(c));
      continue;
    }
    while (!text.empty()) {
      size_t sp = text.find(' ');
      std::string_view item = text.substr(0, sp);
      text = sp == std::string_view::npos ? std::string_view() : text.substr(sp + 1);
      if (item.empty()) continue;
      if (item == "-") {
        SdkParameter p;
        p.name = "p" + std::to_string(c.parameters.size());
        p.defined = false;
        c.parameters.push_back(p);
        continue;
      }
      std::string_view name = item.substr(0, item.find(':'));
      std::string_view rest = item.substr(name.size() + 1);
      const char kind = rest[0];
      const uint8_t range_class = rest.size() > 2 ? uint8_t(std::atoi(rest.data() + 2)) : 0;
      int repeat = 0;
      if (size_t star = name.find('*'); star != std::string_view::npos) {
        repeat = std::atoi(std::string(name.substr(star + 1)).c_str());
        name = name.substr(0, star);
      }
      for (int k = repeat ? 1 : 0; k <= repeat; ++k) {
        SdkParameter p;
        p.name = std::string(name) + (repeat ? std::to_string(k) : "");
        p.kind = kind == 't'                                 ? ParameterKind::text
                 : kind == 'n' || kind == 'o' || kind == 'v' ? ParameterKind::numeric
                                                             : ParameterKind::raw;
        p.output = kind == 'o';
        p.variable = kind == 'v';
        p.literal = kind == 'l';
        p.index = kind == 'x';
        p.range_class = range_class;
        c.parameters.push_back(p);
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

const std::vector<SdkCommand>& command_definitions() {
  static const std::vector<SdkCommand> table = build();
  return table;
}

const SdkCommand* find_command(std::string_view name) {
  for (const auto& c : command_definitions())
    if (c.name == name) return &c;
  return nullptr;
}

int find_parameter(const SdkCommand& command, std::string_view name) {
  for (size_t i = 0; i < command.parameters.size(); ++i)
    if (command.parameters[i].defined && command.parameters[i].name == name) return int(i);
  if (name.size() > 1 && name[0] == 'p' && name.find_first_not_of("0123456789", 1) == name.npos) {
    int n = std::atoi(std::string(name.substr(1)).c_str());
    if (n < 100) return n;
  }
  return -1;
}

CommandTable command_table_for_ktc() {
  CommandTable t;
  for (const auto& c : command_definitions()) {
    CommandDefinition d;
    d.name = c.name;
    for (const auto& p : c.parameters) d.parameters.push_back({p.name, p.kind, p.range_class});
    // A command known only by name accepts any of the 100 parameter indexes as numbers, so
    // that scripts can already use it with pN names.
    if (!c.parameters_known)
      for (int i = 0; i < 100; ++i)
        d.parameters.push_back({"p" + std::to_string(i), ParameterKind::numeric, 0});
    t.definitions.push_back(std::move(d));
  }
  for (size_t s = 0; s < t.key_slots.size(); ++s) t.key_slots[s] = uint8_t(s);
  const auto& texts = file_error_texts();
  for (size_t i = 0; i < t.file_error_texts.size(); ++i) t.file_error_texts[i] = texts[i];
  return t;
}

const std::vector<std::string>& file_error_texts() {
  static const std::vector<std::string> texts = {
      "No error",
      "Operation not permitted",
      "No such file or directory",
      "No such process",
      "Interrupted function call",
      "Input/output error",
      "No such device or address",
      "Argument list too long",
      "Exec format error",
      "Bad file descriptor",
      "No child processes",
      "Resource temporarily unavailable",
      "Not enough space",
      "Permission denied",
      "Bad address",
      "Unknown error",
      "Resource device",
      "File exists",
      "Improper link",
      "No such device",
      "Not a directory",
      "Is a directory",
      "Invalid argument",
      "Too many open files in system",
      "Too many open files",
      "Inappropriate I/O control operation",
      "Unknown error",
      "File too large",
      "No space left on device",
      "Invalid seek",
      "Read-only file system",
      "Too many links",
      "Broken pipe",
      "Domain error",
      "Result too large",
      "Unknown error",
      "Resource deadlock avoided",
  };
  return texts;
}

}  // namespace kestro::sdk
