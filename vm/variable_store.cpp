/*
 * Keeps the script's variables in a table of slots and creates, fills, resizes and writes them.
 * Whole-variable setters share one path: the slot takes the type, its element count is computed
 * from the dimensions, and the arrays are then emptied and filled again. The rule behind the order
 * of these steps is that the element count matches the array of the slot's type, since the element
 * functions index on the strength of the count alone. Running out of memory is turned into a
 * report and -1.
 */
#include "vm/variable_store.h"

#include <cmath>
#include <new>

#include "base/errors.h"
#include "vm/number_text.h"

namespace kestro {

void VariableStore::create_slots(int32_t count) {
  slot_count_ = 0;  // stays 0 if the resize throws
  slots_.clear();
  // The table was cleared first, so every slot starts empty instead of keeping an earlier
  // variable. A negative count gives an empty table, in which every lookup returns null.
  slots_.resize(size_t(count > 0 ? count : 0));
  slot_count_ = int32_t(slots_.size());
}

int VariableStore::count_elements(int32_t id) {
  VariableSlot* s = slot(id);
  if (!s) return -1;
  int64_t count = 1;
  // 9 is the size of the dimension array, so a larger stored count cannot read past it. With 0
  // dimensions the loop is skipped and the count stays 1.
  const int n = std::min<int>(s->dimension_count, 9);
  for (int i = 0; i < n; ++i) {
    const int64_t d = s->dimensions[size_t(i)];
    if (d <= 0) {
      errors_.report_error_at(101110, true);
      return -1;
    }
    count *= d;
    // Testing after each factor keeps the product within int64, as at most 4,000,000 is multiplied
    // by an int32. Sizes 2000 and 2000 just pass; 2000 and 2001 give 4,002,000 and fail.
    if (count > kMaxElements) {
      errors_.report_error_at(101100, true, {kMaxElements});
      return -1;
    }
  }
  // Written only on success; after a failure the old count is still there, and set_whole clears it
  // together with the arrays.
  s->element_count = count;
  return 0;
}

namespace {
// A failed (re)declaration leaves the variable without elements, so that no access can go
// through an element count that no longer matches its arrays.
void drop_elements(VariableSlot& s) {
  s.integers = {};
  s.reals = {};
  s.texts = {};
  s.element_count = 0;
}

// Releases the element arrays of every type; the count stays (it was just computed).
void drop_elements_keeping_count(VariableSlot& s) {
  s.integers = {};
  s.reals = {};
  s.texts = {};
}

// Runs f, which changes the arrays of s, and turns a failed allocation into error 100010 and -1.
template <typename F>
int allocate(ErrorReporter& errors, VariableSlot& s, F&& f) {
  try {
    f();
    return 0;
  } catch (const std::bad_alloc&) {
    // f may have stopped with the arrays empty or partly filled while the count already holds the
    // new size, so both are reset.
    drop_elements(s);
    errors.report_error_at(100010, true);
    return -1;
  }
}
}  // namespace

int VariableStore::set_whole(int32_t id, VariableType type,
                             const std::function<void(VariableSlot&)>& fill) {
  VariableSlot* s = slot(id);
  if (!s) return -1;
  // Set before the count is checked, so after a failure the slot has the new type but no elements.
  s->type = type;
  if (count_elements(id) != 0) {
    drop_elements(*s);
    return -1;
  }
  return allocate(errors_, *s, [&] {
    // Emptying all three arrays means that a text variable declared again as integer keeps no
    // texts. The count must survive, because fill reads it.
    drop_elements_keeping_count(*s);
    fill(*s);
  });
}

int VariableStore::set_integer_variable(int32_t id, int64_t value) {
  return set_whole(id, VariableType::integer,
                   [&](VariableSlot& s) { s.integers.assign(size_t(s.element_count), value); });
}

int VariableStore::set_real_variable(int32_t id, double value) {
  return set_whole(id, VariableType::real,
                   [&](VariableSlot& s) { s.reals.assign(size_t(s.element_count), value); });
}

int VariableStore::set_text_variable(int32_t id, std::string_view text) {
  return set_whole(id, VariableType::text, [&](VariableSlot& s) {
    s.texts.assign(size_t(s.element_count), std::string(text));
  });
}

int VariableStore::store_number(int32_t id, int64_t element, int64_t value) {
  VariableSlot* s = slot(id);
  if (!s) return -1;
  // System variables are never written through the slots, and the attempt is reported. An unknown
  // id or an element outside returns -1 without a report.
  if (id < 1000) {
    errors_.report_error_at(101150, true);
    return -1;
  }
  if (element < 0 || element >= s->element_count) return -1;
  switch (s->type) {
    case VariableType::integer:
      s->integers[size_t(element)] = value;
      return 0;
    case VariableType::real:
      // Integers beyond 2^53 may be rounded, as a double cannot hold them all exactly.
      s->reals[size_t(element)] = double(value);
      return 0;
    default:
      errors_.report_error_at(101140, true);
      return -1;
  }
}

int VariableStore::store_real(int32_t id, int64_t element, double value) {
  VariableSlot* s = slot(id);
  if (!s) return -1;
  if (id < 1000) {
    errors_.report_error_at(101150, true);
    return -1;
  }
  if (element < 0 || element >= s->element_count) return -1;
  switch (s->type) {
    case VariableType::integer:
      // The fraction is cut off, not rounded: 2.9 is stored as 2 and -2.9 as -2.
      s->integers[size_t(element)] = truncate_to_int64(value);
      return 0;
    case VariableType::real:
      s->reals[size_t(element)] = value;
      return 0;
    default:
      errors_.report_error_at(101140, true);
      return -1;
  }
}

int VariableStore::store_text(int32_t id, int64_t element, std::string_view text) {
  VariableSlot* s = slot(id);
  if (!s) return -1;
  if (id < 1000) {
    errors_.report_error_at(101150, true);
    return -1;
  }
  if (element < 0 || element >= s->element_count) return -1;
  if (s->type != VariableType::text) {
    errors_.report_error_at(101140, true);
    return -1;
  }
  try {
    s->texts[size_t(element)].assign(text);
    return 0;
  } catch (const std::bad_alloc&) {
    // Only this one text was being replaced and it keeps its old content, so the variable's
    // elements are not dropped as in allocate.
    errors_.report_error_at(100010, true);
    return -1;
  }
}

const std::string* VariableStore::text_element(int32_t id, int64_t element) const {
  const VariableSlot* s = slot(id);
  if (!s || s->type != VariableType::text || element < 0 || element >= s->element_count)
    return nullptr;
  // Points at the slot's own string: a later store changes what the caller sees, and resizing or
  // redeclaring the variable can leave the pointer dangling.
  return &s->texts[size_t(element)];
}

int VariableStore::resize_variable(int32_t id, int64_t new_count) {
  VariableSlot* s = slot(id);
  if (!s) return -1;
  // Both limits are tested before the slot is touched, so a refused size leaves the variable as it
  // was.
  if (new_count <= 0) {
    errors_.report_error_at(101110, true);
    return -1;
  }
  if (new_count > kMaxElements) {
    errors_.report_error_at(101100, true, {kMaxElements});
    return -1;
  }
  // The variable becomes one-dimensional and its elements keep their row-major places: in a 3 by 4
  // array, element (1, 2) is afterwards element 1 * 4 + 2 = 6.
  s->dimension_count = 1;
  s->dimensions = {};
  s->dimensions[0] = int32_t(new_count);
  s->element_count = new_count;
  // The count is already the new one here; if growing the array fails, allocate sets it to 0 and
  // the old elements are lost too. A smaller size cuts off the tail.
  return allocate(errors_, *s, [&] {
    switch (s->type) {
      case VariableType::integer:
        s->integers.resize(size_t(new_count), 0);
        break;
      case VariableType::real:
        s->reals.resize(size_t(new_count), 0.0);
        break;
      case VariableType::text:
        s->texts.resize(size_t(new_count));
        break;
      default:
        break;
    }
  });
}

}  // namespace kestro
