/*
 * Keeps the SDK's command reference as compact text rows and expands it into objects. While
 * compiling, three checks compare the rows with the runtime's headers and the parameter notes with
 * the rows. On first use build() splits the rows into SdkCommand objects and attaches the notes;
 * command_definitions() keeps the result, and the name lookups and the table for ktc read it from
 * there. The row text is scanned by two separate loops, one in parameter_index() for the checks
 * and one in build(), and both must count parameter indexes alike.
 */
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
  // The rows run from 0 to 120 without a gap, and the unused ids have rows of their own. Keep them
  // in id order: source_of() finds a row by its id, but command_table_for_ktc() copies no id, so
  // there a definition is tied to its id by position alone.
  int id;
  // Must match the runtime's name for the id exactly, or command_names_match() stops the build. It
  // must also be unique, because source_named() and find_command() return the first row with a
  // given name; that is why the unused and empty commands carry their id in the name.
  const char* name;
  // The position of an item is its parameter index, so inserting or removing one shifts all that
  // follow; replace an item by "-" to keep the others in place. For example "path:t number:n
  // visible:n:3" gives indexes 0, 1 and 2, with range class 3 on the last. Each item other than
  // "-" needs a colon and a kind letter, since build() reads the letter right after the colon.
  const char* parameters;
  const char* description;  // what it does, in a few words (docs/commands.md)
};

// Range classes protect the handlers: window numbers 0..3 (class 5), blend modes 0..18 (11), a
// frame rate of 1 and above (2), sizes 1..8192 (21), switches 0..1 (3).
constexpr Source kSource[] = {
    {0, "nop", "", "does nothing"},
    {1, "layer",
     "path:t number:n visible:n:3 opacity:n x:n y:n z:n saturation:n tone:n width:n:21 height:n:21 "
     "- - - - - - - - - - - - - texture_kind:n texture:n d3d_special:n d3d_draw:n fine_x:n "
     "fine_y:n scale_x:n scale_y:n rotate_z:n rotate_y:n rotate_x:n center_x:n center_y:n "
     "transform*3:n saturation2:n tone2:n extra:n crossfade:t crossfade_level:n reuse_buffer:n "
     "image:t share:t mask_copy:t - mask_progress:n mask:t mask_number:n mask_sharpness:n "
     "blend:n:11 - tag1:n tag2:n",
     "creates a layer or changes it: its picture, place, z-order, opacity, mask and blend mode"},
    {2, "layer_op",
     "target:t dest:t extra2:t extra3:t target_number:n dest_number:n extra2_number:n "
     "extra3_number:n - value1:r value2:r text:t x0:n y0:n x1:n y1:n new_width:n new_height:n "
     "fx0:n fy0:n fx1:n fy1:n fine_width:n fine_height:n resize:n resize2:n resize3:n resize4:n "
     "resize5:n rotate:n rotate_smooth:n saturation:n tone:n sepia:n draw_over:n draw_over2:n "
     "crossfade:n nothing:n keep_diff:n keep_equal:n trim:n margins:n brightness:n threshold:n "
     "flip_v:n flip_h:n mosaic:n blur:n blur_h:n blur_v:n blur_box:n glow:n shadow:n shuffle:n "
     "wave_h:n wave_v:n wave:n negative:n fill:n set_alpha:n fill_alpha:n alpha_fade:n swirl:n "
     "text_slot:n draw_text:n copy_props:n copy:n swap:n swap_all:n d3d_upload:n d3d_snapshot:n",
     "works on a layer's pixels: copies, resizing, rotation, filters, drawing text"},
    {3, "layer_delete", "path:t number:n", "deletes a layer (a layer set with everything in it)"},
    {4, "layer_info",
     "path:t number:n exists:n visible:n opacity:n x:n y:n z:n - mask_progress:n mask:n "
     "mask_sharpness:n blend:n width:n height:n scale_x:n scale_y:n transform*3:n texture_kind:n "
     "color_at:n alpha_at:n pixel_at:n own_color:n bounds:n tag1:n tag2:n find_child:n "
     "child_count:n child_name:n child_kind:n position:n out:o px:n py:n",
     "reads one value of a layer into a variable"},
    {5, "clipboard_set", "switch:n text:t", "puts a text on the clipboard"},
    {6, "clipboard_get", "switch:n out:o", "reads the clipboard"},
    {7, "csv_read", "file:t out:v", "reads a comma-separated file into a text array"},
    {8, "csv_count", "file:t switch:n out:o", "counts the fields of a comma-separated file"},
    {9, "nop9", "", "does nothing"},
    {10, "message_box",
     "caption:t message:t - - - - - - - default_text:t out_text:o out_number:o - ok_cancel:n "
     "yes_no:n yes_no_cancel:n input:n limit:n default_button:n icon:n suppress:n text2:t text3:t",
     "shows a message box or a text input box and gives back the answer"},
    {11, "block_else", "condition:n next_at:x",
     "an elseif or else branch (the assembler writes it)"},
    {12, "emote",
     "layer:t number:n setting*3:n switch235:n float*5:n switch253:n name:t name_switch:n "
     "transition:n names:n values:n count:n",
     "an E-mote character in a layer"},
    {13, "end", "restart:n", "ends the game; restart=1 starts it again"},
    // Parameter k + 2 sets the option byte of command k; parameter indexes stop at 99, so only
    // commands 1..97 can be reached.
    {14, "command_options", "p0:n p1:n p2:n option*97:n",
     "the per-command error switches: parameter k + 2 sets the switch of command k"},
    {15, "checked15", "?", "reads and range-checks its arguments; nothing else"},
    {16, "unused16", "", "no command has this id"},
    {17, "unused17", "", "no command has this id"},
    {18, "unused18", "", "no command has this id"},
    {19, "unused19", "", "no command has this id"},
    {20, "file_op",
     "path:t dest:t folder:t create_folder:n copy:n delete:n open:n run_wait:n program_args:t "
     "quality:n layer:t layer_number:n bmp:n png:n jpeg:n webp:n cache_group:n lower_case:n",
     "file operations: copy, delete, folders, running a program, saving a layer as a picture"},
    {21, "file_query", "folder:t file:t image:t sound:t exists:n size:n program:n out:o",
     "asks about files and folders: existence, size"},
    {22, "flash", "file:t show:n x:n y:n width:n height:n value:n", "a Flash movie"},
    {23, "flash_close", "", "closes the Flash movie"},
    {24, "flash_query",
     "playing:n variable:n x:n y:n width:n height:n frame:n value:n total:n out:n",
     "asks about the Flash movie"},
    {25, "real_declare", "variable:n value:r", "declares a real variable when it runs (dim real)"},
    {26, "text_settings",
     "slot:n font:n face:t antialias:n color1:n color2:n direction:n orientation:n overlay:n "
     "size:n height:n bold:n",
     "the settings of the text slots: font, size, colours, gradient, direction, bold"},
    {27, "text_info",
     "font_index:n face_name:n antialias:n color1:n color2:n direction:n orientation:n overlay:n "
     "size:n height:n bold:n font_count:n zero:n script_flag:n char_width:n char_height:n - text:t "
     "out:o",
     "reads a text setting or measures a character"},
    {28, "frame_rate", "fps:n:2 skipping:n:3", "the frame rate and frame skipping"},
    {29, "unused29", "", "no command has this id"},
    {30, "unused30", "", "no command has this id"},
    {31, "unused31", "", "no command has this id"},
    {32, "unused32", "", "no command has this id"},
    {33, "unused33", "", "no command has this id"},
    {34, "unused34", "", "no command has this id"},
    {35, "unused35", "", "no command has this id"},
    {36, "unused36", "", "no command has this id"},
    {37, "unused37", "", "no command has this id"},
    {38, "unused38", "", "no command has this id"},
    {39, "unused39", "", "no command has this id"},
    {40, "unused40", "", "no command has this id"},
    {41, "unused41", "", "no command has this id"},
    {42, "jump", "label:t", "goes to a label (goto)"},
    {43, "call_label", "label:t i*16:n r*16:r t*16:t", "calls a label with parameters (call)"},
    {44, "block_open", "condition:n else_at:x end_at:x", "opens a conditional block (if)"},
    {45, "block_skip", "", "leaves the current branch for the block's end"},
    {46, "block_leave", "count:n", "leaves blocks"},
    {47, "block_repeat", "count:n", "repeats blocks"},
    {48, "block_close", "", "closes a conditional block (endif)"},
    {49, "input_switches", "keyboard:n:3 joystick:n:3 mouse:n:3",
     "turns keyboard, joystick and mouse input on or off"},
    {50, "int_declare", "variable:n value:n",
     "declares an integer variable when it runs (dim int)"},
    {51, "nop51", "", "does nothing (its arguments are not read)"},
    {52, "label_exists", "label:t out:n query:n", "asks whether a label exists"},
    {53, "assign", "target:n value:r", "assignment (x = e, x += e, ...)"},
    {54, "load_data", "file:t slot:n dno:n target:v layer:t layer_number:n",
     "loads a saved data block from a save file or memory slot into a variable or a layer"},
    {55, "loop_open", "count:n end_at:x", "opens a loop (loop, while)"},
    {56, "loop_leave", "count:n", "leaves loops (break)"},
    {57, "loop_next", "count:n", "the next pass of loops (continue)"},
    {58, "loop_close", "", "closes a loop (endloop, endwhile)"},
    {59, "unused59", "", "no command has this id"},
    {60, "math",
     "out:o x:r y:r s:t sin:n asin:n sinh:n cos:n acos:n cosh:n tan:n atan:n atan2:n tanh:n "
     "sqrt:n abs:n exp:n log:n log10:n pow:n random:n crc32:n evaluate:n",
     "mathematics: trigonometry, roots, powers, logarithms, random numbers, CRC-32, arithmetic in "
     "a text"},
    {61, "project_position", "ints:v reals:v",
     "projects a position through the camera values of two arrays"},
    {62, "menu", "path:t text:t z:n shown:n enabled:n checked:n command:n",
     "defines or changes a menu item"},
    {63, "menu_popup", "path:t switch:n", "opens a popup menu at the cursor"},
    {64, "menu_delete", "path:t", "deletes a menu item"},
    {65, "menu_query", "out:o path:t text:n exists:n z:n shown:n enabled:n checked:n command:n",
     "asks about a menu item"},
    {66, "ignored66", "?", "reads its arguments; nothing else"},
    {67, "ignored67", "?", "reads its arguments; nothing else"},
    {68, "ignored68", "?", "reads its arguments; nothing else"},
    {69, "mouse_cursor",
     "mode:n idle:n wake_move:n wake_click:n wake_wheel:n x:n y:n shape:n hot_x:n hot_y:n layer:t",
     "the mouse cursor: shown, hidden after idle time, position, shape"},
    {70, "media_movie", "file:t switch:n x:n y:n width:n height:n volume:n:12",
     "plays a movie file (MPEG-1/2, MPEG-4, H.264, WMV) over the game window; the game picture "
     "waits while it plays"},
    {71, "media_movie_release", "", "releases the media-player movie"},
    {72, "media_movie_query", "playing:n x:n y:n width:n height:n volume:n probe:t out:o",
     "asks about the media-player movie"},
    {73, "movie_play", "layer:t number:n file:t - width:n height:n",
     "plays a Theora movie into a layer"},
    {74, "movie_stop", "", "stops the movie"},
    {75, "movie_query", "playing:n sample:n height:n volume:n probe:t out:n",
     "asks about the movie"},
    {76, "ignored76", "?", "reads its arguments; nothing else"},
    {77, "nop77", "", "does nothing"},
    {78, "registry_read", "key:t name:t out:o", "reads a value of the registry"},
    {79, "return", "i*16:n r*16:r t*16:t", "returns from a call with results (return)"},
    {80, "nop80", "", "does nothing"},
    {81, "message_end", "", "ends the message: the task waits, then the message buffer is cleared"},
    {82, "nop82", "", "does nothing"},
    {83, "nop83", "", "does nothing"},
    {84, "nop84", "", "does nothing"},
    {85, "unused85", "", "no command has this id"},
    {86, "save_data",
     "file:t slot:n dno:n target:v layer:t layer_number:n int_class*4:n real_class*4:n "
     "text_class*4:n",
     "saves variables or a layer's pixels into a data block, and the blocks into a save file or "
     "memory slot"},
    {87, "discard_data", "", "discards the data blocks built so far"},
    {88, "checked88", "?", "reads and range-checks its arguments; nothing else"},
    {89, "sound",
     "path:t audible:n file:t play:n pause:n fade:n start:n loop_start:n end:n play_count:n "
     "volume:n:12 pan:n:14 frequency:n:14 exists:n",
     "plays, stops, fades and pans sounds and music (voices and groups)"},
    {90, "sound_delete", "path:t", "deletes a sound voice or group"},
    {91, "sound_info",
     "path:t has_file:n audible:n playing:n paused:n volume:n pan:n frequency:n file_name:n "
     "format:n start:n loop_start:n end:n play_count:n plays_done:n position:n length:n channels:n "
     "bits:n rate:n level1:n level2:n pcm_owner:n out:o",
     "reads one value of a sound into a variable"},
    {92, "text_declare", "variable:n value:t", "declares a text variable when it runs (dim text)"},
    {93, "engine_options",
     "block_screensaver:n:3 run_in_background:n:3 width:n:21 height:n:21 timer*4:n:3",
     "engine options: screen saver, running in the background, the game size, the script timers"},
    {94, "script_info", "name:n count:n value:n emote:n file:n out:o",
     "asks about the script files"},
    {95, "task_start",
     "task:t flag_a:n flag_b:n z:n int*10:n real*10:n - - - - - - - - - - label:t state:t - now:n",
     "starts or restarts a task at a label"},
    {96, "task_end", "task:t", "ends a task"},
    {97, "task_info",
     "task:t out:o exists:n flag_a:n flag_b:n z:n file_name:n file:n line:n outer_file_name:n "
     "outer_file:n outer_line:n mark1:n mark2:n - - block_depth:n call_depth:n loop_depth:n "
     "state:n",
     "reads one value of a task into a variable"},
    {98, "text_file_to_array", "file:t lines:v clear_message:n",
     "reads a text file into a text array, a line per element"},
    {99, "checked99", "?", "reads and range-checks its arguments; nothing else"},
    {100, "tray_icon", "switch:n tip:t icon:t menu:t", "the notification-area icon"},
    {101, "ignored101", "?", "reads its arguments; nothing else"},
    {102, "text_op",
     "source:v dest:v delete:n extract:n first:n count:n convert:n upper:n upper_all:n lower:n "
     "lower_all:n to_wide:n to_narrow:n resize:n insert:n remove:n reset:n reset_int*4:n "
     "reset_real*4:n reset_text*4:n",
     "text and array operations: extracting, converting, inserting, removing, resetting"},
    {103, "variable_info",
     "variable:v out:o type:n char_width:n dimensions:n size*8:n length:n find:n smallest:n "
     "char_code:n find_int:n find_real:r find_text:t from:n to:n",
     "reads one fact about a variable: type, size, length, finding a value"},
    {104, "wait", "frames:n:1 ms:n:1",
     "ends the task's turn for a number of frames or milliseconds"},
    {105, "window",
     "window:n:5 title:t opacity:n visible:n x:n y:n stacking:n picture_width:n picture_height:n "
     "display_width:n display_height:n activate:n maximise_box:n full_screen:n minimised:n "
     "toggle_maximised:n maximise_allowed:n minimise_allowed:n close_mode:n flash_count:n "
     "flash_interval:n layer_set:t menu_bar:t shape_layer:t drag_layer:t resizable:n",
     "creates or changes a window: title, place, size, full screen, layer set, menu bar"},
    {106, "window_hide", "window:n:5", "hides a window"},
    {107, "window_query",
     "window:n:5 out:o exists:n opacity:n visible:n active:n title:n x:n y:n - picture_width:n "
     "picture_height:n client_width:n client_height:n monitor:n full_screen:n maximised:n "
     "minimised:n",
     "reads one value of a window into a variable"},
    {108, "message_literal", "text:l", "appends a text to the message buffer"},
    {109, "sequence", "layer:t number:n file:t frame:n",
     "shows a frame of a picture sequence in a layer"},
    {110, "sequence_release", "layer:t number:n", "releases a layer's picture sequence"},
    {111, "sequence_query", "layer:t number:n out:o frames:n value1:n value2:n value3:n",
     "asks about a layer's picture sequence"},
    {112, "message_value", "value:r", "appends a value (number or text) to the message buffer"},
    {113, "unused113", "", "no command has this id"},
    {114, "unused114", "", "no command has this id"},
    {115, "unused115", "", "no command has this id"},
    {116, "system_command",
     "operation:n out:o a:n b:n c:n d:n - - - - - - - - - - - - - - - - text_a:t text_b:t "
     "text_c:t",
     "system operations (the operation number chooses)"},
    {117, "unused117", "", "no command has this id"},
    {118, "unused118", "", "no command has this id"},
    {119, "unused119", "", "no command has this id"},
    {120, "unused120", "", "no command has this id"},
};

// What a parameter means, its units and its default, in a few words (docs/commands.md); a
// parameter without a note has none in the reference rather than a guess. "NAME*" notes every
// parameter of the group NAME1, NAME2, ...
struct ParameterNote {
  // The command's name as written in kSource, not its id. Renaming a row therefore means renaming
  // its notes too, or parameter_notes_match() fails.
  const char* command;
  // Either a full parameter name or a group name with a trailing '*'. A full name may also pick
  // out a single member of a group, such as "int3" of "int*10", because the check resolves it
  // through parameter_index().
  const char* parameter;
  const char* meaning;
};

// The order of the notes matters only where two of them fit the same parameter: note_for() takes
// the first. A note for one member of a group has to stand before the group's "NAME*" note to have
// an effect.
constexpr ParameterNote kParameterNotes[] = {
    {"clipboard_set", "switch", "must be given"},
    {"clipboard_set", "text", "the text"},
    {"clipboard_get", "switch", "must be given"},
    {"clipboard_get", "out", "the text variable that receives it"},
    {"csv_read", "file", "the file name"},
    {"csv_read", "out", "the text array that receives the fields"},
    {"csv_count", "file", "the file name"},
    {"csv_count", "switch", "must be given"},
    {"csv_count", "out", "the number variable that receives the count"},
    {"message_box", "caption", "the box's caption"},
    {"message_box", "message", "the message"},
    {"message_box", "default_text", "the input box's first text"},
    {"message_box", "out_text", "the text variable that receives the input"},
    {"message_box", "out_number", "the variable that receives the answer"},
    {"message_box", "ok_cancel", "OK and Cancel buttons"},
    {"message_box", "yes_no", "Yes and No buttons"},
    {"message_box", "yes_no_cancel", "Yes, No and Cancel buttons"},
    {"message_box", "input", "an input box"},
    {"message_box", "limit", "the input's length limit"},
    {"message_box", "text2", "read and kept, not shown"},
    {"message_box", "text3", "read and kept, not shown"},
    {"file_op", "path", "the path worked on"},
    {"file_op", "dest", "the copy's destination"},
    {"file_op", "folder", "a folder"},
    {"file_op", "quality", "JPEG or WebP quality, or the PNG level"},
    {"file_op", "layer", "the layer saved as a picture"},
    {"file_op", "layer_number", "appended to the layer name as .N"},
    {"file_op", "lower_case", "lower-cases the path"},
    {"file_query", "folder", "a folder path"},
    {"file_query", "file", "a file name"},
    {"file_query", "image", "a picture name"},
    {"file_query", "sound", "a sound name"},
    {"file_query", "exists", "asks: whether it exists"},
    {"file_query", "size", "asks: its size"},
    {"file_query", "program", "asks: its associated program"},
    {"file_query", "out", "the variable that receives the answer"},
    {"layer", "path", "the layer path; a trailing / makes a layer set"},
    {"layer", "number",
     "appended to the path as .N; a new layer without z takes it as its z-order"},
    {"layer", "visible", "1 shown, 0 hidden"},
    {"layer", "opacity", "0 (clear) .. 256 (opaque); += and -= stop at the ends"},
    {"layer", "x", "position in pixels"},
    {"layer", "y", "position in pixels"},
    {"layer", "z", "z-order among its siblings, at least 1; a new layer needs one"},
    {"layer", "saturation", "0..256"},
    {"layer", "tone", "colour tone 0..0x1000000"},
    {"layer", "width",
     "pixels: a layer set's canvas; on a picture (with height) cuts or extends it"},
    {"layer", "height", "pixels, as width"},
    {"layer", "fine_x", "position in 1/100 pixel"},
    {"layer", "fine_y", "position in 1/100 pixel"},
    {"layer", "scale_x", "1/100 percent (default 10000)"},
    {"layer", "scale_y", "1/100 percent (default 10000)"},
    {"layer", "rotate_z", "1/100 degree"},
    {"layer", "rotate_y", "1/100 degree"},
    {"layer", "rotate_x", "1/100 degree"},
    {"layer", "center_x", "rotation centre in 1/100 pixel"},
    {"layer", "center_y", "rotation centre in 1/100 pixel"},
    {"layer", "saturation2", "second saturation 0..256"},
    {"layer", "tone2", "second colour tone 0..0x1000000"},
    {"layer", "crossfade", "the layer path of the cross-fade partner"},
    {"layer", "crossfade_level", "0..256"},
    {"layer", "reuse_buffer", "0..1: a resize into this layer may reuse its larger buffer"},
    {"layer", "image",
     "picture file (the extension may be left out); \"\" makes a 1 x 1 clear picture"},
    {"layer", "share", "path of a layer whose picture this one shares"},
    {"layer", "mask_copy",
     "path of a layer of the same size whose blue bytes become this layer's alpha"},
    {"layer", "mask_progress", "progress of the transition through the mask, 0..256"},
    {"layer", "mask", "path of the mask layer of a transition"},
    {"layer", "mask_number", "appended to the mask path as .N"},
    {"layer", "mask_sharpness", "sharpness of the transition's edge"},
    {"layer", "blend", "blend mode 0..18 (1 adds, 3 multiplies)"},
    {"layer", "tag1", "a number of the script's own (layer_info find_child finds it)"},
    {"layer", "tag2", "a number of the script's own"},
    {"layer_delete", "path", "the layer path"},
    {"layer_delete", "number", "appended to the path as .N"},
    {"layer_info", "path", "the layer path"},
    {"layer_info", "number", "appended to the path as .N"},
    {"layer_info", "out",
     "the variable that receives the answer (0 or \"\" when the layer is missing)"},
    {"layer_info", "exists", "asks: 1 when the layer exists"},
    {"layer_info", "mask", "asks: the mask path (a text)"},
    {"layer_info", "child_count", "asks: the number of children of a layer set"},
    {"layer_info", "child_name", "asks: the name of the child at `position`"},
    {"layer_info", "child_kind", "asks: 1 when the child at `position` is a layer set, 0 a layer"},
    {"layer_info", "position", "a child's position from the top (default 1)"},
    {"layer_info", "find_child",
     "asks: the position of the first child whose tag1 (and tag2) match; 0 none"},
    {"layer_info", "color_at",
     "asks: colour 0xRRGGBB under the mouse of window N - 1 (or px, py); -1 outside"},
    {"layer_info", "alpha_at", "asks: alpha of that pixel; -1 outside"},
    {"layer_info", "pixel_at", "asks: that pixel as 0xAARRGGBB; -1 outside"},
    {"layer_info", "own_color", "asks: colour of the layer's own pixel (px, py); -1 outside"},
    {"layer_info", "bounds",
     "asks: the box of the pixels with alpha above py: px 1 top, 2 bottom, 3 left, 4 right"},
    {"layer_info", "px", "x of a point"},
    {"layer_info", "py", "y of a point"},
    {"text_settings", "slot", "the text slot to set (0 is the message text's)"},
    {"text_settings", "font", "font by its place in the font list, from 1"},
    {"text_settings", "face", "font by face name"},
    {"text_settings", "antialias", "anti-aliasing on or off"},
    {"text_settings", "color1", "colour 0xRRGGBB"},
    {"text_settings", "color2", "second colour of a gradient, 0xRRGGBB"},
    {"text_settings", "direction", "gradient direction 0..8"},
    {"text_settings", "orientation", "0..8 stored, 0..3 drawn"},
    {"text_settings", "overlay", "0..1"},
    {"text_settings", "size", "0..256"},
    {"text_settings", "height", "0..256"},
    {"text_settings", "bold", "0..1"},
    {"text_info", "out", "the variable that receives the answer"},
    {"text_info", "text", "the text whose first character char_width and char_height measure"},
    {"text_info", "font_count", "1 asks: the number of fonts in the list"},
    {"frame_rate", "fps", "frames per second (default 60)"},
    {"frame_rate", "skipping", "frame skipping: 1 on (default), 0 off"},
    {"end", "restart", "1 starts the game again"},
    {"jump", "label", "the label to go to"},
    {"call_label", "label", "the label to call"},
    {"return", "i*", "integer results, read by the caller as system value 60"},
    {"return", "r*", "real results (system value 61)"},
    {"return", "t*", "text results (system value 62)"},
    {"call_label", "i*", "integer parameters, read as system value 53 (int param[17] = 0 id=53)"},
    {"call_label", "r*", "real parameters (system value 54)"},
    {"call_label", "t*", "text parameters (system value 55)"},
    {"block_open", "condition", "the condition: the block runs when it is not 0"},
    {"block_open", "else_at", "where the next branch begins"},
    {"block_open", "end_at", "where the block ends"},
    {"block_else", "condition", "the branch's condition (absent: else)"},
    {"block_else", "next_at", "where the next branch begins"},
    {"block_leave", "count", "how many blocks"},
    {"block_repeat", "count", "how many blocks"},
    {"loop_open", "count", "number of passes; -1 runs until break"},
    {"loop_open", "end_at", "where the loop ends"},
    {"loop_leave", "count", "how many loops (default 1)"},
    {"loop_next", "count", "how many loops (default 1)"},
    {"label_exists", "label", "the label name"},
    {"label_exists", "out", "receives 1 when the label exists, else 0"},
    {"label_exists", "query", "must be given for the question to be asked"},
    {"assign", "target", "the variable (element) assigned"},
    {"assign", "value", "the value"},
    {"int_declare", "variable", "the variable declared"},
    {"int_declare", "value", "its initial value"},
    {"real_declare", "variable", "the variable declared"},
    {"real_declare", "value", "its initial value"},
    {"text_declare", "variable", "the variable declared"},
    {"text_declare", "value", "its initial value"},
    {"task_start", "task", "task name; empty: the current task"},
    {"task_start", "flag_a", "run flag A"},
    {"task_start", "flag_b", "run flag B"},
    {"task_start", "z", "z-order: in each pass tasks run from the highest down (a new task: 1)"},
    {"task_start", "int*", "integer task parameters 1..10 (system value 67)"},
    {"task_start", "real*", "real task parameters 1..10 (system value 68)"},
    {"task_start", "label", "the label where the task starts"},
    {"task_start", "state", "a task state text to restore"},
    {"task_start", "now", "run the task in this pass; with z, z is the resume id"},
    {"task_end", "task", "task name (not SYSTEM); absent: the current task"},
    {"task_info", "task", "task name; absent: the current task"},
    {"task_info", "out", "the variable that receives the answer"},
    {"task_info", "exists", "asks: 1 when the task exists"},
    {"task_info", "z", "asks: its z-order"},
    {"task_info", "line", "asks: the line of its position"},
    {"task_info", "file_name", "asks: the source name of its script file (a text)"},
    {"task_info", "state", "asks: its task state text"},
    {"wait", "frames", "frames to wait (passes in which the task is visited)"},
    {"wait", "ms", "milliseconds to wait"},
    {"math", "out", "the variable that receives the result"},
    {"math", "x", "the operand"},
    {"math", "y", "the second operand (pow, atan2, random)"},
    {"math", "s", "the text operand (crc32, evaluate)"},
    {"math", "sin", "chooses sin x (radians); so do the other function names"},
    {"math", "atan2",
     "chooses the angle in radians, -pi..pi, of the point whose horizontal coordinate is y and "
     "vertical x"},
    {"math", "pow", "chooses x to the power y"},
    {"math", "random", "chooses a random integer from x to y, both included"},
    {"math", "crc32", "chooses the CRC-32 of the bytes of s"},
    {"math", "evaluate", "chooses the integer value of the arithmetic written in s (2+3*4)"},
    {"project_position", "ints", "the integer array of the projection"},
    {"project_position", "reals",
     "the real array of the projection; results go to elements 31..34"},
    {"engine_options", "run_in_background",
     "1: scripts keep running while the game window is inactive"},
    {"engine_options", "width", "new game picture width (with height)"},
    {"engine_options", "height", "new game picture height (with width)"},
    {"engine_options", "timer*", "1 runs script timer 1, 0 stops it; timer2..4 likewise"},
    {"script_info", "out", "the variable that receives the answer"},
    {"script_info", "count", "asks: the number of script files"},
    {"script_info", "name", "asks: the source name of script file `file` (from 1)"},
    {"script_info", "file", "the script file asked about, from 1"},
    {"message_literal", "text", "the text appended, as it is"},
    {"message_value", "value", "a number (in decimal) or a text appended"},
    {"sound", "path", "voice path; a trailing / names a group"},
    {"sound", "audible", "the voice's sound on or off"},
    {"sound", "file", "sound file (.ogg or .wav; the extension may be left out)"},
    {"sound", "play", "1 plays, another value stops (both with fade)"},
    {"sound", "pause", "1 pauses, 0 goes on"},
    {"sound", "fade", "fade time in ms of play and stop"},
    {"sound", "start", "start position in ms"},
    {"sound", "loop_start", "loop start in ms"},
    {"sound", "end", "end position in ms"},
    {"sound", "play_count", "how many times it plays"},
    {"sound", "volume", "0..256"},
    {"sound", "pan", "0..512"},
    {"sound", "frequency", "0..512"},
    {"sound", "exists", "asks nothing and changes nothing"},
    {"media_movie", "file",
     "movie file in the game folder; a file that cannot be opened is ignored"},
    {"media_movie", "switch", "1 starts the movie, 0 stops it, other values do nothing"},
    {"media_movie", "x", "left edge in game pixels (default 0 with a new file)"},
    {"media_movie", "y", "top edge in game pixels (default 0 with a new file)"},
    {"media_movie", "width", "width in game pixels (default the game's width with a new file)"},
    {"media_movie", "height", "height in game pixels (default the game's height with a new file)"},
    {"media_movie", "volume", "0..256, 256 unchanged; applies at once"},
    {"media_movie_query", "playing", "asks: 1 while the movie plays"},
    {"media_movie_query", "x", "asks: the stored left edge"},
    {"media_movie_query", "y", "asks: the stored top edge"},
    {"media_movie_query", "width", "asks: the stored width"},
    {"media_movie_query", "height", "asks: the stored height"},
    {"media_movie_query", "volume", "asks: the volume (256 after media_movie_release)"},
    {"media_movie_query", "probe",
     "asks what the file is: 1 MPEG-1 system stream, 2 MPEG-2 program stream, 255 other, "
     "0 cannot be opened"},
    {"media_movie_query", "out", "the variable that receives the answer"},
    {"sound_delete", "path", "voice or group path; a group goes with everything in it"},
    {"sound_info", "path", "voice or group path"},
    {"sound_info", "out", "the variable that receives the answer"},
    {"save_data", "file", "save file name in the save folder (.sd)"},
    {"save_data", "slot", "memory slot"},
    {"save_data", "dno", "data block number 1..1024"},
    {"save_data", "target", "the variable saved"},
    {"save_data", "layer", "the layer whose pixels are saved"},
    {"save_data", "layer_number", "appended to the layer path as .N"},
    {"load_data", "file", "save file name in the save folder (.sd)"},
    {"load_data", "slot", "memory slot"},
    {"load_data", "dno", "data block number 1..1024"},
    {"load_data", "target", "the variable restored"},
    {"load_data", "layer", "the layer restored"},
    {"load_data", "layer_number", "appended to the layer path as .N"},
    {"text_file_to_array", "file", "the text file"},
    {"text_file_to_array", "lines", "the text array that receives its lines"},
    {"text_file_to_array", "clear_message", "1 also clears the message buffer"},
    {"window", "window", "window number 0..3 (0 is the game window)"},
    {"window", "title", "title text"},
    {"window", "layer_set", "the layer set the window shows"},
    {"window", "menu_bar", "path of the menu of its menu bar"},
    {"window", "full_screen", "full screen on or off"},
    {"window_hide", "window", "window number 0..3"},
    {"window_query", "window", "window number 0..3"},
    {"window_query", "out", "the variable that receives the answer"},
    {"menu", "path", "menu item path"},
    {"menu", "text", "its text"},
    {"menu", "z", "its place among its siblings"},
    {"menu", "command", "the command id that choosing it gives (system value 132)"},
    {"menu_popup", "path", "the menu to open"},
    {"menu_popup", "switch", "must be 1"},
    {"menu_delete", "path", "menu item path"},
    {"menu_query", "out", "the variable that receives the answer"},
    {"menu_query", "path", "menu item path"},
    {"tray_icon", "switch", "1 shows or updates the icon, another value removes it"},
    {"tray_icon", "tip", "tip text"},
    {"tray_icon", "icon", "the layer the icon is made from"},
    {"tray_icon", "menu", "path of its menu"},
};

// The runtime names command ids and parameter indexes in vm/command_ids.h and
// vm/command_parameters.h; these checks keep those names and this table from drifting apart.
constexpr const Source* source_of(int id) {
  // A linear search, which is cheap enough because its callers are the compile-time checks. They
  // must test the result for null before they read the row's name or parameters.
  for (const Source& s : kSource)
    if (s.id == id) return &s;
  return nullptr;
}

// The index of parameter `wanted` in a parameter text, read as build() reads it; -1 if absent.
constexpr int parameter_index(std::string_view text, std::string_view wanted) {
  // Index of the item about to be read. A plain item or "-" moves it on by 1 and a group by its
  // repeat count. In "layer:t number:n setting*3:n switch235:n" the names layer and number take 0
  // and 1, the group takes 2 to 4, and switch235 is found at 5.
  int index = 0;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    const std::string_view item = text.substr(0, space);
    // The last item has no space after it: substr(0, npos) above has then taken the whole rest,
    // and the text is set to empty so that the loop ends.
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // Two spaces in a row give an empty item, which takes no index. The row strings are joined
    // from several literals, so a doubled space at a seam does no harm; build() skips it in the
    // same way.
    if (item.empty()) continue;
    if (item == "-") {
      // A "-" uses up an index but has no name to compare. The pN names that build() gives such
      // places are unknown here, so looking for one returns -1 unless the row spells it out, as
      // command_options does with p0 to p2.
      ++index;
      continue;
    }
    std::string_view name = item.substr(0, item.find(':'));
    int repeat = 0;
    if (const size_t star = name.find('*'); star != std::string_view::npos) {
      // The digits are added up by hand because std::atoi cannot be used in a constant expression.
      // "option*97" gives 9, then 9 * 10 + 7 = 97, and the name is then cut to "option".
      for (char c : name.substr(star + 1)) repeat = repeat * 10 + (c - '0');
      name = name.substr(0, star);
    }
    // No '*' was found, so the item is a single parameter and the whole name must be equal. A
    // count of 0 therefore means "not repeated", the same convention as in build().
    if (repeat == 0) {
      if (name == wanted) return index;
      ++index;
      continue;
    }
    // A group matches when the wanted name starts with the group's name and has something after
    // it; the bare group name is not a parameter. For "option5" in command_options the group
    // begins at index 3 and k becomes 5, so the result is 3 + 5 - 1 = 7, which agrees with
    // parameter k + 2 setting the switch of command k.
    if (wanted.substr(0, name.size()) == name && wanted.size() > name.size()) {
      int k = 0;
      // A character that is not a digit drives k far below zero, and a digit after it keeps it
      // negative: "x2" gives -1000, then -9998. The range test below then rejects the name, so a
      // parameter that merely begins like the group is not taken for a member.
      for (char c : wanted.substr(name.size()))
        k = c >= '0' && c <= '9' ? k * 10 + (c - '0') : -1000;
      // The suffixes count from 1, hence the - 1. A number outside 1..repeat is no match here, but
      // the scan goes on, since a later item may carry exactly that name.
      if (k >= 1 && k <= repeat) return index + k - 1;
    }
    // The group takes all its indexes even when the wanted name was not in it; otherwise the items
    // after it would be counted too low.
    index += repeat;
  }
  return -1;
}

// Checks the table against the runtime in two steps. The loop goes from the runtime's names to the
// rows, so by itself it would not notice a row that exists only here; comparing the row count with
// command::kCount covers that. Adding a command therefore means changing both the header and this
// table.
constexpr bool command_names_match() {
  if (std::size(kSource) != size_t(command::kCount)) return false;
  for (const command::NamedCommand& c : command::kNamedCommands) {
    const Source* s = source_of(c.id);
    if (!s || std::string_view(s->name) != c.name) return false;
  }
  return true;
}

// Compares positions as well as names: each parameter the runtime names must be found in its row
// at the same index. An item inserted in the middle of a row is caught as soon as a named
// parameter stands behind it. Parameters that the runtime does not name are not compared.
constexpr bool parameter_names_match() {
  for (const parameter::NamedParameter& p : parameter::kNamedParameters) {
    const Source* s = source_of(p.command);
    // The null test has to come first, because || then keeps s->parameters from being read for an
    // unknown command id.
    if (!s || parameter_index(s->parameters, p.name) != p.index) return false;
  }
  return true;
}

// True when the parameter text has the repeated group `name` (written NAME*N).
constexpr bool has_group(std::string_view text, std::string_view name) {
  // Tries each occurrence of the name until one stands at the start of an item and is followed
  // directly by '*'. Looking for "t" in "label:t i*16:n r*16:r t*16:t" first finds the kind letter
  // of label, which follows a colon and is passed over, and ends at the last item. The size test
  // keeps the read of the next character inside the text.
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1))
    if ((at == 0 || text[at - 1] == ' ') && at + name.size() < text.size() &&
        text[at + name.size()] == '*')
      return true;
  return false;
}

// Every note names a command and a parameter of the table.
constexpr const Source* source_named(std::string_view name) {
  // Notes refer to commands by name, so this is the counterpart of source_of(). It compares whole
  // names, and null tells parameter_notes_match() that a note belongs to no row.
  for (const Source& s : kSource)
    if (std::string_view(s.name) == name) return &s;
  return nullptr;
}
// Goes from the notes to the rows, not the other way round, so a parameter without a note passes.
// A misspelt command, a misspelt parameter, or a '*' on a parameter that is not a group makes it
// false.
constexpr bool parameter_notes_match() {
  for (const ParameterNote& n : kParameterNotes) {
    const Source* s = source_named(n.command);
    std::string_view p = n.parameter;
    // The '*' decides which test applies. "timer*" loses its star and must be written as a group
    // in the row, which has_group() tells; a note without a star must lead to an index through
    // parameter_index(). Passing a bare group name to parameter_index() would not work, since it
    // answers -1 for it.
    const bool group = !p.empty() && p.back() == '*';
    if (group) p.remove_suffix(1);
    if (!s || (group ? !has_group(s->parameters, p) : parameter_index(s->parameters, p) < 0))
      return false;
  }
  return true;
}

// These run in the compiler, so a mismatch stops the build and nothing is checked at run time. The
// functions they call must be constexpr and defined above this point. The messages do not say
// which entry is wrong; compare the row last edited with the header.
static_assert(command_names_match(), "vm/command_ids.h and the command table disagree");
static_assert(parameter_notes_match(), "a parameter note names no parameter of the table");
static_assert(parameter_names_match(), "vm/command_parameters.h and the command table disagree");

// Finds the description of one expanded parameter. A note fits when its name is equal, or when it
// ends in '*' and the parameter is the part before the star followed by digits. For "i12" of
// return the note "i*" fits: the prefix is "i" and the rest is "12". The result is empty when no
// note fits, which is normal. The upper end of a group is not tested here; build() asks with names
// it has made itself.
std::string note_for(std::string_view command, std::string_view parameter) {
  for (const ParameterNote& n : kParameterNotes) {
    if (command != n.command) continue;
    std::string_view p = n.parameter;
    if (p == parameter) return n.meaning;
    // A group note: the parameter is the group's name and a number.
    if (!p.empty() && p.back() == '*' &&
        parameter.substr(0, p.size() - 1) == p.substr(0, p.size() - 1) &&
        parameter.size() > p.size() - 1 &&
        parameter.find_first_not_of("0123456789", p.size() - 1) == std::string_view::npos)
      return n.meaning;
  }
  return {};
}

// Expands the rows into objects, one per row and in the same order. An entry's place in
// c.parameters is its parameter index, so each item must add exactly as many entries as
// parameter_index() counts for it. If the two differ, the compile-time checks no longer vouch for
// the indexes used at run time.
std::vector<SdkCommand> build() {
  std::vector<SdkCommand> out;
  for (const Source& s : kSource) {
    SdkCommand c;
    c.id = s.id;
    c.name = s.name;
    c.description = s.description;
    std::string_view text = s.parameters;
    // "?" is not the same as an empty text. An empty text means a command without parameters, and
    // the loop below simply does not run; "?" marks the parameters as unknown, and
    // command_table_for_ktc() then offers p0 to p99 for it. This branch must come before the
    // splitting, because "?" has no colon and no kind.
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
        // The size before the push is the index the placeholder will have, so its name states its
        // own position. In layer_op eight parameters come before the "-", which therefore becomes
        // "p8".
        p.name = "p" + std::to_string(c.parameters.size());
        // Keeps the place from counting as a named parameter: find_parameter() passes over it in
        // its name search, though a script can still reach the index through the pN form.
        p.defined = false;
        c.parameters.push_back(p);
        continue;
      }
      std::string_view name = item.substr(0, item.find(':'));
      // Must be taken before the name is shortened below: for "option*97:n" the name still
      // includes "*97" here, so that its size + 1 leads just past the colon. An item without a
      // colon would put the start beyond its end, and substr would throw std::out_of_range.
      std::string_view rest = item.substr(name.size() + 1);
      const char kind = rest[0];
      // With a class, the text looks like "n:21", so the digits start at offset 2; without one,
      // the size is 1 and the class is 0. The view is not terminated, but it points into the row's
      // string literal, where atoi stops at the next space or at the closing null. The value is
      // kept in a byte, so a class must not exceed 255.
      const uint8_t range_class = rest.size() > 2 ? uint8_t(std::atoi(rest.data() + 2)) : 0;
      int repeat = 0;
      if (size_t star = name.find('*'); star != std::string_view::npos) {
        repeat = std::atoi(std::string(name.substr(star + 1)).c_str());
        name = name.substr(0, star);
      }
      // One loop serves both forms. Without a group, repeat is 0 and it runs once with k = 0, and
      // no number is added to the name. For "setting*3" it runs with k = 1, 2 and 3 and makes
      // setting1, setting2 and setting3 at consecutive indexes.
      for (int k = repeat ? 1 : 0; k <= repeat; ++k) {
        SdkParameter p;
        p.name = std::string(name) + (repeat ? std::to_string(k) : "");
        // Folds the kind letters into three kinds. 'n', 'o' and 'v' are numeric, 't' is text, and
        // whatever is left, which includes 'r', 'l' and 'x', is raw. What the folding loses is
        // kept in the flags below, so code that must tell an answer variable from a plain number
        // has to look at `output` or `variable` and not at the kind.
        p.kind = kind == 't'                                 ? ParameterKind::text
                 : kind == 'n' || kind == 'o' || kind == 'v' ? ParameterKind::numeric
                                                             : ParameterKind::raw;
        // The four flags compare the same letter with different values, so at most one of them is
        // true; for 'n', 't' and 'r' all are false.
        p.output = kind == 'o';
        p.variable = kind == 'v';
        p.literal = kind == 'l';
        p.index = kind == 'x';
        // The members of a group share the class written once in the row: "timer*4:n:3" gives
        // class 3 to timer1, timer2, timer3 and timer4.
        p.range_class = range_class;
        c.parameters.push_back(p);
      }
    }
    // Runs after the splitting because the notes are looked up by the finished names, with the
    // group numbers already added. Commands marked "?" left the loop earlier and have no
    // parameters to describe.
    for (SdkParameter& p : c.parameters) p.description = note_for(c.name, p.name);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

// The table is built at the first call and kept until the program ends; since C++11 the language
// makes this initialisation run once even when threads call it together. The table is const and
// does not change afterwards, so references to it and pointers into it stay valid between calls.
const std::vector<SdkCommand>& command_definitions() {
  static const std::vector<SdkCommand> table = build();
  return table;
}

// Compares whole names, with upper and lower case distinct, and returns null for an unknown one.
// The pointer leads into the shared table, so the caller must not delete it. Rows for unused ids
// are found like the others; a caller that wants to refuse them has to do so itself.
const SdkCommand* find_command(std::string_view name) {
  for (const auto& c : command_definitions())
    if (c.name == name) return &c;
  return nullptr;
}

// Turns a parameter name into its index, or -1. Names from the table are tried first, then the
// general form pN for N from 0 to 99. The second form does not depend on how many parameters the
// command has: "p50" for wait, which has two, gives 50. Test the result against
// command.parameters.size() before using it as a subscript there.
int find_parameter(const SdkCommand& command, std::string_view name) {
  for (size_t i = 0; i < command.parameters.size(); ++i)
    if (command.parameters[i].defined && command.parameters[i].name == name) return int(i);
  // Accepts 'p' followed by nothing but digits. The size test keeps out a lone "p", which would
  // otherwise pass, since no character after it could fail the digit test. Names such as "px" or
  // "path" that the command does not have fail at their second character and end in -1.
  if (name.size() > 1 && name[0] == 'p' && name.find_first_not_of("0123456789", 1) == name.npos) {
    int n = std::atoi(std::string(name.substr(1)).c_str());
    // Parameter indexes stop at 99, so "p99" gives 99 and "p100" falls through to -1.
    if (n < 100) return n;
  }
  return -1;
}

// Makes a new table at each call and returns it by value, so the caller may change it without
// touching the shared definitions. Only names, kinds and range classes are carried over; the
// descriptions and the output, variable, literal and index flags stay behind in SdkCommand.
CommandTable command_table_for_ktc() {
  CommandTable t;
  for (const auto& c : command_definitions()) {
    CommandDefinition d;
    d.name = c.name;
    // The "-" places are copied too, under their pN names. Leaving them out would move the
    // parameters behind them: value1 of layer_op is at index 9 because p8 stands before it, and
    // would slip to 8.
    for (const auto& p : c.parameters) d.parameters.push_back({p.name, p.kind, p.range_class});
    // A command known only by name accepts any of the 100 parameter indexes as numbers, so
    // that scripts can already use it with pN names.
    if (!c.parameters_known)
      for (int i = 0; i < 100; ++i)
        d.parameters.push_back({"p" + std::to_string(i), ParameterKind::numeric, 0});
    // Added in row order, for commands with and without known parameters alike, so the place in
    // t.definitions equals the command id as long as kSource is sorted by id without gaps.
    t.definitions.push_back(std::move(d));
  }
  // Fills the slots with their own numbers: slot 0 holds 0, slot 5 holds 5. The entries are cast
  // to a byte, so they stay distinct for up to 256 slots.
  for (size_t s = 0; s < t.key_slots.size(); ++s) t.key_slots[s] = uint8_t(s);
  const auto& texts = file_error_texts();
  // The number of texts is set by the table's own container, and texts[i] is not range-checked.
  // The list in file_error_texts() has 37 entries, for 0 to 36, and must not become shorter than
  // t.file_error_texts.
  for (size_t i = 0; i < t.file_error_texts.size(); ++i) t.file_error_texts[i] = texts[i];
  return t;
}

// The position of a text is its error number, in the usual C errno numbering: 2 is "No such file
// or directory", 13 "Permission denied", 22 "Invalid argument". The "Unknown error" entries at 15,
// 26 and 35 hold places open; removing one would give the texts after it the wrong numbers. The
// list is built once and returned by reference.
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
