// Text settings (26) and text information (27).
#include "commands/text_commands.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/errors.h"
#include "commands/command_context.h"
#include "graphics/text_renderer.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/message_buffer.h"
#include "vm/script_data.h"

namespace kestro {

namespace {

// Changes the settings of one of the renderer's text slots and answers questions about settings,
// fonts and the size of a text. Both commands have the dispatcher read the arguments first and
// check font positions with the same helper. The settings command writes to the chosen slot and,
// for slot 0 alone, copies what it set into the message buffer. The information command reads its
// settings from that buffer, so values set on other slots do not show there. A handler returns 0,
// or -1 after a failure.
constexpr int kErrorFontPastList = 101240;  // command, parameter, value (low, high), list length

// A font list position counting from 1, checked against the list: the entry index, or -1 after
// an error report.
int font_entry(TextCommandContext& c, int command, int parameter, int64_t position) {
  const CommandDefinition* def = c.script.commands.definition(command);
  const std::string& command_name = def->name;
  const std::string& parameter_name = def->parameters[size_t(parameter)].name;
  const auto count = int64_t(c.text.fonts().size());
  if (position < 1) {
    c.errors.report_error_at(kErrorBelowMinimum, true,
                             {FormatArg(command_name), FormatArg(parameter_name),
                              low_half(position), high_half(position), 1});
    return -1;
  }
  if (position > count) {
    c.errors.report_error_at(kErrorFontPastList, true,
                             {FormatArg(command_name), FormatArg(parameter_name),
                              low_half(position), high_half(position), int32_t(count)});
    return -1;
  }
  // In a list of 5 fonts, positions 1 to 5 give entries 0 to 4; 0 and 6 were reported above.
  return int(position - 1);
}

int text_settings_handler(TextCommandContext& c) {
  namespace p = parameter::text_settings;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::text_settings) != 0) return -1;
  graphics::TextRenderer& renderer = c.text;
  int slot_number = 0;
  if (const int64_t* slot = d.number(p::slot)) {
    // Eight slots: a number outside them would name memory that is no slot.
    if (*slot < 0 || *slot >= graphics::kTextSlotCount) {
      const CommandDefinition* def = c.script.commands.definition(command::text_settings);
      c.errors.report_error_at(
          kErrorOutsideRange, true,
          {FormatArg(def->name), FormatArg(def->parameters[p::slot].name), low_half(*slot),
           high_half(*slot), 0, graphics::kTextSlotCount - 1});
      return -1;
    }
    slot_number = int(*slot);
  }
  renderer.set_current_slot(slot_number);
  graphics::TextSlot& s = renderer.slot(slot_number);
  // A relative form works from the slot's present value and is clamped to the setting's range.
  auto value = [&](int k, int64_t current, int64_t low, int64_t high) -> std::optional<int64_t> {
    // A parameter left out gives no value, so its setting stays as it is. Otherwise the result is
    // clamped: for a range of 0 to 8, a result of 9 becomes 8 and -1 becomes 0.
    const int position = d.argument_given(k);
    if (!position) return std::nullopt;
    const ArgumentSlot& a = d.argument(position);
    return std::clamp(apply_operator(a.operator_byte, current, a.value), low, high);
  };
  // A font position outside the list is refused, not clamped. It is handled before the other
  // settings, so a failure leaves the slot's settings as they were.
  if (d.argument_given(p::font)) {
    const ArgumentSlot& a = d.argument(d.argument_given(p::font));
    // The slot counts fonts from 0 and the script from 1, hence the + 1 before the operator:
    // adding 1 to stored entry 2 gives position 4, which font_entry turns into entry 3.
    const int entry = font_entry(c, command::text_settings, p::font,
                                 apply_operator(a.operator_byte, int64_t(s.font) + 1, a.value));
    if (entry < 0) return -1;
    s.font = entry;
  }
  // A face found in the list overrides the font position set just before; an unknown face changes
  // nothing and is no error.
  if (const auto face = d.text(p::face))
    if (const std::optional<int> entry = renderer.fonts().find(*face)) s.font = *entry;
  if (const std::optional<int64_t> v = value(p::antialias, s.anti_alias, INT64_MIN, INT64_MAX))
    s.anti_alias = uint8_t(*v);
  if (const std::optional<int64_t> v = value(p::color1, s.colour1, 0, 0xffffff))
    s.colour1 = int32_t(*v);
  if (const std::optional<int64_t> v = value(p::color2, s.colour2, 0, 0xffffff))
    s.colour2 = int32_t(*v);
  if (const std::optional<int64_t> v = value(p::direction, s.direction, 0, 8))
    s.direction = uint8_t(*v);
  if (const std::optional<int64_t> v = value(p::orientation, s.orientation, 0, 8))
    s.orientation = uint8_t(*v);
  if (const std::optional<int64_t> v = value(p::overlay, s.overlay, 0, 1)) s.overlay = uint8_t(*v);
  if (const std::optional<int64_t> v = value(p::size, s.size, 0, graphics::kMaxTextSize))
    s.size = int32_t(*v);
  if (const std::optional<int64_t> v = value(p::height, s.height, 0, graphics::kMaxTextSize))
    s.height = int32_t(*v);
  if (const std::optional<int64_t> v = value(p::bold, s.bold, 0, 1)) s.bold = int32_t(*v);
  if (slot_number == 0) {
    // The message record mirrors only what this command set; colour 2 holds -1 until then.
    MessageBuffer& m = c.message;
    // The values are taken from the slot after clamping, so the buffer and the slot agree.
    if (d.argument_given(p::antialias)) m.anti_alias = s.anti_alias;
    if (d.argument_given(p::color1)) m.colour1 = s.colour1;
    if (d.argument_given(p::color2)) m.colour2 = s.colour2;
    if (d.argument_given(p::direction)) m.direction = s.direction;
    if (d.argument_given(p::orientation)) m.orientation = s.orientation;
    if (d.argument_given(p::overlay)) m.overlay = s.overlay;
    if (d.argument_given(p::size)) m.size = s.size;
    if (d.argument_given(p::height)) m.height = s.height;
    if (d.argument_given(p::bold)) m.bold = uint8_t(s.bold);
  }
  // Slot 0 becomes current again, so a face query without a font index uses the font of slot 0.
  renderer.set_current_slot(0);
  return 0;
}

int text_info_handler(TextCommandContext& c) {
  namespace p = parameter::text_info;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::text_info) != 0) return -1;
  const int out_position = d.argument_given(p::out);
  const VariableReference* out = out_position ? &d.argument(out_position).reference : nullptr;
  auto number = [&](int64_t v) {
    // Without an out argument a question succeeds and stores nothing.
    if (!out) return 0;
    return c.script.variables.store_number(out->target_id, out->target_element, v) == 0 ? 0 : -1;
  };
  auto text = [&](std::string_view v) {
    if (!out) return 0;
    return c.script.variables.store_text(out->target_id, out->target_element, v) == 0 ? 0 : -1;
  };
  auto given = [&](int k) { return d.argument_given(k) != 0; };
  auto equals_one = [&](int k) { return d.number_or(k, 0) == 1; };
  const MessageBuffer& m = c.message;
  // The first question that applies in this order is answered and ends the command. Those tested
  // with equals_one need the value 1, the others only need to be present.
  if (given(p::antialias)) return number(m.anti_alias);
  if (given(p::color1)) return number(m.colour1);
  if (given(p::color2)) return number(m.colour2);
  if (given(p::direction)) return number(m.direction);
  if (given(p::orientation)) return number(m.orientation);
  if (given(p::overlay)) return number(m.overlay);
  if (given(p::size)) return number(m.size);
  if (given(p::height)) return number(m.height);
  if (given(p::bold)) return number(m.bold);
  if (equals_one(p::font_count)) return number(int64_t(c.text.fonts().size()));
  if (given(p::zero)) return number(0);
  if (given(p::char_width) || given(p::char_height)) {
    // A missing text is measured as an empty one. If both width and height are asked for, the
    // width is stored.
    const graphics::TextRenderer::Extent e = c.text.measure(0, d.text(p::text).value_or(""));
    return number(given(p::char_width) ? e.width : e.height);
  }
  const bool face = equals_one(p::face_name);
  if (face || equals_one(p::script_flag)) {
    // With no index given, the font of the current slot is asked for. It is made a position
    // counting from 1, since font_entry subtracts 1 again.
    const int64_t position =
        d.number_or(p::font_index, int64_t(c.text.slot(c.text.current_slot()).font) + 1);
    const int entry = font_entry(c, command::text_info, p::font_index, position);
    if (entry < 0) return -1;
    const graphics::FontEntry& f = c.text.fonts()[size_t(entry)];
    return face ? text(f.face) : number(f.script);
  }
  // Reached when nothing was asked, or when a question tested with equals_one had another value
  // than 1.
  return number(0);
}

constexpr auto kText = &EngineCommandContext::text;

}  // namespace

void bind_text_commands(CommandTable& table) {
  auto& h = table.handlers;
  h[command::text_settings] = &bound<kText, text_settings_handler>;
  h[command::text_info] = &bound<kText, text_info_handler>;
}

}  // namespace kestro
