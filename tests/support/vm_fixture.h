#pragma once
// A variable store and an evaluator over it, with helpers that declare script variables
// directly in the store.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "base/errors.h"
#include "vm/evaluator.h"
#include "vm/variable_store.h"

namespace kestro::test {

class VmFixture : public ::testing::Test {
 protected:
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  VariableStore store{errors};
  Evaluator ev{errors, store, stop};

  int last_error = 0;

  VmFixture() {
    store.create_slots(1010);
    errors.set_log_sink(
        [this](int n, const std::string&, const ErrorLocation&) { last_error = n; });
  }

  void dims(int32_t id, std::initializer_list<int32_t> d) {
    auto* s = store.slot(id);
    s->dimension_count = uint8_t(d.size());
    s->dimensions = {};
    size_t i = 0;
    for (int32_t v : d) s->dimensions[i++] = v;
  }
  void int_var(int32_t id, int64_t value, std::initializer_list<int32_t> d = {}) {
    dims(id, d);
    ASSERT_EQ(store.set_integer_variable(id, value), 0);
  }
  void real_var(int32_t id, double value, std::initializer_list<int32_t> d = {}) {
    dims(id, d);
    ASSERT_EQ(store.set_real_variable(id, value), 0);
  }
  void text_var(int32_t id, const std::string& value, std::initializer_list<int32_t> d = {}) {
    dims(id, d);
    ASSERT_EQ(store.set_text_variable(id, value), 0);
  }
  // The number of the last error reported since the previous call (0 for none); a report that
  // stopped the run must have come with it. Clears both.
  int take_error() {
    const int n = last_error;
    if (n != 0) {
      EXPECT_EQ(stop.load(), 1) << "error " << n << " did not stop the run";
    }
    last_error = 0;
    stop = 0;
    return n;
  }
};

}  // namespace kestro::test
