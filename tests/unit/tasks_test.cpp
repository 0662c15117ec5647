/*
 * Runs short scripts frame by frame and checks when the scheduler gives a task its turn: waits,
 * z-order, starting, ending, task groups, saved states and turns that never yield. Many tests use
 * CommandMachine; others use ScriptRun, which brings the engine with its clock, windows and
 * cursor, and one starts the built program. The scripts answer through global variables that the
 * test reads between frames, and a long wait such as frames=1000 parks a task for the rest of its
 * test. Some tests also change task records or window settings directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/headless/headless_platform.h"
#include "tests/support/command_machine.h"
#include "tests/support/script_run.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

using test::ScriptRun;
using Sources = std::map<std::string, std::string>;

// The scheduler's own behaviour needs no engine: these run on the machine alone.
using test::CommandMachine;

// A wait of n frames resumes n frames later: the wait of 3 set in frame 2 ends in frame 5. There a
// becomes 3 and, as the zero wait does not yield, 4 in the same turn, so no frame ever shows 3.
TEST(Tasks, FrameWaitsSkipThatManyVisitsAndZeroWaitsDoNotYield) {
  CommandMachine r(Sources{{"main.kts",
                            "global int a = 0\n"
                            "*SYSTEM_START\n"
                            "  a = 1\n"
                            "  wait frames=1\n"
                            "  a = 2\n"
                            "  wait frames=3\n"
                            "  a = 3\n"
                            "  wait frames=0 ms=0\n"
                            "  a = 4\n"
                            "  wait frames=1\n"
                            "  end\n"}});
  const int64_t expected[] = {1, 2, 2, 2, 4};
  for (int64_t a : expected) {
    EXPECT_EQ(r.frame(), 0);
    EXPECT_EQ(r.integer("a"), a) << "frame " << r.state.frame_counter;
  }
  EXPECT_EQ(r.frame(), 1) << "the end command stops the run";
  EXPECT_TRUE(r.reports.empty());
}

TEST(Tasks, MillisecondWaitsFollowThePlatformClock) {
  ScriptRun r(Sources{{"main.kts",
                       "global int a = 0\n"
                       "*SYSTEM_START\n"
                       "  wait ms=50\n"
                       "  a = 1\n"
                       "  wait frames=1000\n"}});
  // The clock is read before the first frame, so the measured time also covers whatever passes
  // before the script reaches its wait. That can only lengthen it, which keeps the lower bound of
  // 50 valid.
  const uint32_t start = r.engine->platform().now_ms();
  // The first frame sets the wait. The loop after it gives up at 20 frames, so a wait that never
  // ends fails the test instead of hanging it.
  r.frame();
  while (r.integer("a") == 0 && r.frames < 20) r.frame();
  EXPECT_EQ(r.integer("a"), 1);
  const uint32_t elapsed = r.engine->platform().now_ms() - start;
  EXPECT_GE(elapsed, 50u);
  // The bound is 50 + 34 = 84 ms, which leaves room for the clock to step past the 50 between two
  // frames.
  EXPECT_LT(elapsed, 50u + 2 * 17u) << "resumed in the first frame after the time";
}

TEST(Tasks, HigherZOrderRunsFirstInEveryPass) {
  CommandMachine r(Sources{{"main.kts",
                            "global text order = \"\"\n"
                            "*SYSTEM_START\n"
                            "  task_start task=\"LOW\" label=\"LOW\" z=3\n"
                            "  task_start task=\"HIGH\" label=\"HIGH\" z=5\n"
                            "  wait frames=1000\n"
                            "*LOW\n"
                            "  order = order + \"3\"\n"
                            "  wait frames=1\n"
                            "  goto LOW\n"
                            "*HIGH\n"
                            "  order = order + \"5\"\n"
                            "  wait frames=1\n"
                            "  goto HIGH\n"}});
  // The three frames add "3", "53" and "53". HIGH misses the first one and runs before LOW from
  // then on.
  for (int k = 0; k < 3; ++k) ASSERT_EQ(r.frame(), 0);
  // In the first pass both tasks land below SYSTEM: only the position not yet reached (the
  // first in the list, LOW) is visited.
  EXPECT_EQ(r.text("order"), "35353");
  EXPECT_TRUE(r.reports.empty());
}

TEST(Tasks, StartingAtOnceRunsTheNewTaskInTheSameFrame) {
  CommandMachine r(Sources{{"main.kts",
                            "global int b = 0\n"
                            "*SYSTEM_START\n"
                            "  task_start task=\"B\" label=\"B\" z=200 now=1\n"
                            "  wait frames=1000\n"
                            "*B\n"
                            "  b += 1\n"
                            "  wait frames=1000\n"}});
  // One frame has to be enough: b is still 0 if the new task is left for the next frame. B parks
  // itself after adding 1, so a further visit would not change the count.
  r.frame();
  EXPECT_EQ(r.integer("b"), 1);
}

// SYSTEM ends W in frame 4, before W gets its turn there, so worker keeps the value it had after
// frame 3. SELF ends itself with a task_end that names no task; its next line is not reached, or
// self would be 101.
TEST(Tasks, EndingAnotherTaskKeepsTheCurrentOneRunningEndingItselfEndsItsTurn) {
  ScriptRun r(Sources{{"main.kts",
                       "global int worker = 0\n"
                       "global int after = 0\n"
                       "global int self = 0\n"
                       "global text state = \"x\"\n"
                       "*SYSTEM_START\n"
                       "  task_start task=\"W\" label=\"W\" z=50\n"
                       "  wait frames=3\n"
                       "  task_end task=\"W\"\n"
                       "  after = 1\n"
                       "  task_start task=\"SELF\" label=\"SELF\" z=50\n"
                       "  wait frames=3\n"
                       "  task_info task=\"W\" out=after exists=1\n"
                       "  task_info task=\"W\" out=state state=1\n"
                       "  end\n"
                       "*W\n"
                       "  worker += 1\n"
                       "  wait frames=1\n"
                       "  goto W\n"
                       "*SELF\n"
                       "  self += 1\n"
                       "  task_end\n"
                       "  self += 100\n"}});
  // Stops short of frame 4, in which SYSTEM's wait of 3 is over and W is ended.
  r.run(3);
  const int64_t worker = r.integer("worker");
  EXPECT_GE(worker, 2);
  r.run(100);
  EXPECT_EQ(r.error(), 0);
  EXPECT_EQ(r.integer("worker"), worker);
  EXPECT_EQ(r.integer("self"), 1);
  // The script set after to 1 before it asked, and state began as "x", so both checks prove that
  // task_info wrote an answer for a missing task instead of leaving its output alone.
  EXPECT_EQ(r.integer("after"), 0) << "the ended task no longer exists";
  EXPECT_EQ(r.text("state"), "") << "and answers the empty text into a text variable";
  EXPECT_TRUE(r.stopped());
}

TEST(Tasks, ErrorsWithTheirLines) {
  struct Case {
    const char* line;
    int error;
  };
  // SYSTEM may not be ended, whether it is named or is the task that runs task_end. A task_start
  // without a label needs a task that exists already, so NOPE fails in the same way as for
  // task_end. A name that ends in a slash has an empty last part. A return without a call is an
  // error only in SYSTEM; another task just ends.
  const Case cases[] = {
      {"task_end task=\"SYSTEM\"", 101420},
      {"task_end", 101420},
      {"task_end task=\"NOPE\"", 101400},
      {"task_start task=\"NOPE\"", 101400},
      // In parentheses: the assembler refuses a plain name that no label has.
      {"task_start task=\"T\" label=(\"MISSING\")", 108180},
      {"task_start task=\"G/\" label=\"SYSTEM_START\"", 101293},
      {"return", 101300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScriptRun r(Sources{{"main.kts", std::string("*SYSTEM_START\n  nop51\n  ") + c.line +
                                         "\n  wait frames=1000\n"}});
    // The error stops the run within the first of the 5 frames allowed.
    EXPECT_EQ(r.run(5), 1);
    EXPECT_EQ(r.error(), c.error);
    if (r.error()) {
      EXPECT_EQ(r.error_location().line, 3);
      EXPECT_EQ(r.error_location().file, "main.kts");
    }
  }
}

TEST(Tasks, InformationOnLinesFilesAndDepths) {
  ScriptRun r(Sources{{"main.kts",
                       "global int line = 0\n"
                       "global int outer_line = 0\n"
                       "global int depth = 0\n"
                       "global text file = \"\"\n"
                       "*SYSTEM_START\n"
                       "  call_label label=\"R\"\n"
                       "  end\n"},
                      {"sub.kts",
                       "*R\n"
                       "  task_info out=line line=1\n"
                       "  task_info out=outer_line outer_line=1\n"
                       "  task_info out=depth call_depth=1\n"
                       "  task_info out=file outer_file_name=1\n"
                       "  return\n"}},
              {"main.kts", "sub.kts"});
  r.run(5);
  EXPECT_EQ(r.error(), 0);
  EXPECT_EQ(r.integer("line"), 2);
  EXPECT_EQ(r.integer("outer_line"), 6);
  EXPECT_EQ(r.integer("depth"), 1);
  EXPECT_EQ(r.text("file"), "main.kts");
}

// The counterpart of the "return" case in the error test: with no call to go back to, T is removed
// without an error. The count of 1 shows that it ran once and was not started over.
TEST(Tasks, ReturnWithoutACallEndsATaskOtherThanSystem) {
  ScriptRun r(Sources{{"main.kts",
                       "global int t = 0\n"
                       "*SYSTEM_START\n"
                       "  task_start task=\"T\" label=\"T\" z=50\n"
                       "  wait frames=1000\n"
                       "*T\n"
                       "  t += 1\n"
                       "  return\n"}});
  r.run(5);
  EXPECT_EQ(r.error(), 0);
  EXPECT_EQ(r.integer("t"), 1);
  EXPECT_EQ(r.engine->tasks.find("T", 0), nullptr);
}

TEST(Tasks, ExampleGameEndsThroughTheEndCommand) {
  // A file that cannot be opened gives an empty text here, so a wrong path shows up only later, in
  // the checks on the run.
  auto read = [](const std::string& name) {
    std::ifstream in(std::string(KESTRO_EXAMPLE_SOURCE) + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Without the game's pack the scene's pictures are the one-pixel stand-ins, and without its
  // movie the opening shows nothing; the script runs the same.
  ScriptRun r(Sources{{"main.kts", read("main.kts")},
                      {"sub.kts", read("sub.kts")},
                      {"scene.kts", read("scene.kts")},
                      {"message.kts", read("message.kts")},
                      {"opening.kts", read("opening.kts")},
                      {"menus.kts", read("menus.kts")}},
              {"main.kts", "sub.kts", "scene.kts", "message.kts", "opening.kts", "menus.kts"});
  // run() gives back the number of frames it took, so a result below the limit means that the
  // script ended by itself.
  const int frames = r.run(2000);
  EXPECT_LT(frames, 2000);
  EXPECT_TRUE(r.stopped());
  EXPECT_EQ(r.error(), 0);
  EXPECT_EQ(r.integer("visits"), 5);
  EXPECT_GT(r.integer("ticks"), 1) << "the second task ran";
  EXPECT_EQ(r.integer("cycles"), 3) << "the scene ended the game";
}

TEST(Tasks, DebugModeAsksOnceTheCursorVisitedAllFourCorners) {
  // The answers are used up in order: the first question gets No and the run goes on, the second
  // gets Yes and ends it. A question asked too early would shift them and break the expected
  // results below.
  ScriptRun r(Sources{{"main.kts",
                       "global int n = 0\n"
                       "*SYSTEM_START\n"
                       "  loop 600\n"  // more than 1024 instructions per frame
                       "    n += 1\n"
                       "  endloop\n"
                       "  wait frames=1\n"
                       "  goto SYSTEM_START\n"}},
              {"main.kts"}, {platform::BoxAnswer::no, platform::BoxAnswer::yes});
  r.engine->state.debug_mode = 1;
  // The cast relies on ScriptRun being built on the headless platform, whose cursor the test can
  // place.
  auto& p = static_cast<platform::HeadlessPlatform&>(r.engine->platform());
  const int w = r.engine->desktop.width;
  const int h = r.engine->desktop.height;
  // Apart from the first, each point lies 8 pixels from a corner along one edge: w - 9 is 8 left
  // of the last column, w - 1. A corner is therefore an area and not a single pixel.
  const std::pair<int, int> corners[] = {{0, 0}, {8, h - 1}, {w - 9, 0}, {w - 1, h - 9}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& [x, y] : corners) {
      // A frame away from the corners comes before each visit, and it must neither ask nor end the
      // run.
      p.set_cursor(400, 400);
      EXPECT_EQ(r.frame(), 0);
      p.set_cursor(x, y);
      // Only the last corner has x == w - 1, so the run may end at the fourth corner of the second
      // round and nowhere else.
      EXPECT_EQ(r.frame(), round == 1 && x == w - 1 ? 1 : 0);
    }
    // The visits are forgotten once the question has been asked, even when the answer was No;
    // otherwise the second round would ask at its first corner.
    EXPECT_EQ(r.engine->tasks.corner_mask(), 0);
  }
  EXPECT_TRUE(r.stopped()) << "the second question was answered Yes";
  EXPECT_EQ(r.error(), 0);
}

// A loop without a wait holds its frame: the run still ends, with the script's line, when a
// headless run (nobody could answer) passes the time limit, --frames or not.
TEST(Tasks, AScriptThatNeverWaitsIsReportedWithItsLine) {
  test::TestGame game;
  game.program = test::assemble({{"main.kts",
                                  "global int n = 0\n"
                                  "*SYSTEM_START\n"
                                  "  n += 1\n"
                                  "  goto SYSTEM_START\n"}},
                                {"main.kts"});
  game.write_all();
  // This runs the built program as its own process, so the options, the exit status and the error
  // output are tested too. The 3 frames cannot end the run, since the first one never finishes.
  const auto r = test::run_program(
      {KESTRO_BIN, "--headless", "--frames", "3", "--script-time-limit", "0.2", game.dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("main.kts:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("error 901110"), std::string::npos) << r.err;
}

// Task names are paths: every component but the last names a task group.
TEST(Tasks, NamesWithSlashesReachTasksInsideGroups) {
  CommandMachine m(Sources{{"main.kts",
                            "global int runs = 0\nglobal int exists = 0\nglobal int root = 0\n"
                            "*SYSTEM_START\n"
                            "  task_start task=\"G/T\" label=\"T\" z=5\n"
                            "  task_info task=\"G/T\" out=exists exists=1\n"
                            "  task_info task=\"T\" out=root exists=1\n"
                            "  wait frames=2\n"
                            "  task_end task=\"G/T\"\n"
                            "  wait frames=1000\n"
                            "*T\n"
                            "  runs += 1\n"
                            "  wait frames=1\n"
                            "  goto T\n"}});
  // The group is made by hand because task_start does not create missing groups, as the second
  // machine below shows. Ending G/T removes only the child, so this pointer stays usable to the
  // end.
  TaskNode* group = m.tasks.create("G", 50, 1);
  m.frame();
  EXPECT_EQ(m.take_error(), 0);
  EXPECT_EQ(m.integer("exists"), 1);
  EXPECT_EQ(m.integer("root"), 0) << "the task is not a child of the root";
  // This has to stop the test on failure, as the next line reads first_child.
  ASSERT_EQ(group->child_count, 1);
  EXPECT_EQ(group->first_child->name, "T");
  for (int k = 0; k < 4; ++k) m.frame();
  EXPECT_EQ(m.take_error(), 0);
  // SYSTEM waits from frame 1 to frame 3 and ends the task there, which leaves it two runs.
  EXPECT_EQ(m.integer("runs"), 2) << "it ran inside its group until it was ended";
  EXPECT_EQ(group->child_count, 0);

  CommandMachine missing(Sources{{"main.kts",
                                  "*SYSTEM_START\n"
                                  "  task_start task=\"NOGROUP/T\" label=\"T\"\n"
                                  "*T\n"
                                  "  wait frames=1\n"}});
  missing.frame();
  // Stops the test when nothing was reported, because back() on an empty list is undefined.
  ASSERT_FALSE(missing.reports.empty());
  EXPECT_EQ(missing.reports.back().number, 100230);
}

// A deep task's state text is longer than an argument can carry; kept in a text variable it
// comes back whole.
TEST(Tasks, AStateTextLongerThanAnArgumentRestoresTheTask) {
  CommandMachine m(Sources{{"main.kts",
                            "global text state = \"\"\nglobal int length = 0\n"
                            "*SYSTEM_START\n"
                            "  task_start task=\"DEEP\" label=\"IDLE\" z=5\n"
                            "  task_info task=\"DEEP\" out=state state=1\n"
                            "  variable_info variable=state out=length length=1\n"
                            "  task_start task=\"COPY\" label=\"IDLE\" z=4 state=state\n"
                            "  wait frames=1000\n"
                            "*IDLE\n"
                            "  wait frames=1000\n"}});
  // DEEP stands 60 calls, blocks and loops deep (its turn comes after SYSTEM's).
  m.frame();
  // The record is deepened by hand between two frames. With 18 letters a block, 20 a call and 34 a
  // loop, 60 of each make 60 * 72 = 4320 letters, already above the 4095 checked below.
  TaskRecord& deep = *m.tasks.find("DEEP", 0)->record;
  for (int k = 0; k < 60; ++k) {
    deep.block(k).start = k;
    deep.call(k).return_index = 1000 + k;
    deep.loop(k).counter = k;
  }
  deep.block_depth = deep.call_depth = deep.loop_depth = 60;
  // SYSTEM is parked in its long wait, so both its position and its remaining wait must be set
  // back for the script to run again in the next frame.
  m.system_task().position = {0, 0};  // SYSTEM_START again, at once
  m.system_task().wait_frames = 0;
  // The first frame already started COPY from a shallow state. Ending it makes the next task_start
  // build a new task, so its depths can come only from the long text.
  m.tasks.end_task(m.tasks.find("COPY", 0));
  m.frame();
  EXPECT_EQ(m.take_error(), 0);
  EXPECT_GT(m.integer("length"), 4095);
  const TaskRecord& copy = *m.tasks.find("COPY", 0)->record;
  EXPECT_EQ(copy.call_depth, 60);
  EXPECT_EQ(copy.loop_depth, 60);
  // The last entry of each stack is the one a cut text would lose: 1000 + 59 = 1059.
  EXPECT_EQ(copy.calls[59]->return_index, 1059);
  EXPECT_EQ(copy.loops[59]->counter, 59);
}

// The second task_start has no label and changes only the order of the running task, from 10.
// Results below 1 become 1, so 10 - 20, 10 * 0 and 10 / 20 all give 1. Division drops the
// fraction, 10 / 3 being 3, and a divisor of 0 leaves the order as it was.
TEST(Tasks, ZOrderOperatorsOfTheStartCommand) {
  const struct {
    const char* change;
    int64_t z;
  } cases[] = {{"z+=5", 15}, {"z-=20", 1}, {"z-=10", 1}, {"z-=3", 7}, {"z*=0", 1},
               {"z*=3", 30}, {"z/=0", 10}, {"z/=20", 1}, {"z/=3", 3}, {"z=4", 4}};
  for (const auto& c : cases) {
    CommandMachine m(Sources{{"main.kts", std::string("*SYSTEM_START\n"
                                                      "  task_start task=\"T\" label=\"T\" z=10\n"
                                                      "  task_start task=\"T\" ") +
                                              c.change +
                                              "\n  wait frames=1000\n*T\n"
                                              "  wait frames=1000\n"}});
    m.frame();
    EXPECT_EQ(m.take_error(), 0) << c.change;
    EXPECT_EQ(m.tasks.find("T", 0)->z_order, c.z) << c.change;
  }
}

// With now=1 the z parameter is the resume id of the pass that runs next in the same frame: the
// tasks above it are not visited again in that frame.
TEST(Tasks, StartingAtOnceResumesBelowTheGivenId) {
  CommandMachine m(Sources{{"main.kts",
                            "*SYSTEM_START\n"
                            "  task_start task=\"HIGH\" label=\"IDLE\" z=300\n"
                            "  task_start task=\"LOW\" label=\"IDLE\" z=20\n"
                            "  wait frames=1\n"
                            "  task_start task=\"LOW\" z=50 now=1\n"
                            "  wait frames=1000\n"
                            "*IDLE\n"
                            "  wait frames=1000\n"}});
  // In the second frame the first pass visits HIGH and SYSTEM, then now=1 begins another pass from
  // id 50, which reaches LOW at 20 but not the two above. HIGH is stamped although it is waiting,
  // so the stamp records a visit and not a turn that ran.
  m.frame();
  m.frame();
  EXPECT_EQ(m.take_error(), 0);
  const uint64_t last_pass = m.state.pass_counter;
  EXPECT_EQ(m.tasks.find("LOW", 0)->record->pass_stamp, last_pass);
  EXPECT_EQ(m.tasks.find("HIGH", 0)->record->pass_stamp, last_pass - 1);
  EXPECT_EQ(m.system_task().pass_stamp, last_pass - 1);
  EXPECT_EQ(m.tasks.find("LOW", 0)->z_order, 20) << "with now=1, z is not the z-order";
}

// The window takes messages while such a script runs: closing it ends the run, even in the close
// mode that leaves the close to the scripts (they cannot look while they do not yield).
TEST(Tasks, ClosingTheWindowEndsATurnThatNeverWaits) {
  ScriptRun r(Sources{{"main.kts",
                       "global int n = 0\n"
                       "*SYSTEM_START\n"
                       "  n += 1\n"
                       "  goto SYSTEM_START\n"}});
  // The mode and the event are set before the frame, because the script never yields and frame()
  // returns only once the close has been handled.
  r.engine->windows.records[0].close_mode = 0;
  r.engine->platform().post_event({platform::Event::Type::close_request, 0});
  EXPECT_EQ(r.frame(), 1);
  EXPECT_TRUE(r.stopped());
  EXPECT_EQ(r.error(), 0);
  // The script had already been running when the close took effect, so the event is picked up
  // within a turn and not just between frames.
  EXPECT_GT(r.integer("n"), 0);
}

}  // namespace
}  // namespace kestro
