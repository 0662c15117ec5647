/*
 * Checks that system variables in a script read and write the engine state behind them. In the
 * script tests the shared declarations are put in front of a small script, engine state is planted
 * through the machine's members where needed, and frames are run. The script copies system
 * variables into globals, which the test reads back together with the engine state and the pending
 * error. A script runs on within a frame until it reaches a wait, so the closing long wait keeps
 * it alive while the results are inspected. The timer arithmetic and the memory parser are also
 * called directly, without a script.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/system.h"
#include "presentation/input.h"
#include "tests/support/command_machine.h"
#include "vm/script_timers.h"

namespace kestro {
namespace {

using test::CommandMachine;
using Sources = std::map<std::string, std::string>;

// The system variables the tests read, declared as a compiler declares them.
const std::string kSystemVariables =
    "system int clock[5] = 0 id=1\n"
    "system int os = 0 id=2\n"
    "system real pi = 0.0 id=10\n"
    "system int loop_counter = 0 id=48\n"
    "system int v999 = 0 id=49\n"
    "system int ip[17] = 0 id=53\n"
    "system real rp[17] = 0.0 id=54\n"
    "system text tp[17] = \"\" id=55\n"
    "system int any_p[17] = 0 id=56\n"
    "system int ip_given[17] = 0 id=57\n"
    "system int ir[17] = 0 id=60\n"
    "system text tr[17] = \"\" id=62\n"
    "system int any_r[17] = 0 id=63\n"
    "system int task_int[17] = 0 id=67\n"
    "system real task_real[17] = 0.0 id=68\n"
    "system int v555 = 0 id=108\n"
    "system int close_request = 0 id=119\n"
    "system text message = \"\" id=122\n"
    "system text classes = \"\" id=123\n"
    "system text task_name = \"\" id=125\n"
    "system text character[70000] = \"\" id=127\n"
    "system text layer_dir = \"\" id=128\n"
    "system int menu_command = 0 id=132\n"
    "system int mouse_x = 0 id=133\n"
    "system int mouse_x_window2 = 0 id=136\n"
    "system int counter[1024] = 0 id=144\n"
    "system int counter_a = 0 id=212\n"  // key slot 65 (the slot table is the identity)
    "system int joy_up[16] = 0 id=276\n"
    "system int joy_button[512] = 0 id=280\n"
    "system int presses_a = 0 id=346\n"
    "system int presses_409 = 0 id=409\n"
    "system int joy_button_key[512] = 0 id=547\n";

// Finds a declaration by name and reads the first real in its slot. It suits real variables only:
// at(0) throws when the slot holds no reals.
double real_of(CommandMachine& m, const std::string& name) {
  for (const auto& d : m.program.declarations)
    if (d.name == name) return m.script.variables.slot(d.id)->reals.at(0);
  // A misspelled name ends the test with that name as the message, where a default of 0.0 could
  // pass for a real value.
  throw std::runtime_error(name);
}

// Parameters and results are numbered from 1, and element 0 of any_p and any_r tells whether
// anything was passed at all. The globals start at values such as -1, so an expected 0 proves that
// the script really stored it.
TEST(SystemValues, ARoutineSeesItsParametersAndItsCallerTheResults) {
  // The caller copies the results of R before it calls S. In R, p1 is taken before the
  // multiplication, so it keeps 7 while written gets 7 * 3 = 21.
  CommandMachine m(Sources{{"main.kts", kSystemVariables +
                                            "global int p1 = -1\nglobal int p2 = -1\n"
                                            "global int p3 = -1\nglobal int given2 = -1\n"
                                            "global int given3 = -1\nglobal int any0 = -1\n"
                                            "global real r1 = 0.0\nglobal text t1 = \"\"\n"
                                            "global int absent = -1\nglobal int absent_given = -1\n"
                                            "global int written = 0\nglobal int result = 0\n"
                                            "global int result_given = 0\nglobal text tres = \"\"\n"
                                            "global int in_loop = 0\n"
                                            "*SYSTEM_START\n"
                                            "  call R int(7, 8) real(2.5) text(\"x\")\n"
                                            "  result = ir[1]\n"
                                            "  result_given = any_r[0]\n"
                                            "  tres = tr[1]\n"
                                            "  call S int(, 9)\n"
                                            "  loop 3\n"
                                            "    in_loop = loop_counter\n"
                                            "  endloop\n"
                                            "  wait frames=1000\n"
                                            "*R\n"
                                            "  p1 = ip[1]\n"
                                            "  p2 = ip[2]\n"
                                            "  p3 = ip[3]\n"
                                            "  given2 = ip_given[2]\n"
                                            "  given3 = ip_given[3]\n"
                                            "  any0 = any_p[0]\n"
                                            "  r1 = rp[1]\n"
                                            "  t1 = tp[1]\n"
                                            "  ip[1] *= 3\n"
                                            "  written = ip[1]\n"
                                            "  return int(11) text(\"back\")\n"
                                            "*S\n"
                                            "  absent = ip[1]\n"
                                            "  absent_given = ip_given[1]\n"
                                            "  return\n"}});
  // One frame is enough: both calls and the loop contain no wait, so they finish before the main
  // script reaches its own.
  m.frame();
  EXPECT_EQ(m.take_error(), 0);
  EXPECT_EQ(m.integer("p1"), 7);
  EXPECT_EQ(m.integer("p2"), 8);
  EXPECT_EQ(m.integer("p3"), 0) << "beyond the two integers passed";
  EXPECT_EQ(m.integer("given2"), 1);
  EXPECT_EQ(m.integer("given3"), 0);
  EXPECT_EQ(m.integer("any0"), 1);
  EXPECT_DOUBLE_EQ(real_of(m, "r1"), 2.5);
  EXPECT_EQ(m.text("t1"), "x");
  EXPECT_EQ(m.integer("written"), 21) << "parameter 53 takes the assignment operators";
  EXPECT_EQ(m.integer("result"), 11);
  EXPECT_EQ(m.integer("result_given"), 1);
  EXPECT_EQ(m.text("tres"), "back");
  // S is called with int(, 9), so position 1 exists but is empty. It reads as 0 and its given flag
  // is 0 too; the flag is what tells an omitted value from a passed 0.
  EXPECT_EQ(m.integer("absent"), 0) << "an empty entry is passed as absent";
  EXPECT_EQ(m.integer("absent_given"), 0);
  // Each pass overwrites in_loop, so the value left is that of the last pass. It is 3 for three
  // passes, so the counter starts from 1, not 0.
  EXPECT_EQ(m.integer("in_loop"), 3);
}

// Task parameters are numbered like call parameters: int1 arrives in task_int[1] and real2 in
// task_real[2].
TEST(SystemValues, FixedValuesTaskParametersAndTheTaskName) {
  CommandMachine m(
      Sources{{"main.kts", kSystemVariables + "global int a = 0\nglobal int b = 0\n"
                                              "global int i = 0\nglobal real r = 0.0\n"
                                              "global real p = 0.0\nglobal text name = \"\"\n"
                                              "global text ch = \"\"\nglobal text kanji = \"\"\n"
                                              "*SYSTEM_START\n"
                                              "  a = v999\n"
                                              "  b = v555\n"
                                              "  p = pi\n"
                                              "  ch = character[65]\n"
                                              "  kanji = character[0x8ABF]\n"
                                              "  task_start task=\"T\" label=\"T\" int1=4 real2=3\n"
                                              "  wait frames=1000\n"
                                              "*T\n"
                                              "  i = task_int[1]\n"
                                              "  r = task_real[2]\n"
                                              "  name = task_name\n"
                                              "  wait frames=1000\n"}});
  m.frame();
  // The main script starts T during the first frame. The second frame leaves T room to reach its
  // wait, whichever of the two runs first.
  m.frame();
  EXPECT_EQ(m.take_error(), 0);
  EXPECT_EQ(m.integer("a"), 999);
  EXPECT_EQ(m.integer("b"), 555);
  EXPECT_EQ(m.integer("i"), 4);
  // The script passes the integer 3, which arrives converted because the parameter is a real one.
  EXPECT_DOUBLE_EQ(real_of(m, "r"), 3.0);
  EXPECT_DOUBLE_EQ(real_of(m, "p"), 3.141592653589793);
  EXPECT_EQ(m.text("name"), "T");
  EXPECT_EQ(m.text("ch"), "A");
  // A code above one byte becomes two bytes, the high one first: 0x8ABF gives 8A then BF. Code 65
  // fits in one byte and gives "A".
  EXPECT_EQ(m.text("kanji"), "\x8A\xBF");
}

// The script timers: timer 2 stopped for a while and timer 1 running through a pause of the game
// window both leave out exactly that time.
TEST(SystemValues, TimersLeaveOutTheirStoppedAndPausedTime) {
  // In this script clock[0] is the reference that keeps counting, while clock[1] and clock[2] are
  // timers 1 and 2. The values compared with each other are read without a wait between them, so
  // they belong to the same moment and can be tested for exact equality.
  CommandMachine m(Sources{{"main.kts", kSystemVariables +
                                            "global int stopped_at = 0\nglobal int started_at = 0\n"
                                            "global int t1 = 0\nglobal int t2 = 0\n"
                                            "global int before = 0\nglobal int after = 0\n"
                                            "global int t1_before = 0\nglobal int t1_after = 0\n"
                                            "*SYSTEM_START\n"
                                            "  wait frames=2\n"
                                            "  engine_options timer2=0\n"
                                            "  stopped_at = clock[0]\n"
                                            "  wait ms=500\n"
                                            "  engine_options timer2=1\n"
                                            "  started_at = clock[0]\n"
                                            "  t1 = clock[1]\n"
                                            "  t2 = clock[2]\n"
                                            "  before = clock[0]\n"
                                            "  t1_before = clock[1]\n"
                                            "  wait frames=1\n"
                                            "  after = clock[0]\n"
                                            "  t1_after = clock[1]\n"
                                            "  wait frames=1000\n"}});
  // The global before turns nonzero once the script has passed its 500 ms wait, so it serves as
  // the signal to go on. The limit of 40 frames keeps a script that never gets there from hanging
  // the test.
  for (int k = 0; k < 40 && m.integer("before") == 0; ++k) m.frame();
  // The wait ends on a frame boundary and may run past 500 ms, so only a lower bound holds here.
  // The next check uses the time measured, not the nominal 500.
  EXPECT_GE(m.integer("started_at") - m.integer("stopped_at"), 500);
  EXPECT_EQ(m.integer("t1") - m.integer("t2"), m.integer("started_at") - m.integer("stopped_at"));
  // The game window goes inactive for 300 ms between two frames.
  m.windows.records[0].active = 0;
  // The pause state is updated after each change of the active flag, with the sleep between the
  // two calls. The first call sees the window go inactive and the second sees it return, so the
  // 300 ms between them count as paused. Both come before the frame in which the script reads its
  // clocks again.
  m.dispatch.update_pause_state();
  m.platform->sleep_ms(300);
  m.windows.records[0].active = 1;
  m.dispatch.update_pause_state();
  m.frame();
  EXPECT_EQ(m.take_error(), 0);
  // If clock[0] moved by 316 ms, timer 1 must have moved by 16.
  EXPECT_EQ(m.integer("t1_after") - m.integer("t1_before"),
            m.integer("after") - m.integer("before") - 300);
}

// Drives the timer arithmetic with made-up times, so no real clock is involved. The last two
// arguments are the current time and the total time paused so far; that total stays at 200 after
// the pause is over.
TEST(SystemValues, TimerSwitchesAndPausesComposeInAnyOrder) {
  ScriptTimers t;
  // All running timers count from 1000. Timer 1 at 1800 with 200 paused therefore reads 1800 -
  // 1000 - 200 = 600.
  t.start(1000, 0);
  t.set_running(3, false, 1100, 0);  // timer 3 stands at 100
  EXPECT_EQ(t.read(3, 1600, 0), 100);
  // A pause of 200 ms while timer 3 is stopped only moves the running timers.
  EXPECT_EQ(t.read(1, 1800, 200), 600);
  // The 200 ms of pause fell while timer 3 was stopped, so they must not be taken off again after
  // the restart. From 1900 to 2000 it gains the full 100.
  t.set_running(3, true, 1900, 200);
  EXPECT_EQ(t.read(3, 2000, 200), 200) << "100 before the stop, 100 since the restart";
  // Numbers 0 and 5 lie outside timers 1 to 4 and read 0. The script's clock[0] is therefore not
  // answered by this timer read.
  EXPECT_EQ(t.read(0, 2000, 200), 0);
  EXPECT_EQ(t.read(5, 2000, 200), 0);
}

// Key counters keep their key's state (the key-state rule); press counts take any value.
TEST(SystemValues, KeyCountersFollowTheKeyStateRulePressCountsAreStoredAsGiven) {
  // A counter is positive while its key is down and negative while it is up. A write whose sign
  // contradicts the key's state stores 0 and raises no error. The compound assignment is judged by
  // its result: 5 + 2 = 7 is positive and D is down, so it stays.
  CommandMachine m(
      Sources{{"main.kts", kSystemVariables + "*SYSTEM_START\n"
                                              "  counter_a = -3\n"    // A is down: refused, 0
                                              "  counter[66] = -4\n"  // B is up: kept
                                              "  counter[67] = 9\n"   // C is up: refused, 0
                                              "  counter[68] += 2\n"  // D is down at 5: 7
                                              "  presses_a = -2\n"
                                              "  presses_409 = 77\n"  // names key slot 128
                                              "  joy_up[1] = -6\n"
                                              "  joy_button[33] = 12\n"
                                              "  counter[0] = 5\n"  // element 0 names no key
                                              "  wait frames=1000\n"}});
  // The key states are planted before the frame, because the rule looks at the state at the moment
  // the script writes. The third value of each entry is the counter, the first is 0x80 for a key
  // that is down.
  Input& in = m.input;
  in.keys[65] = {0x80, 2, 10, 1};
  in.keys[66] = {0, 0, -1, 1};
  in.keys[67] = {0, 0, -8, 1};
  in.keys[68] = {0x80, 2, 5, 1};
  in.keys[0] = {0, 0, -1, 0};
  // Joystick inputs share the key table, one block of slots for each joystick, so joystick 1
  // begins one stride after the base.
  in.keys[size_t(kJoystickBase + kJoystickStride)] = {0, 0, -1, 0};            // joystick 1 up
  // joy_button[33] is joystick 1, button 1, since 33 = 1 * 32 + 1. In the key table that button
  // lies at offset 4 + 1 of the joystick's block.
  in.keys[size_t(kJoystickBase + kJoystickStride + 4 + 1)] = {0x80, 2, 1, 1};  // its button 1
  m.frame();
  EXPECT_EQ(m.take_error(), 0);
  EXPECT_EQ(in.keys[65].counter, 0);
  EXPECT_EQ(in.keys[66].counter, -4);
  EXPECT_EQ(in.keys[67].counter, 0);
  EXPECT_EQ(in.keys[68].counter, 7);
  EXPECT_EQ(in.keys[65].presses, -2);
  // The ids of the press counts run along with the key slots: 346 is slot 65, so 409 is slot 65 +
  // 63 = 128.
  EXPECT_EQ(in.keys[128].presses, 77);
  EXPECT_EQ(in.keys[size_t(kJoystickBase + kJoystickStride)].counter, -6);
  EXPECT_EQ(in.keys[size_t(kJoystickBase + kJoystickStride + 5)].counter, 12);
  // The write to element 0 is ignored without an error, and the planted -1 survives.
  EXPECT_EQ(in.keys[0].counter, -1);
}

// The script takes its copies first and writes afterwards, so the globals show the planted values
// and the event fields show what was written.
TEST(SystemValues, InputAndWindowEventsReadAndClear) {
  CommandMachine m(
      Sources{{"main.kts", kSystemVariables + "global int a = 0\nglobal int key = 0\n"
                                              "global int x0 = 0\nglobal int x2 = 0\n"
                                              "global int menu = 0\nglobal int close = 0\n"
                                              "global int p409 = -1\n"
                                              "*SYSTEM_START\n"
                                              "  a = counter_a\n"
                                              "  key = joy_button_key[33]\n"
                                              "  x0 = mouse_x\n"
                                              "  x2 = mouse_x_window2\n"
                                              "  menu = menu_command\n"
                                              "  close = close_request\n"
                                              "  p409 = presses_409\n"
                                              "  close_request = 0x1FF\n"
                                              "  menu_command = 0\n"
                                              "  wait frames=1000\n"}});
  m.input.keys[65].counter = 4;
  // Plants a nonzero count so that the 0 expected for id 409 cannot come from an empty slot. That
  // id can be written, as the key counter test shows, but reading it does not give the count back.
  m.input.keys[128].presses = 3;
  m.windows.records[0].mouse_x = 120;
  m.windows.records[2].mouse_x = 33;
  m.windows.events.menu_command = 30001;
  m.windows.events.close_request = 1;
  m.frame();
  EXPECT_EQ(m.take_error(), 0);
  EXPECT_EQ(m.integer("a"), 4);
  // joy_button_key gives the number of the key slot for a button, not the button's state. A script
  // can use it as an index into counter.
  EXPECT_EQ(m.integer("key"), kJoystickBase + kJoystickStride + 4 + 1);
  EXPECT_EQ(m.integer("x0"), 120);
  EXPECT_EQ(m.integer("x2"), 33) << "ids 133..137 are windows 0, 0, 1, 2, 3";
  EXPECT_EQ(m.integer("menu"), 30001);
  EXPECT_EQ(m.integer("close"), 1);
  EXPECT_EQ(m.integer("p409"), 0) << "id 409 reads 0";
  // Only the low eight bits are kept: 0x1FF becomes 0xFF.
  EXPECT_EQ(m.windows.events.close_request, 0xFF) << "written as a byte";
  EXPECT_EQ(m.windows.events.menu_command, 0);
}

// Reads come before the assignments, so "ab", "11" and "W0" are the values the machine held before
// the script changed them.
TEST(SystemValues, MessageBufferAndDirectoriesReadAndReplace) {
  CommandMachine m(
      Sources{{"main.kts", kSystemVariables + "global text read = \"\"\nglobal text cls = \"\"\n"
                                              "global text dir = \"\"\n"
                                              "*SYSTEM_START\n"
                                              "  read = message\n"
                                              "  cls = classes\n"
                                              "  dir = layer_dir\n"
                                              "  message = \"new\"\n"
                                              "  classes = \"111\"\n"
                                              "  layer_dir = \"W0/ui\"\n"
                                              "  layer_dir += \"/x\"\n"
                                              "  wait frames=1000\n"}});
  // An ASSERT, because the expected classes and length below rest on this text. Appending two
  // characters yields two class digits, "11", and a length of 2.
  ASSERT_EQ(m.message.append_value("ab"), MessageBuffer::Append::ok);
  m.frame();
  EXPECT_EQ(m.take_error(), 0);
  EXPECT_EQ(m.text("read"), "ab");
  EXPECT_EQ(m.text("cls"), "11");
  EXPECT_EQ(m.text("dir"), "W0");
  EXPECT_EQ(m.message.text(), "new");
  EXPECT_EQ(m.message.classes(), "111");
  // "new" has three characters, yet the length still reads 2: assigning to message replaces the
  // text alone, and only appending moves the counters.
  EXPECT_EQ(m.message.text_length(), 2) << "an assignment leaves the counters";
  // The += works on the value stored one line earlier, so both steps must have reached the layer
  // system: "W0/ui" and then "/x".
  EXPECT_EQ(m.layers.current_directory, "W0/ui/x");
}

// The statements cover plain and compound assignment, integers, reals and texts, and a single
// array element. counter[] is refused although its elements can be written one by one, because the
// empty brackets address the array as a whole.
TEST(SystemValues, WritingAReadOnlyIdIsError101150) {
  const char* statements[] = {"os = 1",        "v999 += 1",     "pi = 1.5",   "task_name = \"x\"",
                              "tr[1] = \"x\"", "counter[] = 0", "mouse_x = 3"};
  for (const char* s : statements) {
    // Each statement gets a machine of its own, so an error raised by one cannot be mistaken for
    // the result of the next.
    CommandMachine m(Sources{
        {"main.kts", kSystemVariables + "*SYSTEM_START\n  " + s + "\n  wait frames=1000\n"}});
    m.frame();
    EXPECT_EQ(m.take_error(), 101150) << s;
  }
}

// The load is worked out from MemAvailable: (8000000 - 2000000) / 8000000 is 75 percent. MemFree
// is set to a tiny 100 kB so that using it by mistake would give nearly 100.
TEST(SystemValues, MemoryFiguresComeFromMeminfo) {
  const auto m = platform::parse_meminfo(
      "MemTotal:        8000000 kB\nMemFree:  100 kB\nMemAvailable:    2000000 kB\n");
  // The kB of meminfo are units of 1024 bytes. The product, 8192000000, does not fit in 32 bits,
  // hence the ull.
  EXPECT_EQ(m.total_bytes, 8000000ull * 1024);
  EXPECT_EQ(m.available_bytes, 2000000ull * 1024);
  EXPECT_EQ(m.load_percent, 75);
  // Text without the expected entries gives a total of 0, which a caller can take as unknown.
  EXPECT_EQ(platform::parse_meminfo("").total_bytes, 0u);
}

}  // namespace
}  // namespace kestro
