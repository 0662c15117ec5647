#include "tools/sdk/command_definitions.h"

#include <cstdlib>

namespace kestro::sdk {
namespace {

// One line per command id. Parameters are written in index order as NAME:KIND[:CLASS], KIND
// being n (numeric), t (text), r (raw), l (raw, written as literal text bytes) or x (raw, an
// instruction index in the length field: the targets of blocks and loops). NAME*N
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
    {1, "layer", "?"},
    {2, "layer_op", "?"},
    {3, "layer_delete", "?"},
    {4, "layer_info", "?"},
    {5, "host_file", "?"},
    {6, "host_folder", "?"},
    {7, "host_run", "?"},
    {8, "host_query", "?"},
    {9, "nop9", ""},
    {10, "host_dialog", "?"},
    {11, "block_else", "condition:n next_at:x"},
    {12, "emote", "?"},
    {13, "end", "restart:n"},
    {14, "command_options", "p0:n p1:n p2:n option*121:n"},
    {15, "check15", "?"},
    {16, "unused16", ""},
    {17, "unused17", ""},
    {18, "unused18", ""},
    {19, "unused19", ""},
    {20, "host_system", "?"},
    {21, "host_clipboard", "?"},
    {22, "flash", "?"},
    {23, "flash_op", "?"},
    {24, "flash_query", "?"},
    {25, "real_declare", "variable:n value:r"},
    {26, "text_settings", "?"},
    {27, "text_info", "?"},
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
    {54, "load_data", "?"},
    {55, "loop_open", "count:n end_at:x"},
    {56, "loop_leave", "count:n"},
    {57, "loop_next", "count:n"},
    {58, "loop_close", ""},
    {59, "unused59", ""},
    {60, "math",
     "out:n x:r y:r s:t sin:n asin:n sinh:n cos:n acos:n cosh:n tan:n atan:n atan2:n tanh:n "
     "sqrt:n abs:n exp:n log:n log10:n pow:n random:n crc32:n evaluate:n"},
    {61, "project_position", "ints:n reals:n"},
    {62, "menu", "?"},
    {63, "menu_popup", "?"},
    {64, "menu_delete", "?"},
    {65, "menu_query", "?"},
    {66, "tray_icon", "?"},
    {67, "tray_query", "?"},
    {68, "window_menu", "?"},
    {69, "mouse_cursor", "?"},
    {70, "media_movie", "?"},
    {71, "media_movie_release", "?"},
    {72, "media_movie_query", "?"},
    {73, "movie_play", "?"},
    {74, "movie_stop", "?"},
    {75, "movie_query", "?"},
    {76, "movie_op", "?"},
    {77, "nop77", ""},
    {78, "registry_read", "?"},
    {79, "return", "i*16:n r*16:r t*16:t"},
    {80, "nop80", ""},
    {81, "message_end", ""},
    {82, "nop82", ""},
    {83, "nop83", ""},
    {84, "nop84", ""},
    {85, "unused85", ""},
    {86, "save_data", "?"},
    {87, "discard_data", "?"},
    {88, "check88", "?"},
    {89, "sound", "?"},
    {90, "sound_delete", "?"},
    {91, "sound_info", "?"},
    {92, "text_declare", "variable:n value:t"},
    {93, "engine_options",
     "block_screensaver:n:3 run_in_background:n:3 width:n:21 height:n:21 timer*4:n:3"},
    {94, "script_info", "name:n count:n value:n emote:n file:n out:n"},
    {95, "task_start",
     "task:t flag_a:n flag_b:n z:n int*10:n real*10:n - - - - - - - - - - label:t state:t - now:n"},
    {96, "task_end", "task:t"},
    {97, "task_info",
     "task:t out:n exists:n flag_a:n flag_b:n z:n file_name:n file:n line:n outer_file_name:n "
     "outer_file:n outer_line:n mark1:n mark2:n - - block_depth:n call_depth:n loop_depth:n "
     "state:n"},
    {98, "text_file_to_array", "file:t lines:n clear_message:n"},
    {99, "check99", "?"},
    {100, "window_op", "?"},
    {101, "window_op2", "?"},
    {102, "text_op",
     "source:n dest:n delete:n extract:n first:n count:n convert:n upper:n upper_all:n lower:n "
     "lower_all:n to_wide:n to_narrow:n resize:n insert:n remove:n reset:n reset_int*4:n "
     "reset_real*4:n reset_text*4:n"},
    {103, "variable_info",
     "variable:n out:n type:n char_width:n dimensions:n size*8:n length:n find:n smallest:n "
     "char_code:n find_int:n find_real:r find_text:t from:n to:n"},
    {104, "wait", "frames:n:1 ms:n:1"},
    {105, "window", "?"},
    {106, "window_hide", "?"},
    {107, "window_query", "?"},
    {108, "message_literal", "text:l"},
    {109, "sequence", "?"},
    {110, "sequence_release", "?"},
    {111, "sequence_query", "?"},
    {112, "message_value", "value:r"},
    {113, "unused113", ""},
    {114, "unused114", ""},
    {115, "unused115", ""},
    {116, "system_command", "?"},
    {117, "unused117", ""},
    {118, "unused118", ""},
    {119, "unused119", ""},
    {120, "unused120", ""},
};

std::vector<SdkCommand> build() {
  std::vector<SdkCommand> out;
  for (const Source& s : kSource) {
    SdkCommand c;
    c.id = s.id;
    c.name = s.name;
    std::string_view spec = s.parameters;
    if (spec == "?") {
      c.parameters_known = false;
      out.push_back(std::move(c));
      continue;
    }
    while (!spec.empty()) {
      size_t sp = spec.find(' ');
      std::string_view item = spec.substr(0, sp);
      spec = sp == std::string_view::npos ? std::string_view() : spec.substr(sp + 1);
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
        p.kind = kind == 't'   ? ParameterKind::text
                 : kind == 'n' ? ParameterKind::numeric
                               : ParameterKind::raw;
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
