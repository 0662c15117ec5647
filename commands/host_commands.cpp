// The host commands: clipboard (5, 6), comma-separated files (7, 8), message and input boxes (10),
// file operations and layer image saving (20), file queries (21).
#include "commands/host_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "base/errors.h"
#include "base/format.h"
#include "base/pixel_buffer.h"
#include "base/run_state.h"
#include "base/sjis.h"
#include "base/sjis_text.h"
#include "codecs/image_writers.h"
#include "commands/command_context.h"
#include "commands/layer_commands.h"
#include "graphics/font_list.h"
#include "graphics/layer_tree.h"
#include "host/csv_fields.h"
#include "host/debug_log.h"
#include "host/host_state.h"
#include "persistence/settings_files.h"
#include "presentation/message_box.h"
#include "presentation/text_dialog.h"
#include "resources/file_layer.h"
#include "resources/loose_files.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/script_data.h"
#include "vm/variable_store.h"

namespace kestro {

using Use = host::HostPaths::Use;

namespace {

// The limit counts the Shift_JIS bytes kept after control characters are dropped, not the length
// of the text on the clipboard.
constexpr size_t kClipboardBytes = 1024;
constexpr size_t kInputTextBytes = 4095;  // a text element's capacity

// The variable element that parameter k names (id -1 when the instruction does not give it).
struct Element {
  // A negative id tells the store helpers below that no output is wanted, so handlers can pass an
  // absent output on without testing it.
  int32_t id = -1;
  int64_t index = 0;
};
// argument_given returns the position of the argument, 0 when absent. That position, not the
// parameter number k, is what argument() takes.
Element element_at(const Dispatcher& d, int k) {
  const int p = d.argument_given(k);
  if (!p) return {};
  const VariableReference& r = d.argument(p).reference;
  return {r.target_id, r.target_element};
}
// An absent output counts as success. Any nonzero result of the store becomes -1, which the
// handlers return as their own result.
int store_number(HostCommandContext& c, const Element& e, int64_t value) {
  if (e.id < 0) return 0;
  return c.script.variables.store_number(e.id, e.index, value) == 0 ? 0 : -1;
}
int store_text(HostCommandContext& c, const Element& e, std::string_view text) {
  if (e.id < 0) return 0;
  return c.script.variables.store_text(e.id, e.index, text) == 0 ? 0 : -1;
}
// An absent text parameter and an empty one both give the empty string. A handler that must tell
// them apart has to ask argument_given.
std::string text_of(const Dispatcher& d, int k) {
  return std::string(d.text(k).value_or(std::string_view()));
}

std::string slashes_to_backslashes(std::string_view text) {
  return replace_sjis_char(text, '/', '\\');
}

// A name that starts at the root of the disk ("\home\...") rather than in the game folder.
bool rooted(std::string_view sjis_name) {
  return !sjis_name.empty() && (sjis_name[0] == '\\' || sjis_name[0] == '/');
}

// Only the tail of the path is lower-cased, so the extension passed in must already be lower case.
// "SHOT.PNG" matches ".png", while "a.jpeg" does not match ".jpg".
bool has_extension(std::string_view path, std::string_view extension) {
  if (path.size() < extension.size()) return false;
  return sjis_ascii_lower(path.substr(path.size() - extension.size())) == extension;
}

// A game file's bytes: names in the game folder through the file layer (packs, then loose files,
// with its error reports), rooted names from the other allowed folders straight from the disk.
std::optional<std::vector<uint8_t>> load_script_file(HostCommandContext& c, std::string_view name) {
  // A relative name that split_relative_name turns down is reported with the absolute path it
  // would have meant, and the file layer is never asked for it.
  if (!rooted(name)) {
    if (!split_relative_name(name)) {
      c.errors.report_error_at(host::kErrorPathOutside, false,
                               {FormatArg(utf8_to_sjis(c.host.paths.absolute(name)))});
      return std::nullopt;
    }
    return c.files.load(name, true);
  }
  // host_path has already reported a refused name, so this returns without a second report. A
  // permitted file that cannot be opened gets its own error, 104060.
  const auto path = host_path(c.errors, c.host, c.files, name, Use::read);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) {
    c.errors.report_error_at(104060, true, {FormatArg(name)});
    return std::nullopt;
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// --- clipboard (5, 6) -------------------------------------------------------------------------

int clipboard_set(HostCommandContext& c) {
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::clipboard_set) != 0) return -1;
  // Without the switch parameter the command succeeds and leaves the clipboard alone. With the
  // switch but no text, the clipboard is set to the empty text.
  if (!d.argument_given(parameter::clipboard_set::switch_)) return 0;
  c.platform.set_clipboard_text(sjis_to_utf8(text_of(d, parameter::clipboard_set::text)));
  return 0;
}

// Converts the clipboard to Shift_JIS first and filters afterwards, because both the byte limit
// and the character sizes belong to the encoding the script sees. When the clipboard offers no
// text the result is -1 and the output variable is not touched.
int clipboard_get(HostCommandContext& c) {
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::clipboard_get) != 0) return -1;
  if (!d.argument_given(parameter::clipboard_get::switch_)) return 0;
  const std::optional<std::string> utf8 = c.platform.clipboard_text();
  if (!utf8) return -1;
  const std::string sjis = utf8_to_sjis(*utf8);
  std::string text;
  for (size_t i = 0; i < sjis.size();) {
    const size_t n = sjis_char_size(sjis, i);
    // The test takes the whole character into account, so a two-byte character is never cut in
    // half: with 1023 bytes kept, a one-byte character still fits and a two-byte one ends the
    // loop.
    if (text.size() + n > kClipboardBytes) break;
    // Control characters are dropped, so "a", CR, LF, "b" becomes "ab". The cast matters where
    // char is signed: one-byte characters from 0x80 up, such as half-width katakana, would compare
    // as negative and be lost.
    if (n == 2 || static_cast<unsigned char>(sjis[i]) >= 32) text.append(sjis, i, n);
    i += n;
  }
  return store_text(c, element_at(d, parameter::clipboard_get::out), text);
}

// --- comma-separated files (7, 8) --------------------------------------------------------------

std::string csv_name(const Dispatcher& d, int k) {
  return slashes_to_backslashes(sjis_ascii_lower(text_of(d, k)));
}

// Loads the file and spreads its fields over the elements of the output variable, starting at
// element 0 whatever element the script named. The file is loaded before the output is looked at,
// so a load failure gives -1 even when there is no variable to fill.
int csv_read(HostCommandContext& c) {
  Dispatcher& d = c.dispatch;
  namespace p = parameter::csv_read;
  if (d.read_arguments(command::csv_read) != 0) return -1;
  auto data = load_script_file(c, csv_name(d, p::file));
  if (!data) return -1;
  // The added CR LF ends the last line even when the file itself stops without a line break.
  data->push_back('\r');
  data->push_back('\n');
  const Element out = element_at(d, p::out);
  const VariableSlot* slot = c.script.variables.slot(out.id);
  if (!slot) return 0;
  const std::vector<std::string> fields =
      host::csv_fields({reinterpret_cast<const char*>(data->data()), data->size()});
  // Surplus fields are dropped and surplus elements keep their values: 10 fields into 6 elements
  // store 6, and 4 fields into 6 elements leave the last 2 as they were. A negative element count
  // becomes 0 before the cast, which would otherwise turn it into a huge size.
  const size_t count = std::min(fields.size(), size_t(std::max<int64_t>(0, slot->element_count)));
  for (size_t i = 0; i < count; ++i)
    if (c.script.variables.store_text(out.id, int64_t(i), fields[i]) != 0) return -1;
  return 0;
}

// Stores only the number of fields, so that a script can learn it before reading them with
// csv_read. Without the switch parameter nothing is loaded or stored.
int csv_count(HostCommandContext& c) {
  Dispatcher& d = c.dispatch;
  namespace p = parameter::csv_count;
  if (d.read_arguments(command::csv_count) != 0) return -1;
  if (!d.argument_given(p::switch_)) return 0;
  const auto data = load_script_file(c, csv_name(d, p::file));
  if (!data) return -1;
  const int64_t n =
      host::csv_field_count({reinterpret_cast<const char*>(data->data()), data->size()});
  return store_number(c, element_at(d, p::out), n);
}

// --- message box and input box (10) ------------------------------------------------------------

// While a box is open the frame loop does nothing.
template <typename F>
auto modal(HostCommandContext& c, F&& show) {
  // The cursor is shown because the user needs it to answer the box. It is not hidden again here.
  c.platform.show_cursor(true);
  c.state.modal_box.store(1);
  // The result is held in a local so that the flag can be cleared between the closing of the box
  // and the return.
  auto result = show();
  c.state.modal_box.store(0);
  return result;
}

// Runs for message_box, which has already read the arguments, so it must not read them again. An
// answer stores the text and then 1 in the number output. If the dialog gives no answer, neither
// output is touched and the command still succeeds.
int input_box(HostCommandContext& c) {
  Dispatcher& d = c.dispatch;
  namespace p = parameter::message_box;
  platform::TextRequest request;
  request.caption = sjis_to_utf8(text_of(d, p::caption));
  request.prompt = sjis_to_utf8(text_of(d, p::message));
  request.initial = sjis_to_utf8(text_of(d, p::default_text));
  request.limit = int(std::clamp<int64_t>(d.number_or(p::limit, 0), 0, 4096));
  request.cancel_button = false;  // the box has OK only
  const std::optional<std::string> answer =
      modal(c, [&] { return run_text_dialog(c.platform, c.controls, request); });
  if (!answer) return 0;
  std::string text = utf8_to_sjis(*answer);
  if (text.size() > kInputTextBytes) text.resize(kInputTextBytes);
  if (store_text(c, element_at(d, p::out_text), text) != 0) return -1;
  return store_number(c, element_at(d, p::out_number), 1);
}

// Result numbers of the box: 1 OK or Yes, 2 Cancel (OK/Cancel) or No, 3 Cancel (Yes/No/Cancel).
int message_box(HostCommandContext& c) {
  Dispatcher& d = c.dispatch;
  namespace p = parameter::message_box;
  if (d.read_arguments(command::message_box) != 0) return -1;
  // Suppression comes before everything else: no box opens, and the number output keeps its old
  // value.
  if (d.argument_given(p::suppress)) return 0;
  if (d.argument_given(p::input)) return input_box(c);
  using platform::BoxAnswer;
  using platform::DialogButton;
  std::vector<DialogButton> buttons;
  // When several button sets are given, the one with more choices is tested first, and plain OK is
  // what remains. The number in each entry is the value the script receives.
  if (d.argument_given(p::yes_no_cancel)) {
    buttons = {{1, "はい", BoxAnswer::yes},
               {2, "いいえ", BoxAnswer::no},
               {3, "キャンセル", BoxAnswer::cancel}};
  } else if (d.argument_given(p::yes_no)) {
    buttons = {{1, "はい", BoxAnswer::yes}, {2, "いいえ", BoxAnswer::no}};
  } else if (d.argument_given(p::ok_cancel)) {
    buttons = {{1, "OK", BoxAnswer::ok}, {2, "キャンセル", BoxAnswer::cancel}};
  } else {
    buttons = {{1, "OK", BoxAnswer::ok}};
  }
  // A box closed without a choice answers as its Cancel (No where there is none).
  buttons.back().escape_default = true;
  const int64_t default_button = d.number_or(p::default_button, 1);
  // The script counts buttons from 1, and a number outside the set falls back to the first. With
  // Yes and No, 2 selects No, while 0 or 3 selects Yes.
  buttons[size_t(default_button >= 1 && size_t(default_button) <= buttons.size()
                     ? default_button - 1
                     : 0)]
      .return_default = true;
  const int64_t icon_number = d.number_or(p::icon, 0);
  const platform::BoxIcon icon = icon_number == 1   ? platform::BoxIcon::info
                                 : icon_number == 2 ? platform::BoxIcon::question
                                 : icon_number == 3 ? platform::BoxIcon::warning
                                 : icon_number == 4 ? platform::BoxIcon::error
                                                    : platform::BoxIcon::none;
  const std::string caption = sjis_to_utf8(text_of(d, p::caption));
  const std::string text = sjis_to_utf8(text_of(d, p::message));
  const int chosen = modal(c, [&] { return c.platform.dialog(caption, text, buttons, icon); });
  return store_number(c, element_at(d, p::out_number), chosen);
}

// --- file operations (20) ---------------------------------------------------------------------

int save_layer_image(HostCommandContext& c, std::string path) {
  Dispatcher& d = c.dispatch;
  namespace p = parameter::file_op;
  std::string full;
  // The layer comes from the script's arguments and the target from the path parameter. Everything
  // is looked up and checked before an encoder runs, so a missing layer or a refused path writes
  // nothing.
  if (resolve_layer_path(d, c.layers, c.errors, p::layer, p::layer_number, full) < 0) return -1;
  graphics::LayerNode* node = c.layers.find_node(c.layers.root(), full, 0);
  if (!node || !node->record) {
    c.errors.report_error_at(
        kErrorHostLayerNotFound, true,
        {FormatArg(c.script.commands.name(command::file_op)), FormatArg(full)});
    return -1;
  }
  enum class Format { bmp, png, jpeg, webp } format = Format::png;
  // The later tests override the earlier ones, so with several formats set to 1 the order of
  // strength is webp, jpeg, png, bmp. With none set to 1 the picture is saved as PNG.
  if (const int64_t* v = d.number(p::bmp)) format = *v == 1 ? Format::bmp : Format::png;
  if (d.number_or(p::png, 0) == 1) format = Format::png;
  if (d.number_or(p::jpeg, 0) == 1) format = Format::jpeg;
  if (d.number_or(p::webp, 0) == 1) format = Format::webp;
  // Indexed by the value of Format, so the order must match the enumerators.
  static constexpr const char* kExtensions[] = {".bmp", ".png", ".jpg", ".webp"};
  const char* extension = kExtensions[int(format)];
  // A different extension is kept and the right one added: "shot" becomes "shot.png", and
  // "shot.bmp" saved as PNG becomes "shot.bmp.png". This precedes host_path so that the folder
  // rule judges the final name.
  if (!has_extension(path, extension)) path += extension;
  const auto disk = host_path(c.errors, c.host, c.files, path, Use::write);
  if (!disk) return -1;
  const graphics::LayerRecord& r = *node->record;
  const graphics::PixelBuffer& pixels = r.pixels ? *r.pixels : r.source;
  if (!pixels) return -1;
  // The picture refers to the layer's pixels by pointer, so the layer must not change until the
  // encoder has returned.
  const SavedPicture picture{pixels.data(), pixels.width(), pixels.height(), pixels.pitch(),
                             r.has_alpha != 0};
  const SaveMessageBox box = [&](std::string_view text) { show_message_box(c.platform, "", text); };
  int rc = 0;
  switch (format) {
    case Format::bmp:
      rc = save_bmp(picture, *disk, box);
      break;
    case Format::png:
      // Quality has a different range and default for each format: 0 to 9 with 5 here, 1 to 100
      // with 90 for JPEG, and 0 to 101 with 90 for WebP.
      rc =
          save_png(picture, *disk, int(std::clamp<int64_t>(d.number_or(p::quality, 5), 0, 9)), box);
      break;
    case Format::jpeg:
      rc = save_jpeg(picture, *disk, int(std::clamp<int64_t>(d.number_or(p::quality, 90), 1, 100)),
                     box);
      break;
    case Format::webp:
      rc = save_webp(picture, *disk, int(std::clamp<int64_t>(d.number_or(p::quality, 90), 0, 101)),
                     box);
      break;
  }
  return rc < 0 ? -1 : 0;
}

// Every level of the folder, as mkdir -p would; failures are silent.
void create_folders(const std::string& path) {
  // The search starts at 1 to pass over the root slash. "/a/b/c" makes "/a", "/a/b" and "/a/b/c";
  // the last turn finds no slash, and substr then yields the whole path. Levels that already exist
  // just make mkdir fail.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
    if (slash == std::string::npos) break;
  }
}

// Copies through a temporary file that is renamed over the destination once complete.
bool copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  // The temporary file lies beside the destination because rename cannot move a file between file
  // systems.
  const std::string temporary = to + ".kestro-copy";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Buffered data may fail only when it reaches the disk, so it is flushed before the stream is
    // tested. The end of this block closes the file ahead of the rename.
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), to.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// One instruction can ask for several operations, carried out in a fixed order: preload, save a
// layer, create a folder, copy, delete, open or run. Copy and delete together therefore move a
// file. Only failed arguments or a failed layer save give -1; the other operations do not report
// their outcome to the script. The path keeps its letter case, as it may name a new picture, while
// dest and folder are lower-cased.
int file_op(HostCommandContext& c) {
  Dispatcher& d = c.dispatch;
  namespace p = parameter::file_op;
  if (d.read_arguments(command::file_op) != 0) return -1;
  const std::string path = slashes_to_backslashes(text_of(d, p::path));
  const std::string dest = slashes_to_backslashes(sjis_ascii_lower(text_of(d, p::dest)));
  std::string folder = slashes_to_backslashes(sjis_ascii_lower(text_of(d, p::folder)));
  if (!folder.empty() && folder.back() != '\\') folder += '\\';

  const int64_t group = d.number_or(p::cache_group, 0);
  // Script groups 1 to 4 become 0 to 3 in the preload queue. Other numbers, or the setting being
  // off, skip the preload without an error.
  if (group >= 1 && group <= 4 && c.settings.sse)
    c.files.EnqueuePreload(sjis_ascii_lower(path), int32_t(group - 1));

  if (d.argument_given(p::layer) && save_layer_image(c, path) != 0) return -1;

  if (d.argument_given(p::create_folder) && !folder.empty()) {
    if (const auto disk = host_path(c.errors, c.host, c.files, folder, Use::write))
      create_folders(*disk);
  }
  if (d.argument_given(p::copy)) {
    const auto from = host_path(c.errors, c.host, c.files, path, Use::read);
    // The destination is resolved only after the source was accepted, so a refused source yields
    // one report rather than two.
    const auto to = from ? host_path(c.errors, c.host, c.files, dest, Use::write) : std::nullopt;
    if (from && to) copy_file(*from, *to);
  }
  // The file goes before the folder because rmdir removes only empty folders: deleting the last
  // file and its folder works in one instruction.
  if (d.argument_given(p::delete_)) {
    // unlink removes a link itself, never the file it names.
    if (const auto disk = host_path(c.errors, c.host, c.files, path, Use::remove))
      unlink(disk->c_str());
    if (!folder.empty())
      if (const auto disk = host_path(c.errors, c.host, c.files, folder, Use::remove))
        rmdir(disk->c_str());
  }
  const bool open = d.argument_given(p::open) != 0;
  if ((open || d.argument_given(p::run_wait)) && !path.empty()) {
    const std::string parameters = sjis_to_utf8(text_of(d, p::program_args));
    std::vector<std::string> argv;
    // The path was turned to backslashes above, so an address needs its slashes back before it can
    // be recognised. This happens in Shift_JIS, ahead of the conversion, and by character, since
    // the byte 0x5C can also be the second half of a two-byte character.
    const std::string address = sjis_to_utf8(replace_sjis_char(path, '\\', '/'));
    if (host::openable_url(address)) {
      argv = {"xdg-open", address};
    } else if (const auto disk = host_path(c.errors, c.host, c.files, path, Use::read)) {
      argv = host::open_command(*disk, parameters);
    }
    // Open wins over run-and-wait when both are given, and then nothing is waited for. An empty
    // argv means the path was refused or gave no command.
    if (!argv.empty()) start_for_script(c.host, c.debug_log, c.state, argv, !open);
  }
  return 0;
}

// --- file queries (21) ------------------------------------------------------------------------

int file_query(HostCommandContext& c) {
  Dispatcher& d = c.dispatch;
  namespace p = parameter::file_query;
  if (d.read_arguments(command::file_query) != 0) return -1;
  int subject = -1;
  // The last one given in this order wins, so sound outranks image, file and folder. With none
  // given, subject stays -1 and the exists query answers 0.
  for (int k : {p::folder, p::file, p::image, p::sound})
    if (d.argument_given(k)) subject = k;
  const std::string name = sjis_ascii_lower(text_of(d, subject < 0 ? p::file : subject));
  const Element out = element_at(d, p::out);

  // A rooted name is looked at on the disk under the folder rule; others in the game's files.
  std::optional<std::string> disk;
  if (subject >= 0 && rooted(name)) {
    // A refused path has been reported by host_path and ends the command with the output
    // untouched, unlike a permitted path that does not exist, which answers 0.
    disk = host_path(c.errors, c.host, c.files, name, Use::read);
    if (!disk) return -1;
  } else if (subject >= 0 && !split_relative_name(name)) {
    c.errors.report_error_at(host::kErrorPathOutside, false,
                             {FormatArg(utf8_to_sjis(c.host.paths.absolute(name)))});
    return -1;
  }
  struct stat st {};
  // st holds meaningful data only when this is true, so the tests below check on_disk before they
  // read it.
  const bool on_disk = disk && stat(disk->c_str(), &st) == 0;

  if (d.argument_given(p::exists)) {
    bool exists = false;
    if (subject == p::folder) {
      exists = disk ? on_disk && S_ISDIR(st.st_mode) : c.files.FolderExists(name);
    } else if (subject >= 0) {
      if (disk) {
        exists = on_disk && S_ISREG(st.st_mode);
      } else {
        const int family = subject == p::image   ? kMediaImage
                           : subject == p::sound ? kMediaSound
                                                 : kMediaAnyFile;
        FileRequest request;
        std::string resolved;
        exists = c.files.ResolveMediaName(request, resolved, name, family) == 0;
      }
    }
    return store_number(c, out, exists ? 1 : 0);
  }
  if (d.argument_given(p::size)) {
    int64_t size = 0;
    // Only the file parameter has a size; other subjects answer 0. A relative name is measured
    // through its loose file, and one without a loose file also answers 0.
    if (subject == p::file) {
      if (disk) {
        size = on_disk && S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
      } else if (const auto loose = c.files.resolve_loose(name)) {
        size = stat(loose->c_str(), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
      }
    }
    return store_number(c, out, size);
  }
  if (d.argument_given(p::program)) {
    // The desktop's association is a .desktop entry, not a program path a game could use: a
    // text target gets the empty text, a number target 0.
    const VariableSlot* slot = c.script.variables.slot(out.id);
    if (slot && slot->type == VariableType::text) return store_text(c, out, "");
    return store_number(c, out, 0);
  }
  return 0;
}

}  // namespace

// The path returned need not exist; callers find that out when they open it. A null result means
// refusal, already reported here, so callers add no report of their own.
std::optional<std::string> host_path(ErrorReporter& errors, host::HostState& host, FileLayer& files,
                                     std::string_view sjis_name, Use use) {
  std::optional<std::string> path = host.paths.resolve(sjis_name, use);
  if (!path) {
    errors.report_error_at(host::kErrorPathOutside, false,
                           {FormatArg(utf8_to_sjis(host.paths.absolute(sjis_name)))});
    return std::nullopt;
  }
  struct stat st {};
  // Writing skips the search, so a new file gets exactly the name the script gave. lstat looks at
  // a link itself, so a dangling link still counts as found and can be removed. The file found by
  // another case must pass the folder rule again for the same use.
  if (use != Use::write && lstat(path->c_str(), &st) != 0 && !rooted(sjis_name)) {
    // Windows names ignore letter case: the game folder's file by another case.
    if (auto loose = files.resolve_loose(sjis_name))
      if (host.paths.resolve(utf8_to_sjis(*loose), use)) return loose;
  }
  return path;
}

bool start_for_script(host::HostState& host, host::DebugLog& log, const RunState& state,
                      const std::vector<std::string>& argv, bool wait) {
  if (state.debug_mode) {
    // The line is written before the start, so it is in the log even while a waited-for program is
    // still running. Joining with spaces is for the log alone; the program receives argv unjoined.
    std::string line = wait ? "host: run and wait:" : "host: start:";
    for (const auto& a : argv) line += " " + a;
    log.write_line(utf8_to_sjis(line));
  }
  return host.start_program(argv, wait);
}

// The font lookup keeps a reference to fonts, so the list must outlive the registry facts that
// hold it.
void configure_host_state(host::HostState& host, const EnginePaths& paths,
                          const std::string& save_dir, const graphics::FontList& fonts) {
  host.paths.set_roots(paths.game_dir, save_dir, paths.documents_dir);
  host::RegistryFacts facts;
  facts.documents_dir = paths.documents_dir;
  facts.data_dir = paths.user_data_dir;
  const char* home = std::getenv("HOME");
  const char* desktop = std::getenv("XDG_DESKTOP_DIR");
  // An unset or empty XDG_DESKTOP_DIR falls back to the Desktop folder under HOME.
  facts.desktop_dir = desktop && *desktop ? desktop : std::string(home ? home : "") + "/Desktop";
  facts.fonts_dir = "/usr/share/fonts";
  facts.font_file = [&fonts](std::string_view family) -> std::optional<std::string> {
    const std::optional<int> index = fonts.find(utf8_to_sjis(family));
    if (!index) return std::nullopt;
    const std::string& path = fonts[size_t(*index)].regular.path;
    // Only the file name is answered: "/usr/share/fonts/x/A.ttf" gives "A.ttf". Without a slash,
    // rfind gives npos, which plus 1 wraps to 0 and keeps the whole text.
    return path.substr(path.rfind('/') + 1);
  };
  host.registry.set_facts(std::move(facts));
}

// Each handler is stored under its command id and works on the host member of the engine context.
void bind_host_commands(CommandTable& table) {
  auto& h = table.handlers;
  h[command::clipboard_set] = &bound<&EngineCommandContext::host, clipboard_set>;
  h[command::clipboard_get] = &bound<&EngineCommandContext::host, clipboard_get>;
  h[command::csv_read] = &bound<&EngineCommandContext::host, csv_read>;
  h[command::csv_count] = &bound<&EngineCommandContext::host, csv_count>;
  h[command::message_box] = &bound<&EngineCommandContext::host, message_box>;
  h[command::file_op] = &bound<&EngineCommandContext::host, file_op>;
  h[command::file_query] = &bound<&EngineCommandContext::host, file_query>;
}

}  // namespace kestro
