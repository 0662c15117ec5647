// The window command (105), the hide command (106) and the window query (107): windows 1..3
// made on demand, and every window's title, place, size, stacking, layer set, menu bar, shape,
// full screen and minimised and maximised states.
#include "commands/window_commands.h"

#include <algorithm>

#include "base/format.h"
#include "base/run_state.h"
#include "base/sjis.h"
#include "commands/command_context.h"
#include "commands/system_values.h"
#include "commands/variable_answer.h"
#include "graphics/layer_path.h"
#include "graphics/layer_tree.h"
#include "platform/platform.h"
#include "presentation/menus.h"
#include "presentation/message_box.h"
#include "presentation/window_actions.h"
#include "presentation/window_shape.h"
#include "presentation/windows.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/script_data.h"

namespace kestro {

namespace {

constexpr int kErrorNotFound = 101250;
constexpr int kErrorBadValue = 101310;
constexpr int kErrorNoTitle = 101320;
// Reported by the hide command for window 0; its other refused indexes get kErrorBadValue.
constexpr int kErrorHideMain = 101330;
// The longest title a window record keeps, in bytes.
constexpr size_t kTitleLimit = 262;

// Applies one window command as a fixed sequence of steps. A step that fails returns at once, and
// what the earlier steps changed stays changed. run() sets n_ first, and the helpers rely on it.
class WindowCommand {
 public:
  explicit WindowCommand(WindowCommandContext& c) : c_(c), d_(c.dispatch) {}

  int run() {
    namespace p = parameter::window;
    // The record index comes from the script: anything outside the four records is refused
    // before it is used.
    const int64_t raw = d_.number_or(p::window, 0);
    // The low 32 bits alone select the window, so 4294967297 means window 1. The error still gets
    // the full 64-bit value.
    n_ = int32_t(uint32_t(uint64_t(raw)));
    if (n_ < 0 || n_ > 3) return bad_value(p::window, raw);
    WindowRecord& w = record();
    auto& pr = c_.windows.presentation;
    // Taken once, before any step can change the state. The presentation is shared by the windows,
    // so full screen or maximised makes the size parameters count as not given for each of them.
    const bool sizing = !pr.full_screen && !pr.maximized;

    // 1. Picture size.
    std::optional<int64_t> pw, ph;
    if (sizing) {
      // -1 means "not given": an existing window keeps its picture size and a new one gets 128.
      if (const int64_t* v = d_.number(p::picture_width); v && *v != -1) pw = *v;
      if (const int64_t* v = d_.number(p::picture_height); v && *v != -1) ph = *v;
    }
    // Stays false for the rest of this run even after step 5 makes the window, so a new window
    // takes its size from the creation alone.
    const bool exists = c_.windows.existence[size_t(n_)] == 1;
    // 2., 3. Display size: the picture keeps its size and is scaled to the window.
    if (sizing && exists) {
      if (const int64_t* v = d_.number(p::display_width)) {
        // The width is capped at the screen and the height follows the picture's ratio: a 640 x
        // 480 picture with display width 1000 gives 1000 x 750. The record keeps 640 x 480, as
        // resize_client touches only the platform window.
        const int64_t cw = std::min<int64_t>(*v, pr.screen_width > 0 ? pr.screen_width : *v);
        if (w.width > 0 && cw > 0) resize_client(int(cw), int(cw * w.height / w.width));
      }
      // Mirrors the width: 640 x 480 with display height 960 gives 1280 x 960. When both are
      // given, this later resize decides the final size.
      if (const int64_t* v = d_.number(p::display_height)) {
        const int64_t ch = std::min<int64_t>(*v, pr.screen_height > 0 ? pr.screen_height : *v);
        if (w.height > 0 && ch > 0) resize_client(int(ch * w.width / w.height), int(ch));
      }
    }
    // 4. A new picture size for an existing window.
    if (exists && (pw || ph)) {
      // The window is resized only if the picture size really changes, so repeating the current
      // size does not undo a display scale set before.
      const int old_w = w.width, old_h = w.height;
      if (pw) w.width = int32_t(*pw);
      if (ph) w.height = int32_t(*ph);
      if (w.width != old_w || w.height != old_h) resize_client(w.width, w.height);
    }
    // 5. A window that does not exist yet.
    if (!exists) {
      // A new window must have a title. The check comes before the record is touched, so a refusal
      // leaves it as it was.
      const auto title = d_.text(p::title);
      if (!title) return report(kErrorNoTitle, {FormatArg(command_name())});
      w.requested_x = w.requested_y = 0;
      w.width = pw ? int32_t(*pw) : 128;
      w.height = ph ? int32_t(*ph) : 128;
      platform::WindowDesc desc;
      desc.index = n_;
      desc.title_utf8 = sjis_to_utf8(window_title(*title));
      // The record keeps the script's number, while the platform is asked for at least one pixel:
      // width 0 is recorded as 0 and created as 1.
      desc.width = std::max(1, int(w.width));
      desc.height = std::max(1, int(w.height));
      desc.positioned = true;
      desc.visible = n_ != 0;
      // The existence flag is set only after the platform has made the window, so after a failure
      // the next command tries the creation again.
      if (!c_.platform.create_window(desc)) return -1;
      w.has_window = true;
      w.show = 1;
      w.active = 0;
      w.mouse_outside = w.mouse_far_outside = 1;
      c_.windows.existence[size_t(n_)] = 1;
      // Called once the record and the existence flag are filled in, so the callback finds the
      // window complete. It may be unset.
      if (c_.actions.window_created) c_.actions.window_created(n_);
    }
    // 6. Title.
    if (const auto title = d_.text(p::title)) {
      // The record keeps the script's encoding, cut to the limit, which is what the title query
      // answers; the platform takes UTF-8.
      w.title = window_title(*title);
      c_.platform.set_window_title(n_, sjis_to_utf8(w.title));
    }
    // 7. Opacity: kept for the query; the picture does not change.
    if (const int64_t* v = d_.number(p::opacity)) w.opacity = int32_t(*v);
    // 8. Visible.
    if (const int64_t* v = d_.number(p::visible)) {
      // The low byte is read as signed and anything above 0 shows the window. 255 is kept as -1,
      // which hides it and is what the query returns. The platform is called only on a change.
      const auto show = uint8_t(int8_t(*v));
      if (show != w.show) c_.platform.show_window(n_, int8_t(show) > 0);
      w.show = show;
    }
    // 9. Position, applied after each of the two.
    if (const int64_t* v = d_.number(p::x)) {
      // The coordinate that was not given comes from the record, so the window moves along one
      // axis only.
      w.requested_x = int32_t(*v);
      c_.platform.set_window_position(n_, w.requested_x, w.requested_y);
    }
    if (const int64_t* v = d_.number(p::y)) {
      w.requested_y = int32_t(*v);
      c_.platform.set_window_position(n_, w.requested_x, w.requested_y);
    }
    // 10. Stacking.
    if (const int64_t* v = d_.number(p::stacking)) {
      // Window 0 is the main window itself and cannot go behind it.
      if (n_ == 0 && *v == 3) return bad_value(p::stacking, *v);
      if (*v == 1) {
        c_.platform.set_window_stacking(n_, platform::Stacking::topmost);
      } else {
        // Topmost is dropped first, because the other orders apply to a window that is not
        // topmost. A value outside 0..3 does just this part.
        c_.platform.set_window_stacking(n_, platform::Stacking::not_topmost);
        if (*v == 0) c_.platform.set_window_stacking(n_, platform::Stacking::top);
        if (*v == 2) c_.platform.set_window_stacking(n_, platform::Stacking::bottom);
        if (*v == 3) c_.platform.set_window_stacking(n_, platform::Stacking::behind_main);
      }
    }
    // 11. What the maximise and minimise boxes may do.
    if (const int64_t* v = d_.number(p::maximise_allowed)) w.maximize_allowed = uint8_t(*v);
    if (const int64_t* v = d_.number(p::minimise_allowed)) w.minimize_allowed = uint8_t(*v);
    // 12. Close mode: a refused value never reaches the record.
    if (const int64_t* v = d_.number(p::close_mode)) {
      // The range 0..2 is enforced for window 0; windows 1..3 keep the low byte of whatever is
      // given.
      if (n_ == 0 && (*v < 0 || *v > 2)) return bad_value(p::close_mode, *v);
      w.close_mode = uint8_t(*v);
    }
    // 13. Flashing.
    if (const int64_t* v = d_.number(p::flash_count))
      c_.platform.flash_window(
          n_, int(std::clamp<int64_t>(*v, 0, 1 << 20)),
          int(std::clamp<int64_t>(d_.number_or(p::flash_interval, 0), 0, 1 << 20)));
    // 14. Layer set.
    if (const auto path = d_.text(p::layer_set))
      if (set_layer_set(*path) != 0) return -1;
    // 15. Menu bar.
    if (const auto name = d_.text(p::menu_bar)) {
      // An empty name leaves the record's name empty, which build_window_menu_bar takes as the
      // request to remove the bar.
      w.menu_name.clear();
      if (!name->empty()) {
        std::string full;
        if (normalize_menu_path(full, *name, c_.values.menu_directory(), &c_.errors) < 0) return -1;
        w.menu_name = full;
      }
      if (build_window_menu_bar(c_, n_) != 0) return -1;
    }
    // 16. Window shape, always of window 0.
    if (const auto path = d_.text(p::shape_layer)) {
      graphics::LayerNode* node = find_layer(*path, 0);
      if (!node) return last_;
      // A layer without a record, or a shape that cannot be set, ends the command with 1 instead
      // of -1, and no error is reported here.
      if (!node->record || set_window_shape(c_.platform, 0, node->record->source) != 0) return 1;
    }
    // 17. Drag layer.
    if (const auto path = d_.text(p::drag_layer)) {
      std::string full;
      // The normalised path is kept, not the script's text, so a later change of the current
      // directory does not alter which layer it names.
      if (!find_layer(*path, 0, &full)) return last_;
      c_.windows.drag_layer = full;
      c_.windows.drag_move_on = true;
    }
    // 18. Maximise box.
    if (const int64_t* v = d_.number(p::maximise_box); v && !pr.full_screen)
      w.maximize_box = *v == 1 ? 1 : 0;
    // 19. Activate.
    if (d_.number_or(p::activate, 0) == 1) c_.platform.raise_window(n_);
    // 20. Full screen, window 0 only.
    if (const int64_t* v = d_.number(p::full_screen); v && n_ == 0 && c_.actions.set_full_screen) {
      // The layer set is marked whole only if the callback returns true and window 0 has a set to
      // show.
      if (c_.actions.set_full_screen(uint8_t(*v) != 0) && c_.layers.window_sets[0])
        c_.layers.mark_whole(c_.layers.window_sets[0]);
    }
    // 21. Minimised state.
    if (const int64_t* v = d_.number(p::minimised)) {
      // 1 minimises, 2 minimises and then hides, and 0 restores. The record's show value is not
      // changed by any of them.
      if (*v == 1 || *v == 2) c_.platform.minimize_window(n_);
      if (*v == 2) c_.platform.show_window(n_, false);
      if (*v == 0) {
        c_.platform.restore_window(n_);
        if (n_ == 0) {
          // Restoring window 0 also ends the maximised state, so the sizes saved for it are
          // dropped with the flag.
          pr.maximized = false;
          pr.maximize_saved_client = pr.maximize_saved_working = {};
        }
        if (graphics::LayerNode* set = c_.layers.window_sets[size_t(n_)]) c_.layers.mark_whole(set);
      }
    }
    // 22. Toggle maximised.
    if (d_.number(p::toggle_maximised)) c_.platform.maximize_window(n_, !pr.maximized);
    // 23. Resizable frame.
    if (const int64_t* v = d_.number(p::resizable)) {
      // The flag is shared by the windows, but the platform call reaches only window n_. In full
      // screen just the flag is kept.
      if ((*v != 0) != c_.windows.resizable) c_.windows.resizable = *v != 0;
      if (!pr.full_screen) c_.platform.set_window_resizable(n_, c_.windows.resizable);
    }
    return 0;
  }

 private:
  // Valid only after run() has checked n_ against 0..3.
  WindowRecord& record() { return c_.windows.records[size_t(n_)]; }
  std::string_view command_name() const { return c_.script.commands.name(command::window); }
  // The name comes from the command table, for use in error texts; it is empty if the table does
  // not define that parameter.
  std::string parameter_name(int k) const {
    const CommandDefinition* def = c_.script.commands.definition(command::window);
    return def && size_t(k) < def->parameters.size() ? def->parameters[size_t(k)].name : "";
  }
  // Returns -1 so that a caller can report and leave in one statement.
  int report(int number, std::initializer_list<FormatArg> args) {
    c_.errors.report_error_at(number, true, args);
    return -1;
  }
  // The 64-bit value travels as two halves, low first: 5 is passed as 5 and 0, and -1 as
  // 4294967295 twice.
  int bad_value(int k, int64_t value) {
    const std::string name = parameter_name(k);
    return report(kErrorBadValue,
                  {FormatArg(command_name()), FormatArg(name), FormatArg(uint32_t(uint64_t(value))),
                   FormatArg(uint32_t(uint64_t(value) >> 32))});
  }
  // Titles are cut on a character boundary; an empty one shows as a single space.
  static std::string window_title(std::string_view text) {
    return text.empty() ? std::string(" ") : cut_sjis(text, kTitleLimit);
  }
  // The menu strip takes client space, so its height is added to keep the picture area at the size
  // asked for. It counts only if this window owns the bar, the first menu table has entries, and
  // the window is not the full-screen main one. Sizes of 0 or less are ignored.
  void resize_client(int width, int height) {
    if (width <= 0 || height <= 0) return;
    const int strip = c_.menus.bar_window == n_ && !c_.menus.tables.tables[0].empty() &&
                              !(n_ == 0 && c_.windows.presentation.full_screen)
                          ? kMenuStripHeight
                          : 0;
    c_.platform.set_window_size(n_, width, height + strip);
  }
  // A layer (kind 0) or layer set (kind 1) by its script path; null after the error report
  // (last_ holds the command's result then).
  graphics::LayerNode* find_layer(std::string_view name, int kind, std::string* full = nullptr) {
    // Relative names are resolved against the current layer directory. `full` is written only on
    // success, so the caller's string is unchanged after an error.
    std::string path;
    last_ = -1;
    if (graphics::normalize_layer_path(path, name, c_.layers.current_directory, false, &c_.errors) <
        0)
      return nullptr;
    graphics::LayerNode* node = c_.layers.find_node(c_.layers.root(), path, kind);
    if (!node) {
      report(kErrorNotFound, {FormatArg(command_name()), FormatArg(path)});
      return nullptr;
    }
    if (full) *full = path;
    return node;
  }
  int set_layer_set(std::string_view name) {
    graphics::LayerTree& layers = c_.layers;
    // A reference to the window's entry, so assigning `shown` changes what the window displays.
    graphics::LayerNode*& shown = layers.window_sets[size_t(n_)];
    std::string path;
    if (graphics::normalize_layer_path(path, name, layers.current_directory, false, &c_.errors) < 0)
      return -1;
    // The old set's flag is cleared before the new one's is set; the other order would leave it at
    // 0 when the same set is chosen again.
    if (shown && shown->record) shown->record->window_flag = 0;
    graphics::LayerNode* node = layers.find_node(layers.root(), path, 1);
    if (!node || !node->record)
      return report(kErrorNotFound, {FormatArg(command_name()), FormatArg(path)});
    // A set with no area cannot be shown: the window is left without a set, the user sees a
    // message box, and the run is told to stop.
    if (node->record->width == 0 || node->record->height == 0) {
      shown = nullptr;
      show_message_box(
          c_.platform, "",
          utf8_to_sjis("サイズが 0x0 のレイヤセットを表示対象に指定することは出来ません。"));
      c_.state.stop.store(1);
      return -1;
    }
    shown = node;
    node->record->window_flag = 1;
    layers.mark_whole(node);
    return 0;
  }

  WindowCommandContext& c_;
  Dispatcher& d_;
  int n_ = 0;
  int last_ = -1;
};

// The arguments must be read first, since run() takes every value from the dispatcher.
int window_handler(WindowCommandContext& c) {
  if (c.dispatch.read_arguments(command::window) != 0) return -1;
  return WindowCommand(c).run();
}

int window_hide_handler(WindowCommandContext& c) {
  namespace p = parameter::window_hide;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::window_hide) != 0) return -1;
  const int64_t raw = d.number_or(p::window, 0);
  const int32_t n = int32_t(uint32_t(uint64_t(raw)));
  // Both the index and the choice of error use the low 32 bits: 0 gets the hide-main error, while
  // -1 or 4 gets the bad-value error.
  if (n <= 0 || n > 3) {
    const int number = n == 0 ? kErrorHideMain : kErrorBadValue;
    const CommandDefinition* def = c.script.commands.definition(command::window_hide);
    const std::string name = def && !def->parameters.empty() ? def->parameters[0].name : "";
    c.errors.report_error_at(
        number, true,
        {FormatArg(c.script.commands.name(command::window_hide)), FormatArg(name),
         FormatArg(uint32_t(uint64_t(raw))), FormatArg(uint32_t(uint64_t(raw) >> 32))});
    return -1;
  }
  c.platform.show_window(n, false);
  return 0;
}

// Answers one property per call: the parameters are tested in a fixed order and the first one
// given wins. A window that is out of range or does not exist is no error and yields the zero or
// empty answer.
int window_query_handler(WindowCommandContext& c) {
  namespace p = parameter::window_query;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::window_query) != 0) return -1;
  VariableAnswer answer(d, c.script, p::out);
  const int32_t n = int32_t(uint32_t(uint64_t(d.number_or(p::window, 0))));
  if (n < 0 || n > 3 || c.windows.existence[size_t(n)] != 1) return answer.nothing();
  WindowRecord& w = c.windows.records[size_t(n)];
  const auto& pr = c.windows.presentation;
  auto given = [&](int k) { return d.argument_given(k) != 0; };
  auto numeric = [&](int64_t v) {
    // Exists and minimised have no text form.
    return answer.number(v);
  };
  platform::WindowPlacement place;
  // When the platform has no placement, x and y come from the record and the client size is 0.
  const bool placed = c.platform.window_placement(n, place);
  int frame_left = 0, frame_top = 0;
  c.platform.window_frame(n, frame_left, frame_top);
  if (given(p::exists)) return numeric(1);
  if (given(p::opacity)) return numeric(w.opacity);
  if (given(p::visible)) return numeric(int8_t(w.show));
  if (given(p::active)) return numeric(w.active);
  // A target that is not a text variable is left untouched, so no type error arises.
  if (given(p::title)) return answer.text_target() ? answer.text(w.title) : 0;
  if (given(p::x)) {
    // The frame is subtracted to get back the coordinate that a script would set: place.x 108 with
    // a frame of 8 gives 100. It is stored too, so a later command that sets only y keeps the
    // window's real x.
    if (placed) w.requested_x = place.x - frame_left;
    return numeric(w.requested_x);
  }
  if (given(p::y)) {
    if (placed) w.requested_y = place.y - frame_top;
    return numeric(w.requested_y);
  }
  if (given(p::picture_width)) return numeric(w.width);
  if (given(p::picture_height)) return numeric(w.height);
  if (given(p::client_width)) return numeric(placed ? place.client_width : 0);
  if (given(p::client_height)) return numeric(placed ? place.client_height : 0);
  // Full screen, maximised and monitor come from the shared presentation, so the answer does not
  // depend on which existing window is asked about.
  if (given(p::full_screen)) return numeric(pr.full_screen ? 1 : 0);
  if (given(p::maximised)) return numeric(pr.maximized ? 1 : 0);
  if (given(p::monitor)) return numeric(pr.monitor);
  if (given(p::minimised)) return numeric(c.platform.window_minimized(n) ? 1 : 0);
  // With no property asked for, the variable is not written.
  return 0;
}

constexpr auto kWindows = &EngineCommandContext::windows;

}  // namespace

// There is one menu bar table, and bar_window names the window that owns it, so building a bar for
// one window takes it from another. The version goes up on every call, including those that fail
// or remove the bar.
int build_window_menu_bar(WindowCommandContext& c, int window) {
  Menus& m = c.menus;
  MenuTable& bar = m.tables.tables[kMenuBarTable];
  const std::string& name = c.windows.records[size_t(window)].menu_name;
  ++m.bar_version;
  if (name.empty()) {
    bar.clear();
    if (m.bar_window == window) m.bar_window = -1;
    return 0;
  }
  const MenuNode* node = m.tree.find(name, 2);
  if (!node) {
    c.errors.report_error_at(kErrorNotFound, true,
                             {FormatArg(c.script.commands.name(command::window)), FormatArg(name)});
    return -1;
  }
  // A tree too deep for the table is no error: the window is simply left without a menu bar.
  m.bar_window = build_menu_bar(bar, *node) == 0 ? window : -1;
  return 0;
}

void bind_window_commands(CommandTable& table) {
  auto& h = table.handlers;
  h[command::window] = &bound<kWindows, window_handler>;
  h[command::window_hide] = &bound<kWindows, window_hide_handler>;
  h[command::window_query] = &bound<kWindows, window_query_handler>;
}

}  // namespace kestro
