/*
 * Drives the variable store directly, with no engine around it: the tests shape a slot by hand,
 * let a set call fill it, then change single elements and look at the slot's vectors. A refused
 * call returns -1, and where a number is expected the store has put it in the fixture's reporter.
 */
#include <gtest/gtest.h>

#include "base/errors.h"
#include "vm/variable_store.h"

namespace kestro {

class Variables : public ::testing::Test {
 protected:
  // Members are built in this order, and each takes the one above it, so the order must stay.
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  VariableStore store{errors};
  void SetUp() override { store.create_slots(1010); }
  // Writes the dimensions without checking them, so that bad ones such as {3, 0} reach the set
  // calls under test. Clearing first keeps older dimensions from lingering.
  void dims(int32_t id, std::initializer_list<int32_t> d) {
    auto* s = store.slot(id);
    s->dimension_count = uint8_t(d.size());
    s->dimensions = {};
    size_t i = 0;
    for (int32_t v : d) s->dimensions[i++] = v;
  }
};

TEST_F(Variables, ElementCountLimits) {
  // 2000 x 2000 = 4000000 elements still pass, while 2001 x 2000 = 4002000 are refused.
  dims(1000, {2000, 2000});
  EXPECT_EQ(store.set_integer_variable(1000, 5), 0);
  EXPECT_EQ(store.slot(1000)->element_count, 4000000);
  dims(1001, {2001, 2000});
  EXPECT_EQ(store.set_integer_variable(1001, 5), -1);
  EXPECT_EQ(errors.last_number(), 101100);
  // A zero or negative dimension gets a different number from a product that is too large.
  dims(1002, {3, 0});
  EXPECT_EQ(store.set_real_variable(1002, 1.0), -1);
  EXPECT_EQ(errors.last_number(), 101110);
  dims(1003, {-1});
  EXPECT_EQ(store.set_text_variable(1003, "x"), -1);
  EXPECT_EQ(errors.last_number(), 101110);
}

TEST_F(Variables, StoresConvertAndRefuse) {
  dims(1000, {3});
  store.set_integer_variable(1000, 1);
  store.set_real_variable(1001, 0.5);
  store.set_text_variable(1002, "abc");
  // The fraction is dropped toward zero: -2.7 becomes -2, where rounding down would give -3.
  EXPECT_EQ(store.store_real(1000, 1, -2.7), 0);
  EXPECT_EQ(store.slot(1000)->integers[1], -2);
  EXPECT_EQ(store.store_number(1001, 0, 3), 0);
  EXPECT_EQ(store.slot(1001)->reals[0], 3.0);
  EXPECT_EQ(store.store_number(1000, 3, 9), -1);  // outside: nothing
  EXPECT_EQ(store.store_number(1000, -1, 9), -1);
  EXPECT_EQ(store.slot(1000)->integers, (std::vector<int64_t>{1, -2, 1}));
  EXPECT_EQ(store.store_number(1002, 0, 1), -1);
  EXPECT_EQ(errors.last_number(), 101140);
  EXPECT_EQ(store.store_text(1000, 0, "x"), -1);
  EXPECT_EQ(errors.last_number(), 101140);
  EXPECT_EQ(store.store_text(1002, 0, "longer text"), 0);
  EXPECT_EQ(*store.text_element(1002, 0), "longer text");
  EXPECT_EQ(store.text_element(1000, 0), nullptr);
  EXPECT_EQ(store.store_number(5, 0, 1), -1);  // a system variable
  EXPECT_EQ(errors.last_number(), 101150);
  // Growing keeps the old elements and adds zeros, not the 1 that the array was first filled with.
  EXPECT_EQ(store.resize_variable(1000, 5), 0);
  EXPECT_EQ(store.slot(1000)->integers, (std::vector<int64_t>{1, -2, 1, 0, 0}));
}

}  // namespace kestro
