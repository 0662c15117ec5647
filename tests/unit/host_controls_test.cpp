// The engine's own edit fields: the field's editing, the input box and edit dialog as the engine
// draws them, the text-entry box over the game window, and the system command's operations on
// the box and on the run's pause.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "graphics/font_list.h"
#include "graphics/text_renderer.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/input_script.h"
#include "presentation/control_canvas.h"
#include "presentation/text_dialog.h"
#include "presentation/text_entry_box.h"
#include "presentation/text_field.h"
#include "shell/engine.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

namespace k = edit_keys;
using platform::Event;

// The four builders fill an event the way the tests read it back: the third constructor argument
// arrives as e.a and the fourth as e.b, so a key event carries its key code in a and its modifiers
// in b.
Event key(int vk, int modifiers = 0, int window = platform::kDialogWindow) {
  return Event(Event::Type::key_down, window, vk, modifiers);
}
Event typed(const std::string& utf8, int window = platform::kDialogWindow) {
  Event e(Event::Type::text_input, window);
  e.text = utf8;
  return e;
}
// The cursor travels in e.a, the slot that holds the key code in a key event, so a reader has to
// check the event type first.
Event composing(const std::string& utf8, int cursor, int window = platform::kDialogWindow) {
  Event e(Event::Type::text_editing, window, cursor);
  e.text = utf8;
  return e;
}
// The position goes into x and y, in the same coordinates as the dialog's field_rect(), width()
// and height().
Event click(int x, int y, int window = platform::kDialogWindow) {
  Event e(Event::Type::mouse_button, window, 1);
  e.x = x;
  e.y = y;
  return e;
}

// --- the field ----------------------------------------------------------------------------------

TEST(TextField, EditsByCharacterAndKeepsTheLimit) {
  // A limit of 0 sets no limit. The text is compared as UTF-8 but the caret counts Shift-JIS
  // bytes, so "ab漢" expects a caret of 4 (1 + 1 + 2), not the 5 bytes of its UTF-8 form.
  struct Case {
    const char* what;
    size_t limit;
    bool multi;
    std::vector<Event> steps;
    std::string text;  // UTF-8
    size_t caret;      // bytes of the Shift-JIS text
  };
  // Some expectations traced: with limit 4, "ab" takes 2 bytes, 漢 fills the field to 4 and 字 is
  // dropped whole. "a\nb" is held as a, CR, LF, b, so the caret goes from 4 to 3 and then to 1 in
  // two steps left, and one Delete removes both break bytes. In "abc\r\nde" the caret stands at
  // column 2 of the second line; Up lands behind "ab", and typing x moves it to 3.
  const std::vector<Case> cases = {
      {"typing", 0, false, {typed("ab"), typed("漢")}, "ab漢", 4},
      {"backspace takes a whole two-byte character",
       0,
       false,
       {typed("a漢"), key(k::kBack)},
       "a",
       1},
      {"left steps over a two-byte character",
       0,
       false,
       {typed("漢字"), key(k::kLeft), typed("x")},
       "漢x字",
       3},
      {"home, end and delete",
       0,
       false,
       {typed("abc"), key(k::kHome), key(k::kDelete), key(k::kEnd), typed("d")},
       "bcd",
       3},
      {"the limit counts Shift-JIS bytes and drops what does not fit",
       4,
       false,
       {typed("ab"), typed("漢字")},
       "ab漢",
       4},
      {"control characters are dropped on one line", 0, false, {typed("a\r\nb\tc")}, "abc", 3},
      {"return is no text on one line", 0, false, {typed("a"), key(k::kReturn)}, "a", 1},
      {"return breaks a line of a multi-line field",
       0,
       true,
       {typed("ab"), key(k::kReturn), typed("c")},
       "ab\r\nc",
       5},
      {"a line break is one step and one deletion",
       0,
       true,
       {typed("a\nb"), key(k::kLeft), key(k::kLeft), key(k::kDelete)},
       "ab",
       1},
      {"up and down keep the column",
       0,
       true,
       {typed("abc\r\nde"), key(k::kUp), typed("x")},
       "abxc\r\nde",
       3},
      {"keys wait while the input method composes",
       0,
       false,
       {typed("a"), composing("かん", 2), key(k::kBack)},
       "a",
       1},
  };
  for (const Case& c : cases) {
    // A new field for each case, so no text, caret or composition carries over from the one
    // before.
    TextField f(c.limit, c.multi);
    for (const Event& e : c.steps) {
      if (e.type == Event::Type::text_input) f.insert(e.text);
      if (e.type == Event::Type::text_editing) f.set_composition(e.text, e.a);
      // The key goes to the field even while a composition is pending; holding it back is the
      // field's own work, which the last case checks.
      if (e.type == Event::Type::key_down) f.key(e.a, unsigned(e.b));
    }
    EXPECT_EQ(sjis_to_utf8(f.text()), c.text) << c.what;
    // Checked apart from the text, because a wrong caret can leave the text right until the next
    // edit.
    EXPECT_EQ(f.caret(), c.caret) << c.what;
  }
}

// --- the dialog ---------------------------------------------------------------------------------

struct DialogRun {
  // Members are built in declaration order, whatever the order here: stop before errors, fonts and
  // errors before text, text before canvas. Moving one above what it needs would hand over an
  // object that is not yet constructed.
  DialogRun() : text(fonts, errors), canvas(text), platform(platform::HeadlessOptions{}) {}
  graphics::FontList fonts = graphics::FontList::installed();
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  graphics::TextRenderer text;
  ControlCanvas canvas;
  platform::HeadlessPlatform platform;
};

// Each block builds its own dialog from a request, so edits and focus do not carry over, while the
// canvas and platform are shared. The blocks that need another kind of dialog change a copy and
// leave r as it was.
TEST(TextDialog, AnswersByKeysAndClicks) {
  DialogRun run;
  platform::TextRequest r;
  r.caption = "Caption";
  r.prompt = "名前を入れてください\n二行目";
  r.initial = "abc";
  using Result = TextDialog::Result;
  {
    TextDialog d(r);
    EXPECT_EQ(d.handle(composing("かな", 1), run.platform), Result::open);
    EXPECT_EQ(d.handle(key(k::kReturn), run.platform), Result::open)
        << "Return belongs to the input method while it composes";
    // An empty composition ends composing; without this step the Return below would still be kept
    // from the dialog.
    d.handle(composing("", 0), run.platform);
    d.handle(typed("仮名"), run.platform);
    d.paint(run.canvas);
    EXPECT_EQ(run.canvas.width(), d.width());
    EXPECT_EQ(d.handle(key(k::kReturn), run.platform), Result::ok);
    // The typed text follows "abc", so the caret starts behind the initial text.
    EXPECT_EQ(sjis_to_utf8(d.field().text()), "abc仮名");
  }
  {
    TextDialog d(r);
    EXPECT_EQ(d.handle(key(k::kTab), run.platform), Result::open);
    EXPECT_EQ(d.focus(), TextDialog::Focus::ok);
    // Tab walks from the field to OK and then to Cancel, and Return answers for the button in
    // focus instead of always meaning OK.
    d.handle(key(k::kTab), run.platform);
    EXPECT_EQ(d.focus(), TextDialog::Focus::cancel);
    EXPECT_EQ(d.handle(key(k::kReturn), run.platform), Result::cancel);
  }
  {
    TextDialog d(r);
    EXPECT_EQ(d.handle(key(k::kEscape), run.platform), Result::cancel);
  }
  {
    // The input box has OK only: Escape and the cancel place do nothing; a click on OK answers.
    platform::TextRequest box = r;
    box.cancel_button = false;
    TextDialog d(box);
    EXPECT_EQ(d.handle(key(k::kEscape), run.platform), Result::open);
    d.paint(run.canvas);
    const TextDialog::Rect f = d.field_rect();
    // Two pixels inside the field's corner lies before the first character, which makes the caret
    // move visible: x gives "xabc", where an unmoved caret would give "abcx".
    EXPECT_EQ(d.handle(click(f.x + 2, f.y + 2), run.platform), Result::open);
    d.paint(run.canvas);  // the click puts the caret at the start
    d.handle(typed("x"), run.platform);
    EXPECT_EQ(d.field().text(), "xabc");
    // Assumes the single button is centred and covers the point 20 pixels above the bottom edge; a
    // change of layout has to keep this true or move the point.
    const int ok_x = d.width() / 2, ok_y = d.height() - 20;
    EXPECT_EQ(d.handle(click(ok_x, ok_y), run.platform), Result::ok);
  }
  {
    // The edit dialog: Return breaks the line, Control+V pastes, the close box cancels.
    platform::TextRequest edit = r;
    edit.multi_line = true;
    edit.prompt.clear();
    TextDialog d(edit);
    run.platform.set_clipboard_text("貼り付け");
    // In a multi-line field Return is text and does not answer the dialog, so the paste below
    // lands on the second line.
    d.handle(key(k::kReturn), run.platform);
    d.handle(key(k::kV, TextField::kControl), run.platform);
    d.paint(run.canvas);
    EXPECT_EQ(sjis_to_utf8(d.field().text()), "abc\r\n貼り付け");
    EXPECT_EQ(d.handle(Event(Event::Type::close_request, platform::kDialogWindow), run.platform),
              Result::cancel);
  }
}

TEST(TextDialog, HeadlessRunsTakeTheScriptedAnswers) {
  DialogRun run;
  // Answers are queued before a dialog runs and no event is sent: the text dialog takes the first
  // one, and the path dialog after it returns no value.
  run.platform.add_text_answer("typed");
  run.platform.add_text_answer(std::nullopt);
  platform::TextRequest r;
  EXPECT_EQ(run_text_dialog(run.platform, run.canvas, r), "typed");
  platform::PathRequest p;
  EXPECT_EQ(run_path_dialog(run.platform, run.canvas, p), std::nullopt);
}

// --- the text-entry box -------------------------------------------------------------------------

// Typing reaches the box through the engine's window procedure only while it has the focus;
// a click on it gives the focus; the box is drawn over the picture with the input method on.
TEST(TextEntryBox, TakesTypingOverTheRunningGame) {
  test::TestGame game;
  game.write_all();
  platform::InputScript script;
  std::string error;
  // The order of the steps carries the test. The first typing comes before the click and must be
  // lost. The click at (110, 45) lies inside the box, which spans 100 to 220 across and 40 to 60
  // down, and gives it the focus for the rest.
  ASSERT_TRUE(
      platform::parse_input_script("2 type ignored\n"
                                   "3 mouse move 110 45\n"
                                   "3 mouse down left\n"
                                   "4 mouse up left\n"
                                   "5 type 名前\n"
                                   "6 key down backspace\n"
                                   "7 key up backspace\n"
                                   "7 type x\n",
                                   "input.txt", script, &error))
      << error;
  EngineOptions o;
  o.game_dir = game.dir.path();
  // Leaves room for the last scripted step, at 7, and makes main_loop() return by itself.
  o.max_frames = 9;
  platform::HeadlessOptions h;
  h.quiet_boxes = true;
  h.input_script = std::make_shared<platform::InputScript>(script);
  // The engine takes ownership below; the raw pointer is kept only to read the window state and is
  // valid as long as the engine lives.
  auto* p = new platform::HeadlessPlatform(h);
  Engine engine(std::move(o), std::unique_ptr<platform::Platform>(p));
  ASSERT_TRUE(engine.acquire_instance());
  ASSERT_TRUE(engine.startup());
  // Created after startup and before the loop, without the focus. The box takes its text as
  // Shift-JIS, hence the conversion.
  engine.entry_box.create(utf8_to_sjis("初期"), 100, 40, 120, 20);
  engine.main_loop();
  // 名前 is appended to 初期, Backspace removes 前 and x follows. The click near the left edge does not
  // move the typing to the front.
  EXPECT_EQ(sjis_to_utf8(engine.entry_box.text()), "初期名x");
  EXPECT_TRUE(engine.entry_box.focused());
  const auto shown = p->window_state(0);
  EXPECT_EQ(shown.control_width, 120);
  EXPECT_EQ(shown.control_x, 100);
  EXPECT_TRUE(shown.text_input);
  EXPECT_EQ(engine.input.keys[1].presses, 1) << "the key table still sees the click";
  engine.shutdown();
}

}  // namespace
}  // namespace kestro
