/*
 * Tests the lenient evaluator for arithmetic in texts and the script commands math, script_info
 * and project_position. The command tests build a small script whose variables start at values the
 * command should not produce, run one frame and then read the variables and the last error from
 * the machine. Each script ends in a long wait, so it is still alive when the results are read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "tests/support/command_machine.h"
#include "vm/arithmetic_text.h"

namespace kestro {
namespace {

using test::CommandMachine;
using Sources = std::map<std::string, std::string>;

// Bad input never fails; the evaluator keeps what it has so far. A zero divisor leaves the left
// side (7/0 is 7), a missing factor is ignored (2* is 2), an open bracket closes at the end, and
// an unknown character or a line break ends the reading, so "5 x 3" is 5. Division truncates
// towards zero (-7/2 is -3) and overflow wraps.
TEST(ArithmeticText, ReadsLeniently) {
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {
      {"2+3*4", 14}, {"7/0", 7},     {"7%0", 7},
      {"(1+2", 3},   {"-(2)", -2},   {"5 x 3", 5},
      {"2+", 2},     {"2*", 2},      {"", 0},
      {"+4-1", 3},   {" 8 /\t3", 2}, {"-7/2", -3},
      {"-7%3", -1},  {"10-2-3", 5},  {"2*(3+4)*2", 28},
      {"1\n+5", 1},  {"x", 0},       {"9223372036854775807+1", INT64_MIN},
      {"(((", 0},    {"3+(", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(evaluate_arithmetic_text(c.text), c.value) << c.text;
  EXPECT_EQ(evaluate_arithmetic_text(std::string(1023, ' ') + "5"), 0) << "byte 1024 is not read";
}

// One mathematics command into `out` (an integer or real variable).
struct MathRun {
  // Runs the statement in a script that declares n, r and t, so a case can pick its output type by
  // name. The single frame executes it, and the error is taken at once for the caller to compare.
  explicit MathRun(const std::string& statement)
      : m(Sources{{"main.kts",
                   "global int n = -1\nglobal real r = -1.0\nglobal text t = \"\"\n"
                   "*SYSTEM_START\n  " +
                       statement + "\n  wait frames=1000\n"}}) {
    m.frame();
    error = m.take_error();
  }
  // Finds the variable by its declared name and reads its first element. NaN stands for a missing
  // declaration and would fail the numeric comparisons.
  double real() {
    for (const auto& d : m.program.declarations)
      if (d.name == "r") return m.script.variables.slot(d.id)->reals[0];
    return NAN;
  }
  CommandMachine m;
  int error = 0;
};

// 1/2 is an integer division when computed by its own type, so the tangent case gets 0 and gives
// 0.0, while sine and cosine see 0.5. With several selectors set, one function alone is computed:
// sin wins over tan and sqrt over log.
TEST(MathCommand, FunctionsTakeTheirOperandsByTheirExpressionTypes) {
  const struct {
    const char* statement;
    double value;
  } cases[] = {
      {"math out=r x=1/2 sin=1", std::sin(0.5)},  // sine and cosine always compute in real mode
      {"math out=r x=1/2 cos=1", std::cos(0.5)},
      {"math out=r x=1/2 tan=1", 0.0},  // the others by the operand's own type
      {"math out=r x=0.5 tan=1", std::tan(0.5)},
      {"math out=r x=0.5 sin=1 tan=1", std::sin(0.5)},  // the first selector in order decides
      {"math out=r x=1 y=0 atan2=1", std::atan2(1.0, 0.0)},
      {"math out=r x=2 y=10 pow=1", 1024.0},
      {"math out=r x=-2.5 abs=1", 2.5},
      {"math out=r x=2 sqrt=1 log=1", std::sqrt(2.0)},
      {"math out=r x=100 log10=1", 2.0},
      {"math out=r x=0 acos=1", std::acos(0.0)},
      {"math out=r x=-1 log=1", std::log(-1.0)},
  };
  for (const auto& c : cases) {
    MathRun run(c.statement);
    EXPECT_EQ(run.error, 0) << c.statement;
    // NaN compares unequal even to itself, so the logarithm of -1 needs its own check. The command
    // reports no error for it.
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(run.real())) << c.statement;
    else
      EXPECT_DOUBLE_EQ(run.real(), c.value) << c.statement;
  }
}

// n starts at -1, which tells "nothing stored" from a stored 0. The CRC cases use the standard
// check text "123456789", and a missing text counts as an empty one. Equal bounds make the random
// draw predictable.
TEST(MathCommand, IntegerResults) {
  const struct {
    const char* statement;
    int64_t value;
  } cases[] = {
      {"math out=n s=\"123456789\" crc32=1", 3421780262},
      {"math out=n s=\"\" crc32=1", 0},
      {"math out=n crc32=1", 0},
      {"math out=n s=\"2+3*4\" evaluate=1", 14},
      {"math out=n x=-9 abs=1", 9},
      {"math out=n x=-9223372036854775807 abs=1", 9223372036854775807},
      {"math out=n x=7 y=7 random=1", 7},
      {"math out=n x=-3 y=-3 random=1", -3},
      {"math out=n x=5", -1},  // no selector: nothing happens
  };
  for (const auto& c : cases) {
    MathRun run(c.statement);
    EXPECT_EQ(run.error, 0) << c.statement;
    EXPECT_EQ(run.m.integer("n"), c.value) << c.statement;
  }
  EXPECT_EQ(MathRun("math out=t x=1 sin=1").error, 101140) << "a text cannot take a number";
}

// The bounds are given larger first, and both ends belong to the range. With ten equally likely
// values, the chance that 300 draws miss one of them is about 10 x 0.9^300, far below one in a
// billion.
TEST(MathCommand, RandomIntegersCoverTheRangeWhicheverOperandIsLarger) {
  CommandMachine m(Sources{{"main.kts",
                            "global int draws[300] = 0\nglobal int i = 0\n"
                            "*SYSTEM_START\n"
                            "  loop 300\n"
                            "    math out=draws[i] x=10 y=1 random=1\n"
                            "    i += 1\n"
                            "  endloop\n"
                            "  wait frames=1000\n"}});
  m.frame();
  ASSERT_EQ(m.take_error(), 0);
  // draws is the first variable the script declares, hence declaration 0.
  const auto& draws = m.script.variables.slot(m.program.declarations[0].id)->integers;
  // The set is sorted and free of duplicates, so its first and last elements are the smallest and
  // largest draw and its size is the number of distinct values.
  std::set<int64_t> seen(draws.begin(), draws.end());
  EXPECT_EQ(*seen.begin(), 1);
  EXPECT_EQ(*seen.rbegin(), 10);
  EXPECT_EQ(seen.size(), 10u);
}

// Files are numbered from 1 in the order of the list passed to the machine, so file 2 is
// other.kts. File 3 does not exist and gives an empty text, overwriting the "x". Without a
// selector the command stores 0, unlike math, which leaves its output alone.
TEST(ScriptInfoCommand, FilesTheirNamesAndValues) {
  CommandMachine m(Sources{{"main.kts",
                            "global int count = 0\nglobal text name = \"x\"\n"
                            "global text none = \"x\"\nglobal int value = -1\n"
                            "global int nothing = -1\n"
                            "*SYSTEM_START\n"
                            "  script_info out=count count=1\n"
                            "  script_info out=name name=1 file=2\n"
                            "  script_info out=none name=1 file=3\n"
                            "  script_info out=value value=1 file=1\n"
                            "  script_info out=nothing\n"
                            "  wait frames=1000\n"},
                           {"other.kts", "*OTHER\n  wait frames=1\n"}},
                   {"main.kts", "other.kts"});
  m.frame();
  EXPECT_EQ(m.take_error(), 0);
  EXPECT_EQ(m.integer("count"), 2);
  EXPECT_EQ(m.text("name"), "other.kts");
  EXPECT_EQ(m.text("none"), "");
  EXPECT_EQ(m.integer("value"), 0);
  EXPECT_EQ(m.integer("nothing"), 0);
}

// Element 7 of the integer array picks the path: 1 takes the fixed one, 0 the camera one. Results
// go to elements 31 to 34 of the second array, which is why b has 35 elements and c stops at 33.
TEST(PositionProjectionCommand, BothPathsStoreIntoTheElementsThatExist) {
  CommandMachine m(Sources{{"main.kts",
                            "global int a[8] = 0\nglobal real b[35] = 0.0\n"
                            "global int c[33] = 0\nglobal text t[35] = \"\"\n"
                            "*SYSTEM_START\n"
                            "  a[7] = 1\n"
                            "  b[13] = 100.0\n  b[18] = 10.0\n  b[16] = 50.0\n"
                            "  b[14] = 200.0\n  b[19] = 4.0\n  b[17] = 25.0\n"
                            "  project_position ints=a[] reals=b[]\n"
                            "  a[7] = 0\n  a[5] = 640\n  a[6] = 481\n"
                            "  c[6] = 10\n  c[7] = 20\n  c[15] = -100\n  c[16] = 100\n"
                            "  project_position ints=a[] reals=c[]\n"
                            "  project_position ints=a[]\n"
                            "  project_position ints=a[] reals=t[]\n"
                            "  wait frames=1000\n"}});
  m.frame();
  auto real = [&](int e) { return m.slot("b").reals.at(size_t(e)); };
  // 100 - 10 x 50 / 100 = 95, and for the second axis 200 - 4 x 25 / 100 = 199. The next two
  // results equal elements 16 and 17.
  EXPECT_DOUBLE_EQ(real(31), 95.0);  // the fixed path: B13 - B18 x B16 / 100
  EXPECT_DOUBLE_EQ(real(32), 199.0);
  EXPECT_DOUBLE_EQ(real(33), 50.0);
  EXPECT_DOUBLE_EQ(real(34), 25.0);
  // The camera path with k2 = 2: the centre plus the offsets, truncated into integers; only
  // the elements that exist receive a result.
  EXPECT_EQ(m.slot("c").integers.at(31), 330);
  EXPECT_EQ(m.slot("c").integers.at(32), 260);  // 240.5 + 20, truncated
  // Elements 33 and 34 do not exist here: their results are dropped and the array does not grow.
  EXPECT_EQ(m.slot("c").integers.size(), 33u);
  EXPECT_EQ(m.take_error(), 101140) << "a text array cannot take the results";
}

}  // namespace
}  // namespace kestro
