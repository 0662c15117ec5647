// Feeds arbitrary expression bytes to the evaluator, and to the declaration and assignment
// commands built on it. Byte 0 chooses the entry: bits 0-1 the result kind (1..4), bit 2
// declaration mode, bit 3 load-time mode, bit 4 the assignment command, bit 5 a declaration
// (byte 1 then splits the rest into target and value, and selects the operator).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/errors.h"
#include "vm/evaluator.h"
#include "vm/variable_commands.h"
#include "vm/variable_store.h"

namespace {

struct Machine {
  std::atomic<uint8_t> stop{0};
  kestro::ErrorReporter errors{stop};
  kestro::VariableStore store{errors};
  kestro::Evaluator ev{errors, store, stop};

  Machine() {
    store.create_slots(1010);
    declare(1000, {3, 4});
    store.set_integer_variable(1000, 7);
    declare(1001, {5});
    store.set_real_variable(1001, 2.5);
    declare(1002, {2});
    store.set_text_variable(1002, "text");
    store.set_integer_variable(1003, -1);
    declare(1, {16});
    store.set_integer_variable(1, 0);
    store.set_text_variable(12, "");
  }
  void declare(int32_t id, std::initializer_list<int32_t> dims) {
    auto* s = store.slot(id);
    s->dimension_count = uint8_t(dims.size());
    size_t k = 0;
    for (int32_t d : dims) s->dimensions[k++] = d;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  auto m = std::make_unique<Machine>();
  const uint8_t flags = data[0];
  const std::span<const uint8_t> code(data + 2, size - 2);
  const int type = (flags & 3) + 1;
  if (flags & 0x30) {
    const size_t split = code.size() * data[1] / 256;
    const kestro::ArgumentExpression target{code.first(split), 1};
    const kestro::ArgumentExpression value{code.subspan(split), type};
    if (flags & 0x20) {
      kestro::declare_variable(m->ev, kestro::VariableType((data[1] % 3) + 1), target, value);
    } else {
      kestro::assign(m->ev, target, uint8_t(data[1] % 10), value);
    }
    return 0;
  }
  m->ev.set_declaration_mode(flags & 4);
  m->ev.set_load_time_mode(flags & 8);
  char out[kestro::Evaluator::kTextSize];
  switch (type) {
    case 1:
      m->ev.evaluate_integer(code, data[1] & 1 ? 1 : 2);
      break;
    case 2:
      m->ev.evaluate_real(code, data[1] & 1 ? 1 : 2);
      break;
    default:
      m->ev.evaluate_text(code, type, out);
      break;
  }
  // A second evaluation reuses the slots the first one left behind.
  m->ev.evaluate_text(code, 3, out);
  return 0;
}
