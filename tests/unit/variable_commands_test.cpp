/*
 * Tests the declare and assign commands by building target and value expressions as postfix
 * bytecode, running them against the fixture's evaluator and store, then reading the slots back. A
 * command returns 0 or -1, and the error code behind a -1 is fetched separately with take_error,
 * which also clears it, so the checks depend on the order of calls. Assignments are driven through
 * single elements, whole variables, handles to other variables and system ids. Several cases
 * expect 0 although nothing is stored, so the return value alone does not prove a write.
 */
#include "vm/variable_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/bytecode.h"
#include "tests/support/vm_fixture.h"
#include "vm/system_value_source.h"

namespace kestro {
namespace {

using test::Code;

class VariableCommands : public test::VmFixture {
 protected:
  // The type decides how the value is evaluated, not what kind of variable receives it: 7 2 /
  // gives 3 under type 1 and 3.5 under type 2.
  static ArgumentExpression arg(const Code& c, int type = 1) { return {c.bytes(), type}; }
  int declare(VariableType type, const Code& target, const Code& value, int value_type = 1) {
    return declare_variable(ev, type, arg(target), arg(value, value_type));
  }
  // The operator numbers, as the tables below pin them: 0 replaces, 1 adds, 2 subtracts, 3
  // multiplies, 4 divides, 5 takes the remainder, and 6, 7 and 8 are bitwise and, or and exclusive
  // or. Text accepts only some of them.
  int set(const Code& target, uint8_t op, const Code& value, int value_type = 1) {
    return assign(ev, arg(target), op, arg(value, value_type));
  }
  // The same bytecode serves two purposes: in a declaration the number is the size of the
  // dimension, in an assignment it is a zero-based index.
  static Code element(uint16_t id, int64_t index) { return Code().open(id).num(index).close(); }
};

TEST_F(VariableCommands, DeclarationLimits) {
  struct Row {
    std::vector<int64_t> sizes;
    int error;
  };
  const Row rows[] = {
      {{2000, 2000}, 0},
      {{2001, 2000}, 101100},
      {{4, 0}, 101110},
      {{-1}, 101110},
      {{(int64_t(1) << 32) + 5}, 101100},  // not taken as 5
      {{}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.sizes));
    Code target;
    if (r.sizes.empty()) {
      // With no sizes the target is the bare variable, which gets zero dimensions but still one
      // element, matching the empty product of 1 below.
      target.var(1000);
    } else {
      target.open(1000);
      for (int64_t s : r.sizes) target.num(s);
      target.close();
    }
    EXPECT_EQ(declare(VariableType::integer, target, Code().num(7)), r.error ? -1 : 0);
    EXPECT_EQ(take_error(), r.error);
    const VariableSlot* s = store.slot(1000);
    // Checked for refused rows as well: the slot keeps the requested number of dimensions even
    // when the declaration fails.
    EXPECT_EQ(s->dimension_count, r.sizes.size());
    if (!r.error) {
      int64_t count = 1;
      for (int64_t d : r.sizes) count *= d;
      EXPECT_EQ(s->element_count, count);
      // The last element shows that the initial value was written through the whole array and not
      // just at its start.
      EXPECT_EQ(s->integers.back(), 7);
    }
  }
}

TEST_F(VariableCommands, DeclarationValues) {
  // The division is done in integers before the result is widened, so a real variable receives 3.0
  // here and 3.5 only with type 2 below.
  EXPECT_EQ(declare(VariableType::real, element(1000, 3), Code().num(7).num(2).op('/')), 0);
  EXPECT_EQ(store.slot(1000)->reals, (std::vector<double>{3.0, 3.0, 3.0}));
  EXPECT_EQ(declare(VariableType::real, Code().var(1001), Code().num(7).num(2).op('/'), 2), 0);
  EXPECT_EQ(store.slot(1001)->reals[0], 3.5);
  // Conversion to integer truncates toward zero: -2.9 becomes -2, where rounding down would give
  // -3.
  EXPECT_EQ(declare(VariableType::integer, Code().var(1002), Code().real(-2.9), 2), 0);
  EXPECT_EQ(store.slot(1002)->integers[0], -2);
  EXPECT_EQ(declare(VariableType::text, element(1003, 2), Code().text("a").text("b").op('+')), 0);
  EXPECT_EQ(store.slot(1003)->texts, (std::vector<std::string>{"ab", "ab"}));
  // The sizes may come from variables; the value may read the variable's old value.
  EXPECT_EQ(declare(VariableType::integer, Code().open(1004).var(1002).num(5).op('+').close(),
                    Code().num(1)),
            0);
  EXPECT_EQ(store.slot(1004)->element_count, 3);
  EXPECT_EQ(declare(VariableType::integer, Code().var(1020), Code().num(1)), -1);
  EXPECT_EQ(take_error(), 108010);
}

TEST_F(VariableCommands, FailedRedeclarationLeavesNoStaleElements) {
  // The old contents are text with three elements and the new type is integer, so any leftover
  // size would lead later accesses into an array that does not match the type.
  text_var(1000, "abc", {3});
  EXPECT_EQ(
      declare(VariableType::integer, Code().open(1000).num(2001).num(2000).close(), Code().num(1)),
      -1);
  EXPECT_EQ(take_error(), 101100);
  // Reads and writes find no element instead of indexing the wrong array.
  EXPECT_EQ(store.store_number(1000, 0, 5), -1);
  EXPECT_EQ(ev.evaluate_integer(Code().var(1000), 1), 0);
  // Assigning to the variable without elements still reports success; the take_error after it
  // discards whatever was recorded without pinning a code.
  EXPECT_EQ(set(Code().var(1000), 1, Code().num(1)), 0);
  take_error();
}

TEST_F(VariableCommands, IntegerOperators) {
  struct Row {
    int64_t start;
    uint8_t op;
    int64_t value;
    int64_t expected;
  };
  const Row rows[] = {
      {10, 0, 3, 3},
      {10, 1, 3, 13},
      {10, 2, 3, 7},
      {10, 3, 3, 30},
      {7, 4, 2, 3},
      {-7, 4, 2, -3},
      {7, 4, 0, 7},
      {-7, 5, 2, -1},
      {7, 5, 0, 7},
      {12, 6, 10, 8},
      {12, 7, 3, 15},
      {12, 8, 10, 6},
      {INT64_MAX, 1, 1, INT64_MIN},
      {INT64_MIN, 4, -1, INT64_MIN},
      {INT64_MIN, 5, -1, 0},
      {5, 9, 1, 5},  // an unknown operator changes nothing
  };
  int_var(1000, 0, {2});
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.start << " op " << int(r.op) << " " << r.value);
    store.store_number(1000, 1, r.start);
    EXPECT_EQ(set(element(1000, 1), r.op, Code().num(r.value)), 0);
    EXPECT_EQ(store.slot(1000)->integers[1], r.expected);
    // Element 0 is never a target in this loop, so a change to it would mean the index was
    // ignored.
    EXPECT_EQ(store.slot(1000)->integers[0], 0);
  }
  // The value is evaluated by its own type: 2.9 as a real expression is 2.
  store.store_number(1000, 0, 1);
  EXPECT_EQ(set(element(1000, 0), 1, Code().real(2.9), 2), 0);
  EXPECT_EQ(store.slot(1000)->integers[0], 3);
  EXPECT_EQ(take_error(), 0);
}

TEST_F(VariableCommands, RealOperators) {
  struct Row {
    double start;
    uint8_t op;
    double value;
    double expected;
  };
  const Row rows[] = {
      {7.5, 0, 2, 2},     {7.5, 1, 2, 9.5},   {7.5, 2, 2, 5.5},   {7.5, 3, 2, 15},
      {7.5, 4, 2, 3.75},  {7.5, 4, 0, 7.5},   {7.9, 5, 2, 1.0},   {-7.9, 5, 2.5, -1.0},
      {7.9, 5, 0.5, 7.9},  // the truncated divisor is 0: unchanged
      {6.9, 6, 3.2, 2.0}, {6.9, 7, 1.5, 7.0}, {6.9, 8, 3.0, 5.0},
  };
  real_var(1000, 0.0);
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.start << " op " << int(r.op) << " " << r.value);
    store.store_real(1000, 0, r.start);
    EXPECT_EQ(set(Code().var(1000), r.op, Code().real(r.value), 2), 0);
    EXPECT_EQ(store.slot(1000)->reals[0], r.expected);
  }
  EXPECT_EQ(take_error(), 0);
}

TEST_F(VariableCommands, TextOperators) {
  text_var(1000, "abc", {2});
  EXPECT_EQ(set(element(1000, 1), 0, Code().text("xyz")), 0);
  // The number is turned into text before the join, so the right side is "!5" and is appended to
  // "xyz".
  EXPECT_EQ(set(element(1000, 1), 1, Code().text("!").num(5).op('s').op('+')), 0);
  EXPECT_EQ(store.slot(1000)->texts, (std::vector<std::string>{"abc", "xyz!5"}));
  store.store_text(1000, 0, std::string(4000, 'a'));
  // An append that would grow too long is dropped whole, not cut to fit, and still returns 0. 4000
  // + 95 = 4095 bytes is the longest result accepted here.
  EXPECT_EQ(set(element(1000, 0), 1, Code().text(std::string(100, 'b'))), 0);
  EXPECT_EQ(store.slot(1000)->texts[0], std::string(4000, 'a'));  // 4100 bytes: unchanged
  EXPECT_EQ(set(element(1000, 0), 1, Code().text(std::string(95, 'b'))), 0);
  EXPECT_EQ(store.slot(1000)->texts[0].size(), 4095u);
  EXPECT_EQ(set(element(1000, 1), 2, Code().text("x")), -1);
  EXPECT_EQ(take_error(), 101140);
  EXPECT_EQ(set(element(1000, 1), 0, Code().num(1)), 0);  // a number becomes no text
  EXPECT_EQ(store.slot(1000)->texts[1], "");
}

TEST_F(VariableCommands, WholeVariableTargets) {
  int_var(1000, 5, {3});
  // Each element becomes 2; had the addition been applied, 5 + 2 would have left 7.
  EXPECT_EQ(set(Code().whole(1000), 1, Code().num(2)), 0);  // the operator does not apply
  EXPECT_EQ(store.slot(1000)->integers, (std::vector<int64_t>{2, 2, 2}));
  real_var(1001, 1.0, {2});
  EXPECT_EQ(set(Code().whole(1001), 4, Code().num(7).num(2).op('/'), 2), 0);
  EXPECT_EQ(store.slot(1001)->reals, (std::vector<double>{3.5, 3.5}));
  text_var(1002, "a", {2});
  EXPECT_EQ(set(Code().whole(1002), 1, Code().text("b")), 0);
  EXPECT_EQ(store.slot(1002)->texts, (std::vector<std::string>{"b", "b"}));
  EXPECT_EQ(take_error(), 0);
}

TEST_F(VariableCommands, FailedValueChangesNothing) {
  int_var(1000, 5);
  // The value expression fails while converting "x", so the command must stop before it touches
  // the target.
  EXPECT_EQ(set(Code().var(1000), 0, Code().text("x").op('i')), -1);
  EXPECT_EQ(take_error(), 108210);
  EXPECT_EQ(store.slot(1000)->integers[0], 5);
  // Here the value is fine and the target fails: index 1 is used on a variable created without
  // dimensions.
  EXPECT_EQ(set(Code().open(1000).num(1).close(), 0, Code().num(1)), -1);
  EXPECT_EQ(take_error(), 107010);
}

// A lone script variable as the target is resolved without running the evaluator: it must act
// as the full evaluation would, whatever the evaluator's state before.
TEST_F(VariableCommands, LoneVariableTargets) {
  int_var(1000, 5);
  real_var(1001, 1.5);
  text_var(1002, "a");
  EXPECT_EQ(set(Code().var(1000), 0, Code().text("x").op('i')), -1);  // leaves a failure behind
  EXPECT_EQ(take_error(), 108210);
  EXPECT_EQ(set(Code().var(1000), 1, Code().num(2)), 0);
  // The failure left by the earlier assignment must be reset even on the path that skips the
  // evaluator, or later commands would see a stale failure.
  EXPECT_FALSE(ev.failed());
  EXPECT_EQ(set(Code().var(1001), 3, Code().real(2.0), 2), 0);
  EXPECT_EQ(set(Code().var(1002), 1, Code().text("b")), 0);
  EXPECT_EQ(store.slot(1000)->integers[0], 7);
  EXPECT_EQ(store.slot(1001)->reals[0], 3.0);
  EXPECT_EQ(*store.text_element(1002, 0), "ab");
  EXPECT_EQ(take_error(), 0);
  // A script id without a slot is still refused, and a system id still goes to the system values.
  EXPECT_EQ(set(Code().var(1020), 0, Code().num(1)), -1);
  EXPECT_EQ(take_error(), 108010);
  int_var(15, 0);
  EXPECT_EQ(set(Code().var(15), 0, Code().num(1)), -1);
  EXPECT_EQ(take_error(), 101150);
  // In load-time mode every variable fails, a target too.
  ev.set_load_time_mode(true);
  EXPECT_EQ(set(Code().var(1000), 0, Code().num(9)), -1);
  EXPECT_TRUE(ev.load_time_error());
  ev.set_load_time_mode(false);
  // Still 5 + 2 = 7 from before, so the 9 was not stored in load-time mode.
  EXPECT_EQ(store.slot(1000)->integers[0], 7);
}

TEST_F(VariableCommands, IndirectTargets) {
  int_var(1000, 10, {3});
  real_var(1001, 1.5);
  text_var(1002, "t");
  // Builds a target that names its variable by a handle, which packs a variable id and an element
  // into one number. Ids 50, 51 and 52 reach integer, real and text variables respectively.
  const auto through = [](uint16_t id, int32_t target, int64_t e) {
    return Code().open(id).i64(make_handle(target, e)).close();
  };
  EXPECT_EQ(set(through(50, 1000, 1), 1, Code().num(5)), 0);
  EXPECT_EQ(store.slot(1000)->integers, (std::vector<int64_t>{10, 15, 10}));
  // The value is evaluated as an integer, yet the arithmetic follows the real target: 1.5 * 3 =
  // 4.5.
  EXPECT_EQ(set(through(51, 1001, 0), 3, Code().num(3)), 0);
  EXPECT_EQ(store.slot(1001)->reals[0], 4.5);
  EXPECT_EQ(set(through(52, 1002, 0), 1, Code().text("ext")), 0);
  EXPECT_EQ(*store.text_element(1002, 0), "text");
  // An element beyond the named variable changes nothing.
  EXPECT_EQ(set(Code().open(50).i64(make_handle(1000, 0)).num(7).close(), 0, Code().num(1)), 0);
  EXPECT_EQ(store.slot(1000)->integers, (std::vector<int64_t>{10, 15, 10}));
  EXPECT_EQ(take_error(), 0);

  // The id used must match the type of the variable behind the handle; a mismatch is refused in
  // both directions tried here, integer access to a real and text access to an integer.
  EXPECT_EQ(set(through(50, 1001, 0), 0, Code().num(1)), -1);
  EXPECT_EQ(take_error(), 108230);
  EXPECT_EQ(set(through(52, 1000, 0), 0, Code().text("x")), -1);
  EXPECT_EQ(take_error(), 108230);
  EXPECT_EQ(set(through(70, 1000, 0), 0, Code().num(1)), -1);
  EXPECT_EQ(take_error(), 101150);
}

class RecordingSystemValues : public SystemValueSource {
 public:
  int64_t system_integer(int32_t, int64_t) override { return 0; }
  double system_real(int32_t, int64_t) override { return 0; }
  size_t system_text(int32_t, int64_t, char*) override { return 0; }
  int assign_integer(int32_t id, int64_t element, uint8_t op, int64_t value) override {
    last = {id, element, op, value};
    return 0;
  }
  int assign_real(int32_t, int64_t, uint8_t, double) override { return 0; }
  int assign_text(int32_t, int64_t, uint8_t, std::string_view) override { return 0; }
  std::tuple<int32_t, int64_t, uint8_t, int64_t> last{};
};

TEST_F(VariableCommands, SystemTargets) {
  int_var(15, 0);
  int_var(144, 0, {16});
  EXPECT_EQ(set(Code().var(15), 0, Code().num(1)), -1);  // no system values yet: read-only
  EXPECT_EQ(take_error(), 101150);
  RecordingSystemValues source;
  ev.set_system_values(&source);
  // The operator is handed over unapplied together with the element index, leaving the arithmetic
  // to the source. The real result 3.5 arrives as 3 because the target is an integer variable.
  EXPECT_EQ(set(element(144, 3), 2, Code().num(7).num(2).op('/'), 2), 0);
  EXPECT_EQ(source.last, std::make_tuple(144, int64_t(3), uint8_t(2), int64_t(3)));
  // Even with a source attached, a system variable cannot be assigned as a whole.
  EXPECT_EQ(set(Code().whole(15), 0, Code().num(1)), -1);
  EXPECT_EQ(take_error(), 101150);
}

}  // namespace
}  // namespace kestro
