/*
 * Turns a text of timed steps into a list of InputStep and plays that list on a HeadlessPlatform.
 * The parser checks each line fully and packs its values into the shared fields a, b, c, down,
 * text and answer, whose meaning depends on the kind; InputPlayer::apply unpacks them by the same
 * convention, so a change to one side needs the other. The parser also keeps the frames from going
 * backwards, which lets the player walk the list once with a single forward index.
 */
#include "platform/headless/input_script.h"

#include <charconv>
#include <optional>

#include "platform/headless/headless_platform.h"

namespace kestro::platform {

namespace {

// Returns views into `line`, so they last only as long as the text behind it. With max_words 3,
// "50 drop my file.png" gives "50", "drop" and "my file.png": inner blanks of the last word
// survive, trailing ones are cut. A blank line gives no words.
std::vector<std::string_view> split_words(std::string_view line, size_t max_words) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    if (words.size() + 1 == max_words) {  // the last word takes the rest of the line
      size_t end = line.size();
      while (end > i && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
      words.push_back(line.substr(i, end - i));
      break;
    }
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

// Accepts a word only if all of it is a number: "0x41" gives 65, "-2" gives -2, "12a" gives
// nothing. The sign and the 0x prefix are taken off first because from_chars accepts neither a
// plus sign nor a prefix.
std::optional<long long> number(std::string_view w) {
  int base = 10;
  bool negative = false;
  if (!w.empty() && (w[0] == '-' || w[0] == '+')) {
    negative = w[0] == '-';
    w.remove_prefix(1);
  }
  // Needs a character after the prefix; a bare "0x" is read as decimal, stops at the x and is
  // refused below.
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    base = 16;
    w.remove_prefix(2);
  }
  long long v = 0;
  auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v, base);
  // A value too large for long long is refused here as well, through ec.
  if (w.empty() || ec != std::errc() || end != w.data() + w.size()) return std::nullopt;
  return negative ? -v : v;
}

// Virtual-key codes by name: letters and digits are their own codes.
std::optional<int> key_code(std::string_view w) {
  // Single characters are settled before numbers, so "5" is the digit key 0x35; key code 5 has to
  // be written as "0x05" or "05". Lower-case letters map to the upper-case code.
  if (w.size() == 1) {
    const char c = w[0];
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  }
  static constexpr struct {
    std::string_view name;
    int code;
  } kNames[] = {
      {"backspace", 0x08}, {"tab", 0x09},    {"enter", 0x0D}, {"shift", 0x10},  {"control", 0x11},
      {"alt", 0x12},       {"escape", 0x1B}, {"space", 0x20}, {"pageup", 0x21}, {"pagedown", 0x22},
      {"end", 0x23},       {"home", 0x24},   {"left", 0x25},  {"up", 0x26},     {"right", 0x27},
      {"down", 0x28},      {"delete", 0x2E}, {"f1", 0x70},    {"f2", 0x71},     {"f3", 0x72},
      {"f4", 0x73},        {"f5", 0x74},     {"f6", 0x75},    {"f7", 0x76},     {"f8", 0x77},
      {"f9", 0x78},        {"f10", 0x79},    {"f11", 0x7A},   {"f12", 0x7B}};
  // Names match in lower case only: "Enter" is an unknown key.
  for (const auto& k : kNames)
    if (k.name == w) return k.code;
  if (auto v = number(w); v && *v > 0 && *v < 256) return int(*v);
  return std::nullopt;
}

std::optional<bool> up_down(std::string_view w) {
  if (w == "down") return true;
  if (w == "up") return false;
  return std::nullopt;
}

}  // namespace

bool parse_input_script(std::string_view text, std::string_view file, InputScript& out,
                        std::string* error) {
  // A failed parse leaves the steps read before the bad line in `out`, so callers must go by the
  // return value.
  out.steps.clear();
  int line_number = 0;
  uint64_t last_frame = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline is taken whole, and the emptied text then ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++line_number;
    // With CRLF line ends the \r would otherwise stick to the last word, and "down\r" would not
    // match.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fail = [&](const std::string& message) {
      if (error) *error = std::string(file) + ":" + std::to_string(line_number) + ": " + message;
      return false;
    };
    // Three words at most, so that drop, type and text keep the blanks in their free text. A #
    // counts as a comment only at the start of the first word; after a key step it is an extra
    // word and an error.
    const auto first = split_words(line, 3);
    if (first.empty() || first[0][0] == '#') continue;
    const auto frame = number(first[0]);
    if (!frame || *frame < 1) return fail("a step starts with its frame number (1 or more)");
    // Equal frames are allowed and play in file order: 10, 10, 12 passes, 10, 9 fails.
    if (uint64_t(*frame) < last_frame) return fail("the steps go back in time");
    last_frame = uint64_t(*frame);
    if (first.size() < 2) return fail("the frame number is not followed by a step");
    InputStep s;
    s.frame = last_frame;
    const std::string_view what = first[1];
    if (what == "drop") {
      if (first.size() < 3) return fail("drop needs a path");
      s.kind = InputStep::Kind::drop;
      s.text = std::string(first[2]);
      out.steps.push_back(std::move(s));
      continue;
    }
    if (what == "type") {
      if (first.size() < 3) return fail("type needs the text to type");
      s.kind = InputStep::Kind::type;
      s.text = std::string(first[2]);
      out.steps.push_back(std::move(s));
      continue;
    }
    if (what == "text" || what == "text-cancel") {
      s.kind = what == "text" ? InputStep::Kind::text_answer : InputStep::Kind::text_cancel;
      // "text" with nothing after it is an empty answer, which is not the same as a cancelled
      // dialog.
      if (s.kind == InputStep::Kind::text_answer && first.size() >= 3) s.text = first[2];
      if (s.kind == InputStep::Kind::text_cancel && first.size() > 2)
        return fail("text-cancel takes nothing after it");
      out.steps.push_back(std::move(s));
      continue;
    }
    // The fixed forms have at most 6 words, so a limit of 16 leaves surplus words visible to the
    // exact count in need().
    const auto w = split_words(line, 16);
    auto need = [&](size_t n, const char* form) {
      return w.size() == n ? true : fail(std::string("expected '") + form + "'");
    };
    if (what == "key") {
      if (!need(4, "FRAME key down|up KEY")) return false;
      const auto d = up_down(w[2]);
      const auto k = key_code(w[3]);
      if (!d) return fail("key needs down or up");
      if (!k) return fail("unknown key '" + std::string(w[3]) + "'");
      s.kind = InputStep::Kind::key;
      s.down = *d;
      s.a = *k;
    } else if (what == "mouse" && w.size() > 2 && w[2] == "move") {
      if (!need(5, "FRAME mouse move X Y")) return false;
      const auto x = number(w[3]), y = number(w[4]);
      if (!x || !y) return fail("mouse move needs two numbers");
      s.kind = InputStep::Kind::cursor;
      s.a = int(*x);
      s.b = int(*y);
    } else if (what == "mouse") {
      if (!need(4, "FRAME mouse down|up left|right|middle")) return false;
      const auto d = up_down(w[2]);
      if (!d) return fail("mouse needs move, down or up");
      s.kind = InputStep::Kind::button;
      s.down = *d;
      // These are the key-table codes that apply() passes to set_key; 0 marks an unknown name.
      s.a = w[3] == "left" ? 1 : w[3] == "right" ? 2 : w[3] == "middle" ? 4 : 0;
      if (!s.a) return fail("the button is left, right or middle");
    } else if (what == "wheel") {
      if (!need(3, "FRAME wheel NOTCHES")) return false;
      const auto n = number(w[2]);
      if (!n || *n < -1000 || *n > 1000) return fail("wheel needs a number of notches");
      s.kind = InputStep::Kind::wheel;
      // -2 notches become -240. The limit of 1000 keeps the product within 120000.
      s.a = int(*n) * 120;
    } else if (what == "joystick") {
      // Checked before w[3] is read to choose between button and axis, which then check their
      // exact length.
      if (w.size() < 4) return fail("expected 'FRAME joystick N button B down|up' or 'axis'");
      const auto index = number(w[2]);
      // The upper bound also limits how far apply() grows its list of readings.
      if (!index || *index < 0 || *index > 15) return fail("the joystick number is 0..15");
      s.a = int(*index);
      if (w[3] == "button") {
        if (!need(6, "FRAME joystick N button B down|up")) return false;
        const auto b = number(w[4]);
        const auto d = up_down(w[5]);
        // apply() shifts by the number minus 1, so 1..32 maps onto bits 0..31 of the button mask.
        if (!b || *b < 1 || *b > 32) return fail("the button number is 1..32");
        if (!d) return fail("a button goes down or up");
        s.kind = InputStep::Kind::joystick_button;
        s.b = int(*b);
        s.down = *d;
      } else if (w[3] == "axis") {
        if (!need(6, "FRAME joystick N axis x|y VALUE")) return false;
        const auto v = number(w[5]);
        if (w[4] != "x" && w[4] != "y") return fail("the axis is x or y");
        if (!v || *v < 0 || *v > 0xFFFF) return fail("an axis value is 0..65535");
        s.kind = InputStep::Kind::joystick_axis;
        s.b = w[4] == "x" ? 0 : 1;
        s.c = int(*v);
      } else {
        return fail("a joystick step is 'button' or 'axis'");
      }
    } else if (what == "answer") {
      if (!need(3, "FRAME answer yes|no|ok|cancel")) return false;
      const auto a = parse_box_answer(w[2]);
      if (!a) return fail("unknown answer '" + std::string(w[2]) + "'");
      s.kind = InputStep::Kind::answer;
      s.answer = *a;
    } else {
      return fail("unknown step '" + std::string(what) +
                  "' (key, mouse, wheel, joystick, drop, type, answer, text, text-cancel)");
    }
    out.steps.push_back(std::move(s));
  }
  return true;
}

void InputPlayer::apply(HeadlessPlatform& p, uint64_t frame) {
  using Kind = InputStep::Kind;
  // next_ outlives the call, so each step plays once. If frames are skipped the player catches up:
  // after frame 10, a call with 15 plays the steps of 11 to 15 in order.
  for (; next_ < script_.steps.size() && script_.steps[next_].frame <= frame; ++next_) {
    const InputStep& s = script_.steps[next_];
    switch (s.kind) {
      case Kind::key:
        p.set_key(s.a, s.down);
        if (s.down) {
          InputSnapshot now;
          // Sampled after set_key, so the modifiers are read with this key already applied. Shift
          // counts 1 and control 2, both together 3. Releasing a key posts no event.
          p.sample_input(now);
          const int modifiers =
              ((now.keys[0x10] & 0x80) ? 1 : 0) | ((now.keys[0x11] & 0x80) ? 2 : 0);
          p.post_event(Event(Event::Type::key_down, 0, s.a, modifiers));
        }
        break;
      case Kind::cursor:
        p.set_cursor(s.a, s.b);
        // The event carries no coordinates; the position is handed over by set_cursor, which
        // therefore comes first.
        p.post_event(Event(Event::Type::mouse_moved, 0));
        break;
      case Kind::button:
        p.set_key(s.a, s.down);  // the mouse buttons are keys 1, 2 and 4 of the key table
        if (s.down) {
          // The headless window's client area starts at the screen's origin.
          InputSnapshot now;
          p.sample_input(now);
          Event e(Event::Type::mouse_button, 0, s.a);
          e.x = now.cursor_x;
          e.y = now.cursor_y;
          p.post_event(e);
        }
        break;
      case Kind::wheel:
        p.post_event(Event(Event::Type::wheel, 0, s.a));
        break;
      case Kind::joystick_button:
      case Kind::joystick_axis: {
        // Readings persist between steps, so a held button stays held while an axis moves. A first
        // step for joystick 2 also creates default readings for 0 and 1.
        if (joysticks_.size() <= size_t(s.a)) joysticks_.resize(size_t(s.a) + 1);
        JoystickReading& j = joysticks_[size_t(s.a)];
        if (s.kind == Kind::joystick_axis)
          (s.b == 0 ? j.x : j.y) = uint32_t(s.c);
        else if (s.down)
          j.buttons |= 1u << (s.b - 1);
        else
          j.buttons &= ~(1u << (s.b - 1));
        // Takes the whole list, one reading per joystick, so the unchanged ones are passed again.
        p.set_joysticks(joysticks_);
        break;
      }
      case Kind::drop: {
        Event e(Event::Type::dropped_file, 0);
        e.text = s.text;
        p.post_event(e);
        break;
      }
      case Kind::answer:
        // Answers queue up behind those already given, so this step has to play before its message
        // box is shown.
        p.add_answer(s.answer);
        break;
      case Kind::type: {
        Event e(Event::Type::text_input, 0);
        e.text = s.text;
        p.post_event(e);
        break;
      }
      case Kind::text_answer:
        p.add_text_answer(s.text);
        break;
      case Kind::text_cancel:
        // An empty optional means cancelled, while the text_answer case passes a string even when
        // it is empty.
        p.add_text_answer(std::nullopt);
        break;
    }
  }
}

}  // namespace kestro::platform
