/*
 * Checks that a task record written as text by encode_task_state comes back through
 * decode_task_state, and that a text which cannot be read reports an error and leaves the record
 * as it was. The fixture's tests fill a record by hand and edit its text at fixed offsets, so they
 * depend on the layout. The last test makes the same trip from a script, saving with task_info and
 * restoring with task_start.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/script_run.h"
#include "vm/task_state.h"

namespace kestro {
namespace {

class TaskState : public ::testing::Test {
 protected:
  // The order of the names gives the file numbers: main.kts is 0 and sub.kts is 1, which
  // return_file and position rely on.
  test::ScriptRun r{std::map<std::string, std::string>{{"main.kts", "*SYSTEM_START\n  end\n"},
                                                       {"sub.kts", "*S\n  end\n"}},
                    {"main.kts", "sub.kts"}};

  // A task at block depth 1, call depth 2 and loop depth 1, in sub.kts.
  static void fill(TaskRecord& t) {
    t.block_depth = 1;
    t.block(0) = {2, 10, 20};
    t.call_depth = 2;
    t.call(0).block_depth = 1;
    t.call(0).loop_depth = 0;
    t.call(0).return_index = 33;
    t.call(0).return_file = 0;
    t.call(1).return_index = 44;
    t.call(1).return_file = 1;
    t.loop_depth = 1;
    t.loop(0) = {1, 5, 9, 0x100000005, -1};
    t.message_marks[0] = 77;
    t.position = {1, 6};
  }
};

TEST_F(TaskState, RestoresStacksPositionAndFileWithLoopCountersCutTo32Bits) {
  TaskRecord from;
  fill(from);
  const std::string text = encode_task_state(from, r.engine->script);
  // A head of 16 letters, then each stack as a two-letter depth and its entries (18 a block, 20 a
  // call, 34 a loop), three fields of 8 and the 7 letters of the file name: 145 in all.
  EXPECT_EQ(text.size(), 16 + 2 + 18 + 2 + 40 + 2 + 34 + 8 + 8 + 8 + 7);
  EXPECT_EQ(text.substr(0, 16), "abacadaeafagahai");
  EXPECT_EQ(text.substr(text.size() - 7), "sub.kts");

  TaskRecord to;
  // The result is the number of characters used, so text after the state is left unread.
  EXPECT_EQ(decode_task_state(text + "rest", to, r.engine->script, r.engine->errors), text.size());
  EXPECT_EQ(r.error(), 0);
  EXPECT_EQ(to.block_depth, 1);
  EXPECT_EQ(to.blocks[0]->start, 10);
  EXPECT_EQ(to.blocks[0]->end, 20);
  EXPECT_EQ(to.blocks[0]->loop_depth, 2);
  EXPECT_EQ(to.call_depth, 2);
  EXPECT_EQ(to.calls[0]->return_index, 33);
  EXPECT_EQ(to.calls[0]->block_depth, 1);
  EXPECT_EQ(to.calls[1]->return_file, 1);
  EXPECT_EQ(to.loop_depth, 1);
  EXPECT_EQ(to.loops[0]->counter, 5) << "the low 32 bits only";
  EXPECT_EQ(to.loops[0]->count, -1) << "an endless loop stays endless";
  EXPECT_EQ(to.loops[0]->body, 5);
  EXPECT_EQ(to.message_marks[0], 77);
  EXPECT_EQ(to.position.file, 1);
  EXPECT_EQ(to.position.instruction, 6);
}

TEST_F(TaskState, DamagedTextsAreReportedAndLeaveTheTaskAlone) {
  TaskRecord from;
  fill(from);
  const std::string good = encode_task_state(from, r.engine->script);
  std::string other_file = good;
  other_file.replace(other_file.size() - 7, 7, "SUB.KTS");  // case does not matter
  // The new name has the same length, so the layout stays good and only the file lookup fails,
  // with an error of its own.
  std::string unknown = good;
  unknown.replace(unknown.size() - 7, 7, "xyz.kts");
  // Two letters make a byte, with a as 0, so ea is 4 * 16 + 0 = 64, more blocks than the text
  // holds entries for.
  std::string deep = good;
  deep.replace(16, 2, "ea");  // block depth 64
  std::string bad_letter = good;
  bad_letter[20] = 'z';
  const std::pair<std::string, int> cases[] = {
      {other_file, 0},
      {"abacadaeafagahaj" + good.substr(16), 900000},
      {good.substr(0, good.size() - 1), 900000},
      {good.substr(0, 30), 900000},
      {"", 900000},
      {unknown, 102130},
      {deep, 900000},
      {bad_letter, 900000},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    TaskRecord to;
    const size_t used = decode_task_state(text, to, r.engine->script, r.engine->errors);
    EXPECT_EQ(used == 0, error != 0);
    EXPECT_EQ(r.error(), error);
    EXPECT_EQ(r.stopped(), error != 0);
    if (error) {
      EXPECT_EQ(to.block_depth, 0);
      EXPECT_EQ(to.position.instruction, 0);
    }
    // The cases share one engine, so the reports and stop flag of one would otherwise show up in
    // the next.
    r.reports.clear();
    r.engine->state.stop = 0;
  }
}

TEST(TaskStateScript, SavedStateRestartsATaskWhereItStood) {
  test::ScriptRun r(std::map<std::string, std::string>{
      {"main.kts",
       "global text state = \"\"\n"
       "global int passes = 0\n"
       "*SYSTEM_START\n"
       "  task_start task=\"W\" label=\"W\" z=50\n"
       "  wait frames=2\n"
       "  task_info task=\"W\" out=state state=1\n"
       "  task_start task=\"W\" label=\"W\"\n"  // back to the start of W with empty stacks
       "  task_start task=\"W\" state=state\n"
       "  wait frames=3\n"
       "  end\n"
       "*W\n"
       "  loop -1\n"
       "    passes += 1\n"
       "    wait frames=1\n"
       "  endloop\n"}});
  r.run(20);
  EXPECT_EQ(r.error(), 0);
  EXPECT_TRUE(r.stopped());
  // passes is a global and no part of the task's state, so it counts on across the restart and the
  // restore.
  EXPECT_GE(r.integer("passes"), 4);
  EXPECT_EQ(r.engine->tasks.find("W", 0)->record->loop_depth, 1);
}

}  // namespace
}  // namespace kestro
