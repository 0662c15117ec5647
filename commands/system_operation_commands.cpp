// The system command (116): one command, many operations chosen by number; and the
// registry-reading command (78) over the registry stand-in.
#include "commands/system_operation_commands.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/english_texts.h"
#include "base/errors.h"
#include "base/format.h"
#include "base/run_state.h"
#include "base/sjis.h"
#include "commands/command_context.h"
#include "commands/host_commands.h"
#include "host/debug_log.h"
#include "host/host_state.h"
#include "host/name_list.h"
#include "host/tokeniser.h"
#include "platform/system.h"
#include "presentation/input.h"
#include "presentation/message_box.h"
#include "presentation/text_dialog.h"
#include "presentation/text_entry_box.h"
#include "resources/file_layer.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/script_data.h"
#include "vm/system_value_source.h"
#include "vm/variable_store.h"

namespace kestro {

namespace {

using Use = host::HostPaths::Use;
namespace p = parameter::system_command;

constexpr size_t kTextArgumentBytes = 1023;  // of texts A and B, only this much is used
// The limit is inclusive: a value of 1024 bytes is delivered, one of 1025 counts as absent.
constexpr int64_t kRegistryValueBytes = 1024;

// The operations by number.
enum : int64_t {
  kAnswer502 = 1,
  kShowText = 2,
  kDeleted10 = 10,
  kExportGameFile = 12,
  kWriteLine = 15,
  kListFolder = 21,
  kTokenise = 22,
  kTextLengths = 23,
  kListPackFiles = 24,
  kSaveBmpDialog = 25,
  kSavePngDialog = 26,
  kAlwaysDrawOn = 27,
  kAlwaysDrawOff = 28,
  kPackaged = 29,
  kDeleted30 = 30,
  kDeleted31 = 31,
  kCurrentFolder = 32,
  kDeleteUserValue = 33,
  kFreeDiskSpace = 34,
  kDeleteMachineValue = 36,
  kDeleteMachineKey = 37,
  kAdministrator = 38,
  kDeleteDebugLog = 51,
  kDebugLogLine = 52,
  kTextureTargetOn = 80,
  kTextureTargetOff = 81,
  kHideWindow = 100,
  kShowWindow = 110,
  kOpenAddress = 120,
  kCompanionCall = 1001,
  kCompanionReset = 1002,
  kEntryBoxCreate = 10102,
  kEntryBoxClose = 10103,
  kEntryBoxSet = 10104,
  kEntryBoxRead = 10105,
  kEditDialog = 10201,
  kEditDialogText = 10205,
  kEntryBoxFocus = 20005,
  kEntryBoxBlur = 20006,
  kCaptionDragPauseOn = 20011,
  kCaptionDragPauseOff = 20012,
  kPauseRun = 20013,
  kResumeRun = 20014,
  kAnswerZero = 20021,
  kFolderDialog = 21000,
  kWindowsFolder = 21031,
};

constexpr int kEditLimit = 256;  // characters of the edit dialog
constexpr char kWindowsFolderText[] = "C:\\Windows";

struct Element {
  // A negative id means no variable. Reads of such an element give 0 or an empty text, and answers
  // to it are dropped.
  int32_t id = -1;
  int64_t index = 0;
};

// A 64-bit handle: the variable id in the high half, the element index in the low half.
Element from_handle(int64_t handle) {
  // For example, 21474836483 is 5 * 2^32 + 3 and gives id 5, index 3. The low half is taken as
  // unsigned, so the index is never negative; a handle with its top bit set gives a negative id,
  // which counts as no variable.
  return {int32_t(uint64_t(handle) >> 32), int64_t(uint32_t(uint64_t(handle)))};
}

// Carries out one call of command 116. run() copies the arguments into members, operation() picks
// the branch, and the branches deliver through answer() or answer_text(). The object lives for one
// call; whatever must outlast it, such as the edited text, is kept in the context.
class SystemCommand {
 public:
  explicit SystemCommand(SystemOperationContext& c) : c_(c), d_(c.dispatch) {}

  int run() {
    if (d_.read_arguments(command::system_command) != 0) return -1;
    // The number and text parameters name variables; their current values are the arguments.
    for (int k = 0; k < 4; ++k) numbers_[size_t(k)] = integer_of(argument_element(p::a + k));
    for (int k = 0; k < 2; ++k) {
      texts_[size_t(k)] = text_of(argument_element(p::text_a + k));
      if (texts_[size_t(k)].size() > kTextArgumentBytes)
        texts_[size_t(k)].resize(kTextArgumentBytes);
    }
    // Kept as a place, not a value, because the answer is written there later.
    result_ = argument_element(p::out);
    // Without an operation number 0 is used, which matches no case and ends with success.
    return operation(d_.number_or(p::operation, 0));
  }

 private:
  int operation(int64_t number) {
    const std::string& a = texts_[0];
    const std::string& b = texts_[1];
    switch (number) {
      case kAnswer502:
        return answer(502);
      case kShowText:
        show_message_box(c_.platform, "", "= " + a);
        return 0;
      case kDeleted10:
      case kDeleted30:
      case kDeleted31:
        show_message_box(c_.platform, "", "COM:" + std::to_string(number) + " Deleted.");
        return 0;
      case kExportGameFile:
        // Only the name looked up in the game files is lowered; the destination keeps its case.
        export_game_file(sjis_ascii_lower(backslashes(a)), backslashes(b));
        return 0;
      case kWriteLine:
        write_file(backslashes(a), b + "\r\n");
        return 0;
      case kListFolder:
        return list_folder(backslashes(a), b, numbers_[0] != 0);
      case kTokenise:
        return tokenise(a);
      case kTextLengths:
        return text_lengths();
      case kListPackFiles: {
        std::vector<std::string> names;
        // The listing is made while the arguments are evaluated. The names are passed by
        // reference, so they are filled by the time fill_file_list() runs.
        return fill_file_list(host::list_pack_files(c_.files.packs(), a, names), names);
      }
      case kSaveBmpDialog:
        return save_dialog(a, "BMP File(*.bmp)", "*.bmp");
      case kSavePngDialog:
        return save_dialog(a, "PNG File(*.png)", "*.png");
      case kAlwaysDrawOn:
      case kAlwaysDrawOff:
        c_.state.always_draw = number == kAlwaysDrawOn;
        return 0;
      case kPackaged:
        return answer(c_.files.data_in_packs() ? 1 : 0);
      case kCurrentFolder:
        // The folder must resolve before it becomes the current one; a refused name is reported in
        // its absolute form and leaves the current folder as it was.
        if (!c_.host.paths.resolve(backslashes(a), Use::read)) return refuse(backslashes(a));
        c_.host.paths.set_current_dir(backslashes(a));
        return 0;
      case kDeleteUserValue:
        // Text A is the key below the root and text B the value's name. The user operation goes
        // through delete_value_and_key(), while the machine operations delete a value or a key
        // separately.
        c_.host.registry.delete_value_and_key("HKEY_CURRENT_USER\\" + backslashes(a), b);
        return 0;
      case kFreeDiskSpace:
        return free_disk_space();
      case kDeleteMachineValue:
        c_.host.registry.delete_value("HKEY_LOCAL_MACHINE\\" + backslashes(a), b);
        return 0;
      case kDeleteMachineKey:
        c_.host.registry.delete_key("HKEY_LOCAL_MACHINE\\" + backslashes(a));
        return 0;
      case kAdministrator:
        return answer(platform::runs_as_root() ? 1 : 0);
      case kDeleteDebugLog:
        c_.debug_log.remove();
        return 0;
      case kDebugLogLine:
        c_.debug_log.write_line(
            a, [&](const std::string& text) { show_message_box(c_.platform, "", text); });
        return 0;
      case kHideWindow:
      case kShowWindow:
        c_.platform.show_window(0, number == kShowWindow);
        return 0;
      case kOpenAddress:
        // Script texts are Shift-JIS, and the address is passed on as UTF-8.
        return open_address(sjis_to_utf8(a));
      case kEntryBoxCreate:
        c_.entry_box.create(a, int(numbers_[0]), int(numbers_[1]), int(numbers_[2]),
                            int(numbers_[3]));
        return 0;
      case kEntryBoxClose:
        c_.entry_box.close();
        return 0;
      case kEntryBoxSet:
        c_.entry_box.set_text(a);
        return 0;
      case kEntryBoxRead:
        return answer_text(c_.entry_box.text());
      case kEntryBoxFocus:
      case kEntryBoxBlur:
        c_.entry_box.set_focus(number == kEntryBoxFocus);
        return 0;
      case kCaptionDragPauseOn:
      case kCaptionDragPauseOff:
        c_.state.caption_drag_pause.store(number == kCaptionDragPauseOn ? 1 : 0);
        return 0;
      case kPauseRun:
      case kResumeRun:
        // The pause state lives on the thread that runs the frames, as the scripts do.
        if (number == kPauseRun)
          d_.pause_run();
        else
          d_.resume_run();
        return 0;
      case kEditDialog:
        return edit_dialog(a);
      case kEditDialogText:
        // Gives the text of the last edit dialog that was confirmed, even if a later one was
        // cancelled.
        return answer_text(c_.host.edit_text);
      case kAnswerZero:
        return answer(0);
      case kFolderDialog:
        return folder_dialog(backslashes(a), b);
      case kWindowsFolder:
        return answer_text(kWindowsFolderText);
      // Without a GPU renderer or the companion library, these have nothing to act on.
      case kTextureTargetOn:
      case kTextureTargetOff:
      case kCompanionCall:
      case kCompanionReset:
      default:
        return 0;
    }
  }

  // --- arguments and results ----------------------------------------------------------------
  Element argument_element(int k) const {
    // argument_given() answers the position of the argument, with 0 for absent, and an absent one
    // becomes the element without a variable.
    const int position = d_.argument_given(k);
    if (!position) return {};
    const VariableReference& r = d_.argument(position).reference;
    return {r.target_id, r.target_element};
  }
  const VariableSlot* slot_of(const Element& e) const {
    return e.id < 0 ? nullptr : c_.script.variables.slot(e.id);
  }
  // The handle operations build indexes by adding offsets to what the script passed, so elements
  // are tested here before they are read or written. The valid range is 0 up to, but not
  // including, element_count.
  bool inside(const Element& e) const {
    const VariableSlot* s = slot_of(e);
    return s && e.index >= 0 && e.index < s->element_count;
  }
  // Never fails: an unknown variable, a wrong type or an index out of range all read as 0.
  int64_t integer_of(const Element& e) const {
    const VariableSlot* s = slot_of(e);
    if (!s || s->type != VariableType::integer) return 0;
    // Ids below kFirstScriptVariableId are system variables, whose values come from the
    // evaluator's source and not from the slot's array. The index goes to that source without the
    // range test used for script variables.
    if (e.id < kFirstScriptVariableId) {
      SystemValueSource* source = c_.evaluator.system_values();
      return source ? source->system_integer(e.id, e.index) : 0;
    }
    return inside(e) ? s->integers[size_t(e.index)] : 0;
  }
  std::string text_of(const Element& e) const {
    const VariableSlot* s = slot_of(e);
    if (!s || s->type != VariableType::text) return {};
    if (e.id < kFirstScriptVariableId) {
      SystemValueSource* source = c_.evaluator.system_values();
      if (!source) return {};
      // The extra byte leaves room for a terminator after the longest text. The buffer is then cut
      // to the length the source returns.
      std::string buffer(kMaxTextLength + 1, '\0');
      buffer.resize(source->system_text(e.id, e.index, buffer.data()));
      return buffer;
    }
    return inside(e) ? s->texts[size_t(e.index)] : std::string();
  }
  // The store's result is ignored, so an operation that ends here succeeds even if the value could
  // not be stored.
  int answer(int64_t value) {
    if (result_.id >= 0) c_.script.variables.store_number(result_.id, result_.index, value);
    return 0;
  }
  int answer_text(std::string_view text) {
    if (result_.id >= 0) c_.script.variables.store_text(result_.id, result_.index, text);
    return 0;
  }
  // Applied to registry keys as well as to file names: "save/a.bmp" becomes "save\a.bmp".
  static std::string backslashes(std::string_view text) {
    return replace_sjis_char(text, '/', '\\');
  }
  int refuse(std::string_view name) {
    c_.errors.report_error_at(host::kErrorPathOutside, false,
                              {FormatArg(utf8_to_sjis(c_.host.paths.absolute(name)))});
    return -1;
  }
  std::string shown(std::string_view utf8) const {
    return c_.platform.message_language() == MessageLanguage::english ? in_english(utf8)
                                                                      : std::string(utf8);
  }

  // --- files --------------------------------------------------------------------------------
  std::optional<std::string> path_for(std::string_view name, Use use) {
    return host_path(c_.errors, c_.host, c_.files, name, use);
  }
  // Written to a temporary name and renamed, so a failed write leaves no partial file.
  bool write_file(std::string_view name, std::string_view bytes) {
    const auto path = path_for(name, Use::write);
    if (!path) return false;
    // The temporary file sits in the same folder as the target, since a rename can only replace a
    // file within one file system.
    const std::string temporary = *path + ".kestro-write";
    {
      // The inner block closes the stream before the rename.
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), std::streamsize(bytes.size()));
      // Buffered bytes may fail only when they are flushed, so the stream is tested after this and
      // not right after the write.
      out.flush();
      if (!out) {
        std::remove(temporary.c_str());
        return false;
      }
    }
    if (std::rename(temporary.c_str(), path->c_str()) == 0) return true;
    // After a failed rename the temporary file is removed, and an existing target keeps its old
    // content.
    std::remove(temporary.c_str());
    return false;
  }
  void export_game_file(const std::string& name, const std::string& destination) {
    const auto data = c_.files.load(name, true);
    // A game file that cannot be loaded writes nothing, and the script gets no error for it.
    if (data) write_file(destination, {reinterpret_cast<const char*>(data->data()), data->size()});
  }
  int list_folder(const std::string& folder, const std::string& filter, bool include_folders) {
    const auto path = path_for(folder, Use::read);
    if (!path) return -1;
    std::vector<std::string> names;
    return fill_file_list(host::list_folder(*path, filter, include_folders, names), names);
  }
  int fill_file_list(host::Listing listing, std::vector<std::string>& names) {
    // A failed listing returns before the input's list is touched, so the earlier names remain.
    if (listing == host::Listing::failed) return -1;
    // Reaching the limit is not a failure: the message is shown, and the names gathered so far are
    // still delivered.
    if (listing == host::Listing::full) {
      char text[128];
      std::snprintf(text, sizeof text, "リストが %d 個に達しました. 取得を中断します。",
                    int(host::kNameListLimit));
      show_message_box(c_.platform, "", utf8_to_sjis(text));
    }
    // The names go out through the input's dropped-file list, where a script reads them as if
    // files had been dropped; the result variable is not written.
    c_.input.set_dropped_files(std::move(names));
    return 0;
  }
  int free_disk_space() {
    // Drive roots ("D:\") have no counterpart here: every drive is the game folder's file
    // system, the one a game asks about before it writes its saves.
    const auto bytes = platform::free_disk_bytes(c_.host.paths.current_dir());
    // An unknown amount is answered as 0, which a script cannot tell from a full disk.
    return answer(int64_t(bytes.value_or(0)));
  }

  // --- tokeniser and text lengths -----------------------------------------------------------
  int tokenise(const std::string& text) {
    // The first three numbers are handles of the elements where the texts, the codes and the flag
    // are kept.
    const Element texts = from_handle(numbers_[0]);
    const Element codes = from_handle(numbers_[1]);
    const Element flag = from_handle(numbers_[2]);
    // The flag's present value goes in and the new one is stored back below, so a script that
    // passes the same variable carries it from one call to the next.
    const host::Tokens tokens = host::tokenise_text(text, integer_of(flag));
    VariableStore& store = c_.script.variables;
    for (const host::TokenWrite& w : tokens.writes) {
      // Positions count from the element the handle names: with a handle at index 10, position 2
      // goes to element 12. Writes that fall outside the array are dropped.
      const Element t{texts.id, texts.index + w.position};
      if (inside(t)) store.store_text(t.id, t.index, w.text);
      const Element n{codes.id, codes.index + w.position};
      // A token write without a code leaves the code element as it was. A failed store here ends
      // the operation before the flag and the count are written, whereas the text store's result
      // is not looked at.
      if (w.code && inside(n) && store.store_number(n.id, n.index, *w.code) != 0) return -1;
    }
    if (inside(flag)) store.store_number(flag.id, flag.index, tokens.comment_flag);
    // This is the tokeniser's own count, so it can exceed the number of elements that fitted.
    return answer(tokens.count);
  }
  int text_lengths() {
    const Element texts = from_handle(numbers_[0]);
    const Element lengths = from_handle(numbers_[1]);
    int64_t counted = 0;
    // Runs up to the first empty text. Elements past the end of a script variable read as empty,
    // so the loop also stops at the end of the array.
    for (int64_t i = 0;; ++i) {
      const int64_t length = int64_t(text_of({texts.id, texts.index + i}).size());
      const Element out{lengths.id, lengths.index + i};
      // Stored before the test for the end, so the closing 0 is written too. The texts "ab", "cde"
      // and "" store 2, 3 and 0, and the answer is 2. Lengths are in bytes.
      if (inside(out)) c_.script.variables.store_number(out.id, out.index, length);
      if (length == 0) break;
      ++counted;
    }
    return answer(counted);
  }

  // --- dialogs and the shell ----------------------------------------------------------------
  int edit_dialog(const std::string& initial) {
    platform::TextRequest request;
    request.caption = shown("編集");
    request.initial = sjis_to_utf8(initial);
    request.limit = kEditLimit;
    request.multi_line = true;
    // modal_box is 1 for just as long as the dialog runs. A return added between the two stores
    // would leave it set.
    c_.state.modal_box.store(1);
    const std::optional<std::string> text = run_text_dialog(c_.platform, c_.controls, request);
    c_.state.modal_box.store(0);
    // Cancelling leaves the earlier edited text in place; the answer of 1 or 0 tells the script
    // which it was.
    if (text) {
      c_.host.edit_text = utf8_to_sjis(*text);
      // The dialog's limit counts characters, but variables are limited in bytes, so the length is
      // checked again after the conversion to Shift-JIS.
      if (c_.host.edit_text.size() > kMaxTextLength) c_.host.edit_text.resize(kMaxTextLength);
    }
    return answer(text ? 1 : 0);
  }
  int save_dialog(const std::string& initial, const char* filter, const char* pattern) {
    platform::PathRequest request;
    request.kind = platform::PathRequest::Kind::save_file;
    request.title = shown("保存する場所を指定してください。");
    request.initial = sjis_to_utf8(initial);
    request.filter_name = filter;
    request.pattern = pattern;
    c_.state.modal_box.store(1);
    const auto chosen = run_path_dialog(c_.platform, c_.controls, request);
    c_.state.modal_box.store(0);
    // A cancelled save dialog leaves the result variable untouched, so a script has to clear it
    // beforehand to notice. The folder dialog below stores an empty text instead.
    return chosen ? answer_text(utf8_to_sjis(*chosen)) : 0;
  }
  int folder_dialog(const std::string& initial, const std::string& title) {
    platform::PathRequest request;
    request.kind = platform::PathRequest::Kind::folder;
    request.title = sjis_to_utf8(title);
    request.initial = sjis_to_utf8(initial);
    c_.state.modal_box.store(1);
    const auto chosen = run_path_dialog(c_.platform, c_.controls, request);
    c_.state.modal_box.store(0);
    return answer_text(chosen ? utf8_to_sjis(*chosen) : std::string());
  }
  int open_address(const std::string& address) {
    // Only web and file addresses go to the browser; nothing else a script hands over runs.
    if (host::openable_url(address))
      start_for_script(c_.host, c_.debug_log, c_.state, {"xdg-open", address}, false);
    return 0;
  }

  SystemOperationContext& c_;
  Dispatcher& d_;
  std::array<int64_t, 4> numbers_{};
  std::array<std::string, 2> texts_;
  Element result_;
};

int system_command(SystemOperationContext& c) {
  return SystemCommand(c).run();
}

// --- registry reading (78) ----------------------------------------------------------------------

constexpr std::string_view kRegistryRoots[] = {
    "HKEY_CLASSES_ROOT\\",     "HKEY_CURRENT_USER\\",   "HKEY_LOCAL_MACHINE\\", "HKEY_USERS\\",
    "HKEY_PERFORMANCE_DATA\\", "HKEY_CURRENT_CONFIG\\", "HKEY_DYN_DATA\\",
};

int registry_read(SystemOperationContext& c) {
  Dispatcher& d = c.dispatch;
  namespace r = parameter::registry_read;
  if (d.read_arguments(command::registry_read) != 0) return -1;
  const int target = d.argument_given(r::out);
  // Without a variable to fill there is nothing to do, so the registry is not read.
  if (!target) return 0;
  const VariableReference& ref = d.argument(target).reference;
  const std::optional<std::string_view> key_text = d.text(r::key);
  std::optional<std::string> value;
  if (key_text) {
    const std::string key = replace_sjis_char(*key_text, '/', '\\');
    // The comparison is case-sensitive and includes the backslash after the root, so "HKEY_USERS"
    // alone does not pass.
    const bool rooted = std::any_of(std::begin(kRegistryRoots), std::end(kRegistryRoots),
                                    [&](std::string_view root) { return key.starts_with(root); });
    // A key without a known root leaves the target as it was, while a missing key parameter goes
    // on and stores the default.
    if (!rooted) return 0;
    value = c.host.registry.read(key, d.text(r::name).value_or(std::string_view()));
    // A value that is too long is dropped whole, not shortened, and then handled like one that was
    // not found.
    if (value && int64_t(value->size()) > kRegistryValueBytes) value.reset();
  }
  VariableStore& store = c.script.variables;
  const VariableSlot* slot = store.slot(ref.target_id);
  const VariableType type = slot ? slot->type : VariableType::none;
  // The text ends at the first zero byte: the four bytes 'a', 'b', 0, 'c' give "ab". Without a
  // zero byte find() returns npos, and the whole value is taken.
  if (value) {
    // A text target takes the value's bytes as a text, whatever its type; numbers stay.
    if (type == VariableType::text)
      store.store_text(ref.target_id, ref.target_element, value->substr(0, value->find('\0')));
    return 0;
  }
  // Nothing was found, so the target gets the empty value of its own type. A variable without a
  // slot has type none and takes the number branch.
  if (type == VariableType::text) {
    store.store_text(ref.target_id, ref.target_element, "");
  } else if (type == VariableType::real) {
    store.store_real(ref.target_id, ref.target_element, 0.0);
  } else {
    store.store_number(ref.target_id, ref.target_element, 0);
  }
  return 0;
}

}  // namespace

void bind_system_operation_commands(CommandTable& table) {
  auto& h = table.handlers;
  h[command::system_command] = &bound<&EngineCommandContext::system_operation, system_command>;
  h[command::registry_read] = &bound<&EngineCommandContext::system_operation, registry_read>;
}

}  // namespace kestro
