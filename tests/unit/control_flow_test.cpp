/*
 * Runs small scripts as the SYSTEM task and compares their globals, the error number and the task
 * record with what blocks, loops, calls and jumps should leave behind. Each test passes its script
 * as text to run() and reads the results from the ScriptRun it returns. The scripts count their
 * steps in globals, so a body entered too often or too rarely shows as a wrong number. The depth
 * fields of the task record show which levels are still open at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/script_run.h"

namespace kestro {
namespace {

using test::ScriptRun;

// Runs `body` as the SYSTEM task after declarations `globals`; the task ends the run.
ScriptRun& run(std::unique_ptr<ScriptRun>& holder, const std::string& globals,
               const std::string& body) {
  // The pieces are joined without separators, so globals and body must each end in a newline or be
  // empty. The returned reference is valid only while the caller's holder keeps this run;
  // assigning a new one destroys it.
  holder = std::make_unique<ScriptRun>(std::map<std::string, std::string>{
      {"main.kts", globals + "*SYSTEM_START\n" + body + "  end\n"}});
  holder->run(10);
  return *holder;
}

TEST(ControlFlow, BranchesOfABlock) {
  struct Case {
    int x;
    int64_t taken;
  };
  const Case cases[] = {{1, 1}, {2, 2}, {3, 3}, {0, 4}};
  for (const Case& c : cases) {
    std::unique_ptr<ScriptRun> h;
    ScriptRun& r = run(h, "global int x = " + std::to_string(c.x) + "\nglobal int taken = 0\n",
                       "  if x == 1\n    taken = 1\n  elseif x == 2\n    taken = 2\n"
                       "  elseif x == 3\n    taken = 3\n  else\n    taken = 4\n  endif\n"
                       "");
    SCOPED_TRACE(c.x);
    EXPECT_EQ(r.error(), 0);
    EXPECT_EQ(r.integer("taken"), c.taken);
  }
}

TEST(ControlFlow, CountedEndlessAndEmptyLoops) {
  std::unique_ptr<ScriptRun> h;
  ScriptRun& r = run(h, "global int a = 0\nglobal int b = 0\nglobal int c = 0\n",
                     "  loop 3\n    a += 1\n  endloop\n"
                     "  loop 0\n    b += 1\n  endloop\n"
                     "  loop -1\n    c += 1\n    if c == 7\n      break\n    endif\n  endloop\n"
                     "  loop -5\n    b += 10\n  endloop\n");
  EXPECT_EQ(r.error(), 0);
  EXPECT_EQ(r.integer("a"), 3);
  EXPECT_EQ(r.integer("b"), 10) << "count 0 skips; a negative count other than -1 runs once";
  EXPECT_EQ(r.integer("c"), 7);
  const TaskRecord& t = *r.engine->tasks.find("SYSTEM", 0)->record;
  // The break at c == 7 leaves from inside an if, so that block has to be closed along with the
  // loop.
  EXPECT_EQ(t.loop_depth, 0);
  EXPECT_EQ(t.block_depth, 0);
  EXPECT_EQ(t.loops[0]->counter, 0);
}

TEST(ControlFlow, LeaveAndNextAcrossLevels) {
  std::unique_ptr<ScriptRun> h;
  ScriptRun& r = run(h, "global int inner = 0\nglobal int outer = 0\nglobal int skipped = 0\n",
                     "  loop 4\n"
                     "    outer += 1\n"
                     "    loop 5\n"
                     "      inner += 1\n"
                     "      if outer == 2\n"
                     "        continue 2\n"  // the next pass of the outer loop
                     "      endif\n"
                     "      if outer == 3\n"
                     "        break 2\n"
                     "      endif\n"
                     "    endloop\n"
                     "    skipped += 1\n"
                     "  endloop\n");
  EXPECT_EQ(r.error(), 0);
  EXPECT_EQ(r.integer("outer"), 3);
  // Pass 1 runs the inner loop five times and reaches skipped. Pass 2 ends after one inner step
  // through continue 2, and pass 3 after one more through break 2, so a fourth pass never starts.
  EXPECT_EQ(r.integer("inner"), 5 + 1 + 1);
  EXPECT_EQ(r.integer("skipped"), 1);
  const TaskRecord& t = *r.engine->tasks.find("SYSTEM", 0)->record;
  EXPECT_EQ(t.loop_depth, 0);
  EXPECT_EQ(t.block_depth, 0);
}

TEST(ControlFlow, LeaveAndRepeatBlocks) {
  std::unique_ptr<ScriptRun> h;
  // Levels are counted from the innermost block. The repeat stands inside the n < 3 block and
  // needs 3 to reach the outermost one; the leave comes after that endif and needs 2. n goes 1, 2,
  // 3, and at 3 the repeat is passed over and the leave ends both blocks.
  ScriptRun& r = run(h, "global int n = 0\nglobal int after = 0\n",
                     "  if 1\n"
                     "    n += 1\n"
                     "    if 1\n"
                     "      if n < 3\n"
                     "        block_repeat count=3\n"  // the outermost block opens again
                     "      endif\n"
                     "      block_leave count=2\n"
                     "      after = 100\n"
                     "    endif\n"
                     "    after += 1\n"
                     "  endif\n");
  EXPECT_EQ(r.error(), 0);
  EXPECT_EQ(r.integer("n"), 3);
  EXPECT_EQ(r.integer("after"), 0) << "leaving two blocks skips the rest of both";
  EXPECT_EQ(r.engine->tasks.find("SYSTEM", 0)->record->block_depth, 0);
}

TEST(ControlFlow, SixtyThreeLevelsNestAndTheSixtyFourthFails) {
  struct Kind {
    const char* open;
    const char* close;
  };
  const Kind kinds[] = {{"if 1", "endif"}, {"loop 1", "endloop"}};
  for (const Kind& k : kinds) {
    for (int levels : {63, 64}) {
      SCOPED_TRACE(std::string(k.open) + " x" + std::to_string(levels));
      std::string body;
      for (int i = 0; i < levels; ++i) body += std::string("  ") + k.open + "\n";
      body += "  reached = 1\n";
      for (int i = 0; i < levels; ++i) body += std::string("  ") + k.close + "\n";
      std::unique_ptr<ScriptRun> h;
      ScriptRun& r = run(h, "global int reached = 0\n", body);
      if (levels == 63) {
        EXPECT_EQ(r.error(), 0);
        EXPECT_EQ(r.integer("reached"), 1);
      } else {
        EXPECT_EQ(r.error(), 101600);
        EXPECT_EQ(r.error_location().line, 3 + 63);  // the 64th opening line
        EXPECT_EQ(r.integer("reached"), 0);
      }
    }
  }
}

TEST(ControlFlow, CallsNestSixtyThreeDeep) {
  for (int depth : {63, 64}) {
    SCOPED_TRACE(depth);
    std::unique_ptr<ScriptRun> h;
    // n is global, so the first call plus one for each n from 1 to limit - 1 makes exactly limit
    // calls. The goto keeps the main path from running into DOWN. With a limit of 64, 63 ifs have
    // been opened when the 64th call is tried, a depth the nesting test allows, so it is the call
    // that fails.
    ScriptRun& r = run(
        h,
        "global int n = 0\nglobal int bd = 0\nglobal int limit = " + std::to_string(depth) + "\n",
        "  call DOWN\n  task_info out=bd block_depth=1\n  goto FINISH\n*DOWN\n  n += 1\n  if n < "
        "limit\n"
        "    call DOWN\n  endif\n  return\n*FINISH\n");
    if (depth == 63) {
      EXPECT_EQ(r.error(), 0);
      EXPECT_EQ(r.integer("n"), 63);
      EXPECT_EQ(r.engine->tasks.find("SYSTEM", 0)->record->call_depth, 0);
      EXPECT_EQ(r.integer("bd"), 0);
    } else {
      EXPECT_EQ(r.error(), 101600);
      EXPECT_EQ(r.integer("n"), 63) << "the 64th call does not enter";
    }
  }
}

TEST(ControlFlow, CallParametersAndResultsOfTheThreeTypes) {
  std::unique_ptr<ScriptRun> h;
  ScriptRun& r = run(h, "global int after = 0\nglobal int bd = 0\n",
                     "  call R int(5, , 7) real(1.5, 2.25) text(\"a\" + \"b\")\n"
                     "  after = 1\n"
                     "  task_info out=bd block_depth=1\n"
                     "  goto FINISH\n"
                     "*R\n"
                     "  if 1\n"
                     "    return int(42) real(0.5, 3.5) text(\"done\", , \"x\")\n"
                     "  endif\n"
                     "*FINISH\n");
  EXPECT_EQ(r.error(), 0);
  EXPECT_EQ(r.integer("after"), 1);
  EXPECT_EQ(r.integer("bd"), 1) << "a return from inside a block leaves the block depth raised";
  const TaskRecord& t = *r.engine->tasks.find("SYSTEM", 0)->record;
  // Parameters are stored in the level the call enters, here 1, and stay readable after the
  // return; results go to the caller's level, 0. Values are numbered from 1, and counts lists
  // integers, reals and texts in that order. An omitted value still takes a number, so int(5, , 7)
  // counts 3.
  const CallValues& p = t.calls[1]->parameters;
  EXPECT_EQ(p.counts, (std::array<uint8_t, 3>{3, 2, 1}));
  EXPECT_EQ(p.integers[1], 5);
  EXPECT_EQ(p.integers[2], 0);
  EXPECT_EQ(p.present[0][2], 0) << "an omitted parameter is absent";
  EXPECT_EQ(p.integers[3], 7);
  EXPECT_EQ(p.present[0][3], 1);
  EXPECT_DOUBLE_EQ(p.reals[1], 1.5);
  EXPECT_DOUBLE_EQ(p.reals[2], 2.25);
  EXPECT_EQ(p.texts[1], "ab");
  const CallValues& res = t.calls[0]->results;
  EXPECT_EQ(res.counts, (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(res.integers[1], 42);
  EXPECT_DOUBLE_EQ(res.reals[1], 0.5);
  EXPECT_DOUBLE_EQ(res.reals[2], 3.5);
  EXPECT_EQ(res.texts[1], "done");
  EXPECT_EQ(res.present[2][2], 0);
  EXPECT_EQ(res.texts[3], "x");
}

// The loader resolves a constant label; a label named by a variable is looked up when the call
// runs, through the argument reader.
TEST(ControlFlow, CallsOfResolvedAndComputedLabels) {
  std::unique_ptr<ScriptRun> h;
  ScriptRun& r = run(h, "global int n = 0\nglobal text name = \"ADD\"\n",
                     "  call ADD\n"
                     "  call_label label=name\n"
                     "  name = \"ADD\" + \"TEN\"\n"
                     "  call_label label=name\n"
                     "  goto FINISH\n"
                     "*ADD\n"
                     "  n += 1\n"
                     "  return\n"
                     "*ADDTEN\n"
                     "  n += 10\n"
                     "  return\n"
                     "*FINISH\n");
  EXPECT_EQ(r.error(), 0);
  // ADD runs twice and ADDTEN once: 1 + 1 + 10. If the second call_label kept the target of the
  // first instead of reading name again, n would be 3.
  EXPECT_EQ(r.integer("n"), 12);
  const TaskRecord& t = *r.engine->tasks.find("SYSTEM", 0)->record;
  EXPECT_EQ(t.call_depth, 0);
  EXPECT_EQ(t.calls[0]->results.counts, (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST(ControlFlow, JumpsAndLabelQueries) {
  std::unique_ptr<ScriptRun> h;
  ScriptRun& r = run(h, "global int a = 0\nglobal real b = 5\nglobal text name = \"THERE\"\n",
                     "  label_exists label=\"THERE\" out=a query=1\n"
                     "  label_exists label=\"NOWHERE\" out=b query=1\n"
                     "  goto (name)\n"
                     "  a = 100\n"
                     "*THERE\n");
  EXPECT_EQ(r.error(), 0);
  EXPECT_EQ(r.integer("a"), 1);
  // b starts at 5, so 0.0 proves that the query wrote its answer for the missing label, and that
  // it can write to a real variable.
  EXPECT_EQ(r.real("b"), 0.0);
}

TEST(ControlFlow, ErrorsWithTheirLines) {
  struct Case {
    const char* line;
    int error;
  };
  // The block and loop commands here find nothing open, and loop_close reports that with a number
  // of its own. The missing labels are written as expressions, so the lookup fails when the line
  // runs.
  const Case cases[] = {
      {"block_else condition=1", 101300},
      {"block_skip", 101300},
      {"block_close", 101300},
      {"block_leave count=1", 101300},
      {"block_repeat", 101300},
      {"loop_leave", 101300},
      {"loop_next count=2", 101300},
      {"loop_close", 108120},
      {"goto (\"NOWHERE\")", 108180},
      {"call_label label=\"NO\" + \"WHERE\"", 108180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::unique_ptr<ScriptRun> h;
    // The tested line is the fourth: the declaration, the label and nop51 come before it.
    ScriptRun& r = run(h, "global text t = \"\"\n", std::string("  nop51\n  ") + c.line + "\n");
    EXPECT_EQ(r.error(), c.error);
    if (r.error()) {
      EXPECT_EQ(r.error_location().line, 4);
    }
  }
}

}  // namespace
}  // namespace kestro
