// The menu tree's commands: define (62), popup (63), delete (64), query (65), the commands that
// only read their arguments (66, 67, 68, 101), and the tray icon (100).
#include "commands/menu_commands.h"

#include <cstring>

#include "base/format.h"
#include "base/sjis.h"
#include "commands/command_context.h"
#include "commands/system_values.h"
#include "commands/variable_answer.h"
#include "graphics/layer_path.h"
#include "graphics/layer_tree.h"
#include "platform/platform.h"
#include "presentation/menus.h"
#include "presentation/message_box.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/script_data.h"

namespace kestro {

namespace {

constexpr int kErrorNoZOrder = 100240;
constexpr int kErrorNoText = 100260;
// The tray icon's picture is a 16 x 16 layer.
constexpr int kTrayIconSize = 16;

std::string_view name_of(MenuCommandContext& c, int command) {
  return c.script.commands.name(command);
}

// The path of parameter k made full against the menu current directory: 1 submenu, 0 item, -1
// after the path's error report.
int menu_path(MenuCommandContext& c, int k, std::string& out) {
  // A missing parameter goes to the normalizer as empty text, so both cases take the same route
  // and share its error report.
  const auto name = c.dispatch.text(k);
  return normalize_menu_path(out, name.value_or(""), c.values.menu_directory(), &c.errors);
}

// Creates the menu node at the path or changes the one already there. The z order is worked out
// first because creating a node needs it, and the remaining fields are then set the same way for
// new and old nodes.
int menu_handler(MenuCommandContext& c) {
  namespace p = parameter::menu;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::menu) != 0) return -1;
  std::string path;
  const int kind = menu_path(c, p::path, path);
  if (kind < 0) return -1;
  MenuNode* node = c.menus.tree.find(path, kind);
  // The operator of the z parameter works on this starting value: the node's present order, or 1
  // when the node does not exist yet.
  int64_t z = node ? node->z_order : 1;
  const int zp = d.argument_given(p::z);
  if (zp) {
    const ArgumentSlot& a = d.argument(zp);
    z = menu_z_order(a.operator_byte, z, a.value);
    // Only an existing node can be reordered here; a new one receives z through create below.
    if (node) c.menus.tree.set_z_order(node, z);
  }
  const auto text = d.text(p::text);
  // A new node needs both a text and a z order. The text is checked first, so a command that lacks
  // both reports only the missing text.
  if (!node) {
    if (!text) {
      c.errors.report_error_at(kErrorNoText, true,
                               {FormatArg(name_of(c, command::menu)), FormatArg(path)});
      return -1;
    }
    if (!zp) {
      c.errors.report_error_at(kErrorNoZOrder, true, {FormatArg(name_of(c, command::menu))});
      return -1;
    }
    node = c.menus.tree.create(path, kind, z, *text);
    if (!node) return -1;
  } else if (text) {
    node->text = cut_sjis(*text, kMenuTextLimit);
  }
  // The casts keep only the low bits: 256 given for shown or checked is stored as 0, while
  // enabled, with 16 bits, keeps 256. Parameters that are absent leave their field alone.
  if (const int64_t* v = d.number(p::shown)) node->shown = uint8_t(*v);
  if (const int64_t* v = d.number(p::enabled)) node->enabled = int16_t(*v);
  if (const int64_t* v = d.number(p::checked)) node->checked = uint8_t(*v);
  if (const int64_t* v = d.number(p::command)) node->command_id = *v;
  return 0;
}

// Does not open the menu itself: it fills the popup table and leaves a request with a position in
// the shared menu state.
int menu_popup_handler(MenuCommandContext& c) {
  namespace p = parameter::menu_popup;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::menu_popup) != 0) return -1;
  std::string path;
  if (menu_path(c, p::path, path) < 0) return -1;
  const MenuNode* node = c.menus.tree.find(path, 2);
  // An unknown path, or a switch that is absent or not 1, is no error: the command ends with 0 and
  // makes no request.
  if (!node || d.number_or(p::switch_, 0) != 1) return 0;
  // The request is raised only after the table is built, so a failed build leaves the request and
  // its position untouched.
  if (build_wrapped_menu(c.menus.tables.tables[kPopupTable], *node) != 0) return 0;
  platform::InputSnapshot snap;
  // The position is the cursor's at the time of the command, not at the time the request is
  // served.
  c.platform.sample_input(snap);
  c.menus.popup_request = 1;
  c.menus.popup_x = snap.cursor_x;
  c.menus.popup_y = snap.cursor_y;
  return 0;
}

int menu_delete_handler(MenuCommandContext& c) {
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::menu_delete) != 0) return -1;
  std::string path;
  const int kind = menu_path(c, parameter::menu_delete::path, path);
  if (kind < 0) return -1;
  // Built menus keep their own copies: deleting the node changes no open menu.
  c.menus.tree.remove(c.menus.tree.find(path, kind));
  return 0;
}

// Gives one answer per command. The flags are tested in a fixed order and the first one given
// wins: with both shown and checked given, only shown is answered.
int menu_query_handler(MenuCommandContext& c) {
  namespace p = parameter::menu_query;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::menu_query) != 0) return -1;
  VariableAnswer answer(d, c.script, p::out);
  std::string path;
  const int kind = menu_path(c, p::path, path);
  if (kind < 0) return -1;
  const MenuNode* node = c.menus.tree.find(path, kind);
  // A missing node is handled before the flags are looked at, so the outcome is the same whichever
  // property was asked for.
  if (!node) return answer.nothing();
  auto given = [&](int k) { return d.argument_given(k) != 0; };
  if (given(p::exists)) return answer.number(1);
  if (given(p::shown)) return answer.number(node->shown);
  if (given(p::enabled)) return answer.number(node->enabled);
  if (given(p::z)) return answer.number(node->z_order);
  if (given(p::checked)) return answer.number(node->checked);
  if (given(p::command)) return answer.number(node->command_id);
  // When the target does not take text, control falls through to the plain 0 and no answer is
  // given.
  if (given(p::text) && answer.text_target()) return answer.text(node->text);
  return 0;
}

// The id is a template argument so that each command gets its own function with the common handler
// signature, which the binding needs. Reading still matters: bad arguments end the command with
// -1.
template <int Command>
int arguments_only_handler(MenuCommandContext& c) {
  return c.dispatch.read_arguments(Command) != 0 ? -1 : 0;
}

// Works in the order icon, tip, switch, menu. The menu part does not depend on the switch, so a
// command can replace the tray menu without showing or hiding the icon.
int tray_icon_handler(MenuCommandContext& c) {
  namespace p = parameter::tray_icon;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::tray_icon) != 0) return -1;
  TrayIconState& tray = c.menus.tray;
  const graphics::LayerNode* icon = nullptr;
  if (const auto name = d.text(p::icon)) {
    std::string path;
    if (graphics::normalize_layer_path(path, *name, c.layers.current_directory, false, &c.errors) <
        0)
      return -1;
    icon = c.layers.find_node(c.layers.root(), path, 2);
    // A named layer that does not exist ends the whole command before any state changes, so its
    // tip, switch and menu are ignored too.
    if (!icon) return 0;
  }
  // A working copy: it reaches the tray state only when the switch is 1 or no switch is given.
  std::string tip = tray.tip;
  if (const auto t = d.text(p::tip)) tip = cut_sjis(*t, kTrayTipLimit);
  if (const int64_t* v = d.number(p::switch_)) {
    if (*v == 1) {
      tray.tip = tip;
      // Cleared before the checks, so showing the icon without a usable picture leaves no pixels
      // from an earlier one.
      tray.pixels.clear();
      if (icon && icon->record) {
        const graphics::LayerRecord& r = *icon->record;
        // Both the recorded size and the real buffer must be 16 x 16, because the copy below reads
        // 16 rows of 64 bytes without further checks.
        if (r.width != kTrayIconSize || r.height != kTrayIconSize || !r.source ||
            r.source.width() != kTrayIconSize || r.source.height() != kTrayIconSize) {
          // The box does not end the command: the tray is still marked as shown, with empty
          // pixels.
          show_message_box(
              c.platform, "",
              format_message(utf8_to_sjis("ICON ERR.\r\nレイヤサイズが %dx%d ではありません。"),
                             {kTrayIconSize, kTrayIconSize}));
        } else {
          tray.pixels.resize(size_t(kTrayIconSize) * kTrayIconSize);
          // Rows are fetched one by one, so the source need not be contiguous; the destination is
          // packed, with row 3 starting at element 48.
          for (int y = 0; y < kTrayIconSize; ++y)
            std::memcpy(&tray.pixels[size_t(y) * kTrayIconSize], r.source.row(y),
                        size_t(kTrayIconSize) * 4);
        }
      }
      tray.shown = true;
    } else {
      tray.shown = false;
      tray.pixels.clear();
    }
    // Raised for showing and hiding alike, even when the state was already the same.
    ++tray.version;
  } else if (d.text(p::tip)) {
    tray.tip = tip;
  }
  if (d.text(p::menu)) {
    std::string path;
    // A bad menu path ends with -1, but the tip, picture and switch handled above stay changed.
    if (menu_path(c, p::menu, path) < 0) return -1;
    if (const MenuNode* node = c.menus.tree.find(path, 2)) {
      build_wrapped_menu(c.menus.tables.tables[kTrayTable], *node);
      ++tray.version;
    }
  }
  return 0;
}

constexpr auto kMenus = &EngineCommandContext::menus;

}  // namespace

// Each slot's index must equal the id that its handler passes to read_arguments, which is why the
// argument-only entries name their id twice.
void bind_menu_commands(CommandTable& table) {
  auto& h = table.handlers;
  h[command::menu] = &bound<kMenus, menu_handler>;
  h[command::menu_popup] = &bound<kMenus, menu_popup_handler>;
  h[command::menu_delete] = &bound<kMenus, menu_delete_handler>;
  h[command::menu_query] = &bound<kMenus, menu_query_handler>;
  h[command::ignored66] = &bound<kMenus, arguments_only_handler<command::ignored66>>;
  h[command::ignored67] = &bound<kMenus, arguments_only_handler<command::ignored67>>;
  h[command::ignored68] = &bound<kMenus, arguments_only_handler<command::ignored68>>;
  h[command::ignored101] = &bound<kMenus, arguments_only_handler<command::ignored101>>;
  h[command::tray_icon] = &bound<kMenus, tray_icon_handler>;
}

}  // namespace kestro
