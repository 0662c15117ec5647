/*
 * Input scripts are checked at three depths: the parser alone, an engine inside this process, and
 * the built program started with a script on its command line. Text goes through
 * parse_input_script into a list of steps, the headless platform replays them by frame number, and
 * the key table, window record and dropped files show what reached the engine. The engine test
 * depends on its order: parse, build the platform, acquire the instance, start up, run the main
 * loop, read the state, shut down.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/headless/headless_platform.h"
#include "platform/headless/input_script.h"
#include "shell/engine.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

using platform::InputScript;
using platform::InputStep;

TEST(InputScript, BadLinesNameTheirLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"# ok\n3 key down A\nx key up A\n", "f.txt:3: a step starts with its frame number"},
      {"5 key down A\n4 key up A\n", "f.txt:2: the steps go back in time"},
      {"1 key sideways A\n", "f.txt:1: key needs down or up"},
      {"1 key down nosuchkey\n", "f.txt:1: unknown key 'nosuchkey'"},
      {"1 mouse move 3\n", "f.txt:1: expected 'FRAME mouse move X Y'"},
      {"1 mouse down thumb\n", "f.txt:1: the button is left, right or middle"},
      {"1 joystick 0 axis z 5\n", "f.txt:1: the axis is x or y"},
      {"1 joystick 0 button 33 down\n", "f.txt:1: the button number is 1..32"},
      {"1 answer maybe\n", "f.txt:1: unknown answer 'maybe'"},
      {"1 jump\n", "f.txt:1: unknown step 'jump'"},
      {"1\n", "f.txt:1: the frame number is not followed by a step"},
      {"0 wheel 1\n", "f.txt:1: a step starts with its frame number (1 or more)"},
  };
  for (const auto& c : cases) {
    InputScript s;
    std::string error;
    EXPECT_FALSE(platform::parse_input_script(c.text, "f.txt", s, &error)) << c.text;
    // rfind from position 0 matches only at the start, so the error must begin with this message
    // but may go on with more text.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << " gave " << error;
  }
}

TEST(InputScript, StepsDriveTheKeyTableMouseWheelJoystickAndDrops) {
  InputScript script;
  std::string error;
  // The step for frame 4 stands before one for frame 2, so this parse has to fail.
  ASSERT_TRUE(platform::parse_input_script("2 key down a\n"
                                           "4 key up 0x41\n"
                                           "2 mouse move 30 40\r\n"
                                           "3 mouse down left\n"
                                           "3 wheel -2\n"
                                           "3 joystick 0 button 2 down\n"
                                           "3 joystick 0 axis x 65535\n"
                                           "5 drop pictures/a b.png  \n"
                                           "5 answer no\n",
                                           "f.txt", script, &error) == false)
      << "steps out of order are refused";
  ASSERT_TRUE(
      platform::parse_input_script("2 key down a\n"
                                   "2 mouse move 30 40\r\n"
                                   "3 mouse down left\n"
                                   "3 wheel -2\n"
                                   "3 joystick 0 button 2 down\n"
                                   "3 joystick 0 axis x 65535\n"
                                   "4 key up 0x41\n"
                                   "5 drop pictures/a b.png  \n"
                                   "5 answer no\n",
                                   "f.txt", script, &error))
      << error;
  // The refused text was parsed into this same object, so exactly nine steps also shows that
  // nothing of it was left behind.
  ASSERT_EQ(script.steps.size(), 9u);
  // The space inside the file name stays, while the two at the end of the line are dropped.
  EXPECT_EQ(script.steps[7].text, "pictures/a b.png");
  // The wheel step is stored as 120 per notch, so -2 becomes -240.
  EXPECT_EQ(script.steps[3].a, -240);

  test::TestGame game;
  game.write_all();
  EngineOptions o;
  o.game_dir = game.dir.path();
  // The drop and the answer come in frame 5, so a shorter run would never reach them.
  o.max_frames = 5;
  platform::HeadlessOptions h;
  h.quiet_boxes = true;
  h.input_script = std::make_shared<InputScript>(script);
  // The engine owns the platform through the unique_ptr; this plain pointer is for later queries
  // and is valid only while the engine lives.
  auto* raw = new platform::HeadlessPlatform(h);
  Engine engine(std::move(o), std::unique_ptr<platform::Platform>(raw));
  ASSERT_TRUE(engine.acquire_instance());
  ASSERT_TRUE(engine.startup());
  engine.main_loop();
  const KeyEntry& a = engine.input.keys['A'];
  EXPECT_EQ(a.presses, 1);
  EXPECT_EQ(a.counter, -2) << "down in frames 2 and 3, up since frame 4";
  EXPECT_EQ(engine.input.keys[1].state, 2) << "the left button is key 1";
  EXPECT_EQ(engine.windows.records[0].mouse_x, 30);
  EXPECT_EQ(engine.windows.records[0].mouse_y, 40);
  ASSERT_EQ(engine.input.dropped_files().size(), 1u);
  EXPECT_NE(engine.input.dropped_files()[0].find("a b.png"), std::string::npos);
  platform::JoystickReading j;
  ASSERT_TRUE(raw->read_joystick(0, j));
  // Button 2 is the second bit of the mask, hence the value 2.
  EXPECT_EQ(j.buttons, 2u);
  EXPECT_EQ(j.x, 0xFFFFu);
  EXPECT_EQ(raw->message_box("", "", platform::BoxButtons::yes_no, platform::BoxIcon::none),
            platform::BoxAnswer::no);
  engine.shutdown();
}

TEST(InputScript, TheRuntimeStopsBeforeTheRunOnABadFile) {
  test::TestGame game;
  game.write_all();
  game.dir.write_text("input.txt", "1 key down A\n2 mouse wiggle\n");
  auto r = test::run_program(
      {KESTRO_BIN, "--input", game.dir.file("input.txt"), "--frames", "3", game.dir.path()});
  EXPECT_EQ(r.status, 2);
  // An unknown mouse word gets the message of the button form, and the exit status 2 comes with
  // it.
  EXPECT_NE(r.err.find("input.txt:2: expected 'FRAME mouse down|up"), std::string::npos) << r.err;
  game.dir.write_text("input.txt", "1 key down A\n2 mouse move 5 5\n");
  r = test::run_program(
      {KESTRO_BIN, "--input", game.dir.file("input.txt"), "--frames", "3", game.dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace kestro
