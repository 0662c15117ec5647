#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sjis.h"
#include "tests/support/command_machine.h"
#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/project.h"

namespace kestro {
namespace {

// A machine with one script file, main.kts, whose task stands at SYSTEM_START, and the
// catalogue texts of the range errors.
class Machine : public test::CommandMachine {
 public:
  explicit Machine(const std::string& source) : CommandMachine({{"main.kts", source}}) {
    errors.load_catalogue(
        sdk::write_error_catalogue({{101000, "%s: parameter %s = %d (high %d) is outside %d..%d."},
                                    {101210, "%s: parameter %s = %d (high %d) is above %d."}}));
  }
};

TEST(Dispatch, RangeClassesAtTheirBoundaries) {
  struct Case {
    int range_class;
    const char* value;
    int error;
  };
  const Case cases[] = {
      {3, "0", 0},
      {3, "1", 0},
      {3, "2", 101000},
      {3, "-1", 101000},
      {3, "4294967297", 0},  // only the low 32 bits (1) are tested
      {3, "4294967298", 101000},
      {24, "-1", 0},
      {24, "16777215", 0},
      {24, "16777216", 101020},
      {24, "-2", 101020},
      {25, "-1", 101030},
      {25, "0", 0},
      {25, "16777215", 0},
      {25, "16777216", 101030},
      {28, "0", 0},
      {28, "3", 0},
      {28, "4", 101210},
      {28, "-1", 101220},
      {28, "4294967296", 101210},  // the whole 64-bit value counts
      {1, "-1", 101010},
      {2, "1", 0},
      {17, "127", 101000},
      {17, "128", 0},
      {26, "639", 0},  // the game window is 640 x 480
      {26, "640", 101000},
      {27, "479", 0},
      {27, "480", 101000},
  };
  std::string source = "*SYSTEM_START\n";
  for (const Case& c : cases)
    source += "  checked15 p" + std::to_string(c.range_class) + "=" + c.value + "\n";
  Machine m(source);
  ASSERT_EQ(m.windows.records[0].width, 640);
  ASSERT_EQ(m.windows.records[0].height, 480);
  // The command is known only by name: give its parameters the classes under test.
  auto& parameters = m.script.commands.definitions[15].parameters;
  for (const Case& c : cases)
    parameters[size_t(c.range_class)].range_class = uint8_t(c.range_class);

  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.range_class) + " " + c.value);
    EXPECT_EQ(m.step(), c.error ? -1 : 0);
    EXPECT_EQ(m.state.stop.load(), c.error ? 1 : 0) << "range errors stop the run";
    EXPECT_EQ(m.take_error(), c.error);
  }
}

TEST(Dispatch, RangeErrorNamesCommandParameterValueAndBoundsWithFileAndLine) {
  Machine m("*SYSTEM_START\n  nop\n  input_switches keyboard=1 mouse=8589934594\n");
  EXPECT_EQ(m.step(), 0);
  EXPECT_EQ(m.step(), -1);
  ASSERT_EQ(m.reports.size(), 1u);
  const test::MachineReport& r = m.reports[0];
  EXPECT_EQ(r.number, 101000);
  EXPECT_NE(r.text.find("input_switches: parameter mouse = 2 (high 2) is outside 0..1."),
            std::string::npos)
      << r.text;
  EXPECT_TRUE(r.location.present);
  EXPECT_EQ(r.location.file, "main.kts");
  EXPECT_EQ(r.location.line, 3);
  // Nothing of the command happened: the keyboard switch was valid but the handler stopped.
  EXPECT_TRUE(m.input.keyboard_on);
}

TEST(Dispatch, NumericParameterTakesARealTruncatedTowardZero) {
  Machine m("*SYSTEM_START\n  checked15 p5=2.9 p6=-2.9 p7=7\n");
  ASSERT_EQ(m.step(), 0);
  const Dispatcher& d = m.dispatch;
  EXPECT_EQ(d.argument(d.argument_given(5)).type, 2);
  EXPECT_EQ(d.number_or(5, 0), 2);
  EXPECT_EQ(d.number_or(6, 0), -2);
  EXPECT_EQ(d.number_or(7, 0), 7);
  EXPECT_EQ(d.argument_count(), 3);
  EXPECT_EQ(d.number(8), nullptr);
}

TEST(Dispatch, AbsentParametersKeepTheHandlersDefaults) {
  Machine m(
      "*SYSTEM_START\n"
      "  input_switches keyboard=0\n"
      "  frame_rate fps=30\n"
      "  frame_rate skipping=0\n"
      "  checked15\n");
  Machine& e = m;
  const bool mouse = e.input.mouse_on, joystick = e.input.joystick_on;
  EXPECT_EQ(m.step(), 0);
  EXPECT_FALSE(e.input.keyboard_on);
  EXPECT_EQ(e.input.mouse_on, mouse);
  EXPECT_EQ(e.input.joystick_on, joystick);
  EXPECT_EQ(m.step(), 0);
  EXPECT_EQ(e.pacer.fps, 30u);
  EXPECT_EQ(m.step(), 0);
  EXPECT_EQ(e.pacer.fps, 30u);
  EXPECT_FALSE(e.pacer.skip_allowed);
  // An instruction without arguments leaves the position table empty.
  EXPECT_EQ(m.step(), 0);
  EXPECT_EQ(e.dispatch.argument_count(), 0);
  for (int k = 0; k < kParameterIndexes; ++k) EXPECT_EQ(e.dispatch.argument_given(k), 0);
  EXPECT_EQ(m.take_error(), 0);
}

TEST(Dispatch, EndKeepsTheLowByteOfItsRestartChoiceAndStops) {
  Machine m("*SYSTEM_START\n  end restart=0x102\n");
  EXPECT_EQ(m.step(), 0);
  EXPECT_EQ(m.state.restart, 2);
  EXPECT_EQ(m.state.stop.load(), 1);
  EXPECT_EQ(m.take_error(), 0);
}

// The targets are evaluated by the commands themselves: read as plain values first, a declaration
// of an array that does not have that size yet would fail on its own index.
TEST(Dispatch, DeclarationsAndAssignmentsRunThroughTheWorkspace) {
  Machine m(
      "global int n = 3 id=1010\n"
      "*SYSTEM_START\n"
      "  dim int $1000[n] = 5\n"
      "  $1000[1] += 2\n"
      "  $1000[2] *= $1000[1]\n"
      "  dim real $1001 = 1.5\n"
      "  $1001 *= 3\n"
      "  dim text $1002[2] = \"ab\"\n"
      "  $1002[1] += \"cd\"\n"
      "  n = 4\n");
  const int32_t start = m.task().instruction;
  for (int k = 0; k < 8; ++k) ASSERT_EQ(m.step(), 0) << "instruction " << k;
  ASSERT_EQ(m.take_error(), 0);
  auto& vars = m.script.variables;
  EXPECT_EQ(m.integer(1000, 0), 5);
  EXPECT_EQ(m.integer(1000, 1), 7);
  EXPECT_EQ(m.integer(1000, 2), 35);
  EXPECT_DOUBLE_EQ(vars.slot(1001)->reals[0], 4.5);
  EXPECT_EQ(vars.slot(1002)->texts[0], "ab");
  EXPECT_EQ(vars.slot(1002)->texts[1], "abcd");

  m.task().instruction = start;  // the declaration again, now with 4 elements
  ASSERT_EQ(m.step(), 0);
  ASSERT_EQ(vars.slot(1000)->integers.size(), 4u);
  EXPECT_EQ(m.integer(1000, 3), 5);
  EXPECT_EQ(m.take_error(), 0);
}

TEST(Dispatch, DefaultHandlerCommandOptionsAndTheEndOfTheFile) {
  Machine m("*SYSTEM_START\n  command_options p3=0 p99=5\n  nop51\n  unused16\n");
  Machine& e = m;
  EXPECT_EQ(m.step(), 0);
  EXPECT_EQ(e.dispatch.command_options[1], 0);
  EXPECT_EQ(e.dispatch.command_options[97], 5);
  EXPECT_EQ(e.dispatch.command_options[2], 1);
  EXPECT_EQ(m.step(), 0);
  EXPECT_EQ(m.step(), -1);
  EXPECT_EQ(m.reports.back().location.line, 4);
  EXPECT_EQ(m.take_error(), 900050);
  // Past the last instruction there is nothing to read: a report, not a read outside the file.
  m.task().instruction = int32_t(e.script.script_file(0)->instruction_count);
  EXPECT_EQ(m.step(), -1);
  EXPECT_EQ(m.take_error(), kErrorNoInstruction);
}

TEST(Dispatch, ACommandWithoutAHandlerIsNamedWithItsId) {
  struct Case {
    const char* line;
    MessageLanguage language;
    const char* text;
  };
  const Case cases[] = {
      {"flash_close", MessageLanguage::english,
       "Command 23 (flash_close) has no handler: this runtime does not carry it out yet."},
      {"flash_close", MessageLanguage::japanese,
       "Command 23 (flash_close) has no handler: このランタイムはまだこのコマンドを実行しません."},
      // No engine has a command at an unused id: nothing is "not yet" about it.
      {"unused16", MessageLanguage::english, "Command 16 (unused16) has no handler."},
  };
  std::vector<std::pair<int, std::string>> catalogue;
  std::vector<std::string> problems;
  sdk::parse_catalogue(sdk::default_catalogue_source(), "", catalogue, problems);
  for (const Case& c : cases) {
    Machine m(std::string("*SYSTEM_START\n  ") + c.line + "\n");
    Machine& e = m;
    ASSERT_EQ(e.errors.load_catalogue(sdk::write_error_catalogue(catalogue)), 0);
    e.dispatch.message_language = c.language;
    EXPECT_EQ(m.step(), -1);
    ASSERT_FALSE(m.reports.empty());
    EXPECT_NE(sjis_to_utf8(m.reports.back().text).find(c.text), std::string::npos)
        << sjis_to_utf8(m.reports.back().text);
    EXPECT_EQ(m.take_error(), 900050);
  }
}

TEST(Dispatch, NoInstructionRunsWhileTheGameWindowIsInactive) {
  Machine m("*SYSTEM_START\n  dim int $1000 = 0\n  $1000 += 1\n  $1000 += 1\n");
  Machine& e = m;
  ASSERT_EQ(m.step(), 0);
  e.windows.records[0].active = 0;
  e.dispatch.update_pause_state();  // as the frame's housekeeping does
  ASSERT_TRUE(e.dispatch.paused());

  int pumps = 0;
  e.dispatch.pump_while_paused = [&]() {
    EXPECT_EQ(m.integer(1000), 0) << "an instruction ran while paused";
    if (++pumps == 3) e.windows.records[0].active = 1;
    return true;
  };
  const uint32_t before = e.platform->now_ms();
  EXPECT_EQ(m.step(), 0);
  EXPECT_EQ(pumps, 3);
  EXPECT_FALSE(e.dispatch.paused());
  EXPECT_EQ(m.integer(1000), 1) << "resumes with exactly the waiting instruction";
  EXPECT_GE(e.dispatch.paused_time_ms(), 20u);
  EXPECT_GE(e.platform->now_ms() - before, 20u);

  // A stop while paused ends the turn without running the instruction.
  e.windows.records[0].active = 0;
  e.dispatch.update_pause_state();
  e.dispatch.pump_while_paused = [&]() {
    e.state.stop = 1;
    return true;
  };
  EXPECT_EQ(m.step(), 1);
  EXPECT_EQ(m.integer(1000), 1);

  // With the keep-running setting on, the inactive window does not matter.
  e.state.stop = 0;
  e.dispatch.run_in_background = true;
  m.task().instruction -= 1;
  e.dispatch.pump_while_paused = [&]() {
    ADD_FAILURE() << "pumped although running in the background";
    return true;
  };
  EXPECT_EQ(m.step(), 0);
  EXPECT_EQ(m.integer(1000), 2);
}

}  // namespace
}  // namespace kestro
