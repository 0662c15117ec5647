#include "vm/evaluator.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/sjis.h"
#include "shell/errors.h"
#include "vm/number_text.h"
#include "vm/system_value_source.h"
#include "vm/variable_store.h"

namespace kestro {

namespace {

constexpr int32_t kFirstScriptId = 1000;

int64_t read_le(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | p[k];
  return int64_t(v);
}

// 64-bit two's complement arithmetic that wraps instead of being undefined.
int64_t wrap_add(int64_t a, int64_t b) {
  return int64_t(uint64_t(a) + uint64_t(b));
}
int64_t wrap_sub(int64_t a, int64_t b) {
  return int64_t(uint64_t(a) - uint64_t(b));
}
int64_t wrap_mul(int64_t a, int64_t b) {
  return int64_t(uint64_t(a) * uint64_t(b));
}
int64_t int_divide(int64_t a, int64_t b) {
  if (b == 0) return 0;
  if (b == -1) return wrap_sub(0, a);  // INT64_MIN / -1 wraps to INT64_MIN
  return a / b;
}
int64_t int_remainder(int64_t a, int64_t b) {
  if (b == 0 || b == -1) return 0;
  return a % b;
}

uint8_t prefix_kind(uint8_t prefix) {
  return prefix == kHandlePrefixBacktick ? 1 : prefix == kHandlePrefixHash ? 2 : 0;
}

bool is_indirect(int32_t id) {
  return id == kIndirectInteger || id == kIndirectReal || id == kIndirectText ||
         id == kIndirectType;
}

// The length of a stored text as the engine sees it: up to its first NUL, at most 4095 bytes.
size_t text_length(const std::string& s) {
  const size_t n = std::min(s.size(), kMaxTextLength);
  const void* nul = std::memchr(s.data(), 0, n);
  return nul ? size_t(static_cast<const char*>(nul) - s.data()) : n;
}

}  // namespace

Evaluator::Evaluator(ErrorReporter& errors, VariableStore& variables,
                     std::atomic<uint8_t>& stop_flag)
    : errors_(errors), variables_(variables), stop_(stop_flag) {}

Evaluator::~Evaluator() = default;

int Evaluator::evaluate(std::span<const uint8_t> code, ResultKind kind) {
  kind_ = kind;
  base_integer_ = kind == ResultKind::integer || kind == ResultKind::text_integer;
  height_ = 0;
  next_text_ = 1;
  nesting_ = 0;
  declared_count_ = 0;
  reference_ = VariableReference{};
  stack_[0] = Value{0, 0.0, 0};  // an empty expression gives 0 (or no text)
  failed_ = run(code) != 0;
  return failed_ ? -1 : 0;
}

int64_t Evaluator::evaluate_integer(std::span<const uint8_t> code, int type) {
  if (type == 2 || type == 4) {
    evaluate(code, ResultKind::real);
    return truncate_to_int64(stack_[0].r);
  }
  evaluate(code, ResultKind::integer);
  return stack_[0].i;
}

double Evaluator::evaluate_real(std::span<const uint8_t> code, int type) {
  if (type == 2 || type == 4) {
    evaluate(code, ResultKind::real);
    return stack_[0].r;
  }
  evaluate(code, ResultKind::integer);
  return double(stack_[0].i);
}

std::string_view Evaluator::evaluate_text_view(std::span<const uint8_t> code, int type) {
  evaluate(code, type == 4 ? ResultKind::text_real : ResultKind::text_integer);
  const uint16_t slot = stack_[0].text;
  if (slot == 0) return {};
  return {text(slot), text_length_[slot - 1]};
}

size_t Evaluator::evaluate_text(std::span<const uint8_t> code, int type, char* out) {
  const std::string_view t = evaluate_text_view(code, type);
  if (stack_[0].text == 0) return 0;
  std::memcpy(out, t.data(), t.size());
  out[t.size()] = 0;
  return t.size();
}

int Evaluator::evaluate_text(std::span<const uint8_t> code, int type, std::string& out) {
  const std::string_view t = evaluate_text_view(code, type);
  out.assign(t);
  return failed_ ? -1 : 0;
}

int Evaluator::run(std::span<const uint8_t> code) {
  const uint8_t* p = code.data();
  const uint8_t* const end = p + code.size();
  while (p != end) {
    if (end - p < 3) return malformed();
    const uint8_t opcode = p[0];
    const uint16_t length = uint16_t(p[1] | (p[2] << 8));
    const uint8_t* payload = p + 3;
    if (size_t(end - payload) < length) return malformed();
    p = payload + length;
    if (step(opcode, payload, length) != 0) return -1;
  }
  return 0;
}

int Evaluator::step(uint8_t opcode, const uint8_t* payload, uint16_t length) {
  switch (Opcode(opcode)) {
    case Opcode::separator:
      return 0;
    case Opcode::push_int8:
      if (length < 1) return malformed();
      return push_int(int8_t(payload[0])) ? 0 : -1;
    case Opcode::push_int16:
      if (length < 2) return malformed();
      return push_int(int16_t(read_le(payload, 2))) ? 0 : -1;
    case Opcode::push_int32:
      if (length < 4) return malformed();
      return push_int(int32_t(read_le(payload, 4))) ? 0 : -1;
    case Opcode::push_int64:
      if (length < 8) return malformed();
      return push_int(read_le(payload, 8)) ? 0 : -1;
    case Opcode::push_double: {
      if (length < 8) return malformed();
      const uint64_t bits = uint64_t(read_le(payload, 8));
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return push_real(v) ? 0 : -1;
    }
    case Opcode::push_text:
      return push_text_constant(payload, length);
    case Opcode::push_variable:
    case Opcode::open_index:
    case Opcode::whole_variable: {
      if (length < 3) return malformed();
      if (load_time_mode_) {
        // Labels are resolved before any variable exists: such an expression is not constant.
        load_time_error_ = true;
        return -1;
      }
      const uint8_t kind = prefix_kind(payload[0]);
      const int32_t id = int32_t(payload[1] | (payload[2] << 8));
      if (Opcode(opcode) == Opcode::push_variable) return push_variable(kind, id);
      if (Opcode(opcode) == Opcode::open_index) return open_index(kind, id);
      return whole_variable(kind, id);
    }
    case Opcode::close_index:
      return close_index();
    case Opcode::negate: {
      if (height_ < 1) return malformed();
      Value& top = stack_[size_t(height_ - 1)];
      if (top.text) return mixed();
      if (integer_mode())
        top.i = wrap_sub(0, top.i);
      else
        top.r = -top.r;
      return 0;
    }
    case Opcode::to_number:
      return to_number();
    case Opcode::to_text:
      return to_text();
    case Opcode::not_equal:
    case Opcode::remainder:
    case Opcode::logical_and:
    case Opcode::multiply:
    case Opcode::add:
    case Opcode::subtract:
    case Opcode::divide:
    case Opcode::less:
    case Opcode::equal:
    case Opcode::greater:
    case Opcode::bit_and:
    case Opcode::bit_or:
    case Opcode::less_equal:
    case Opcode::greater_equal:
    case Opcode::bit_xor:
    case Opcode::logical_or:
      return binary(opcode);
  }
  errors_.report_error_at(900030, true);
  return -1;
}

// The compiler never produces code that runs past its token, underflows or overflows the stack
// or the text slots, or closes a list it did not open; such code is refused like an opcode
// without an operator instead of reading or writing outside the evaluator's buffers.
int Evaluator::malformed() {
  errors_.report_error_at(900030, true);
  return -1;
}

int Evaluator::mixed() {
  errors_.report_error_at(160010, true);
  return -1;
}

bool Evaluator::push(Value v) {
  if (height_ >= kStackSlots) {
    malformed();
    return false;
  }
  stack_[size_t(height_++)] = v;
  return true;
}

bool Evaluator::push_int(int64_t v) {
  return integer_mode() ? push(Value{v, 0.0, 0}) : push(Value{0, double(v), 0});
}

bool Evaluator::push_real(double v) {
  return integer_mode() ? push(Value{truncate_to_int64(v), 0.0, 0}) : push(Value{0, v, 0});
}

char* Evaluator::new_text(uint16_t& slot) {
  if (next_text_ > kTextSlots) {
    malformed();
    return nullptr;
  }
  auto& buffer = texts_[size_t(next_text_ - 1)];
  if (!buffer) {
    // Each slot is allocated once and kept for the run.
    buffer.reset(new (std::nothrow) char[kTextSize]);
    if (!buffer) {
      stop_.store(1);
      return nullptr;
    }
  }
  slot = uint16_t(next_text_++);
  return buffer.get();
}

bool Evaluator::push_text(uint16_t& slot, char*& out) {
  if (height_ >= kStackSlots) {
    malformed();
    return false;
  }
  out = new_text(slot);
  if (!out) return false;
  stack_[size_t(height_++)] = Value{0, 0.0, slot};
  return true;
}

int Evaluator::push_text_copy(std::string_view s) {
  uint16_t slot;
  char* out;
  if (!push_text(slot, out)) return -1;
  const size_t n = std::min(s.size(), kMaxTextLength);
  std::memcpy(out, s.data(), n);
  out[n] = 0;
  text_length_[slot - 1] = uint16_t(n);
  return 0;
}

int Evaluator::push_text_constant(const uint8_t* payload, uint16_t length) {
  if (length < 1) return malformed();
  uint16_t slot;
  char* out;
  if (!push_text(slot, out)) return -1;
  const uint8_t delimiter = payload[0];
  size_t n = 0;
  size_t i = 1;
  while (i < length) {
    const uint8_t c = payload[i];
    if (c == delimiter || c == 0) break;
    if (is_sjis_lead(c) && i + 1 < length && payload[i + 1] != 0) {
      // A two-byte character is copied whole: its second byte may equal '\\' or the delimiter.
      if (n + 2 > kMaxTextLength) break;
      out[n++] = char(c);
      out[n++] = char(payload[i + 1]);
      i += 2;
      continue;
    }
    if (c == '\\') {
      ++i;
      if (i >= length) break;
      const uint8_t e = payload[i];
      if (e == '\\' || e == 'n' || e == 't') {
        if (n + 1 > kMaxTextLength) break;
        out[n++] = e == 'n' ? '\n' : e == 't' ? '\t' : '\\';
        ++i;
      }
      // Any other escaped character is taken as it is, so \" before the delimiter still ends.
      continue;
    }
    if (n + 1 > kMaxTextLength) break;
    out[n++] = char(c);
    ++i;
  }
  out[n] = 0;
  text_length_[slot - 1] = uint16_t(n);
  return 0;
}

bool Evaluator::variable_exists(int32_t id) {
  if (id >= kFirstScriptId && !variables_.slot(id)) {
    errors_.report_error_at(108010, true);
    return false;
  }
  return true;
}

int Evaluator::push_variable(uint8_t kind, int32_t id) {
  if (declaration_mode_ && nesting_ == 0) {
    reference_ = VariableReference{id, 0, 0, 0, 0, id, 0};
    return 0;
  }
  if (!variable_exists(id)) return -1;
  reference_ = VariableReference{id, 0, 0, kind, 0, id, 0};
  return push_element(id, 0, kind);
}

int Evaluator::open_index(uint8_t kind, int32_t id) {
  if (!(declaration_mode_ && nesting_ == 0) && !variable_exists(id)) return -1;
  if (height_ >= kStackSlots) return malformed();
  // Every open reference owns a stack slot (its placeholder), so nesting_ < kStackSlots here.
  open_[size_t(nesting_)] = OpenReference{height_, id, kind};
  stack_[size_t(height_++)] = Value{0, 0.0, 0};
  ++nesting_;
  return 0;
}

int Evaluator::whole_variable(uint8_t kind, int32_t id) {
  if (!variable_exists(id)) return -1;
  reference_ = VariableReference{id, 0, 1, kind, 0, id, 0};
  return push_int(0) ? 0 : -1;
}

int Evaluator::close_index() {
  if (nesting_ == 0) return malformed();
  const OpenReference open = open_[size_t(nesting_ - 1)];
  const int count = height_ - open.position - 1;
  if (count < 0) return malformed();  // the list consumed its own placeholder
  const bool indirect = is_indirect(open.id) && !(declaration_mode_ && nesting_ == 1);
  if (count > kMaxIndices) {
    errors_.report_error_at(indirect ? 107020 : 107010, true);
    return -1;
  }
  std::array<int64_t, kMaxIndices> index;
  for (int k = 0; k < count; ++k) {
    const Value& v = stack_[size_t(open.position + 1 + k)];
    if (v.text) return mixed();
    index[size_t(k)] = v.i;  // index lists always compute in integer mode
  }
  --nesting_;
  height_ = open.position;

  if (declaration_mode_ && nesting_ == 0) {
    std::copy_n(index.begin(), count, declared_.begin());
    declared_count_ = count;
    reference_ = VariableReference{open.id, 0, 0, 0, 0, open.id, 0};
    return 0;
  }
  if (indirect) return close_indirect(open, index.data(), count);

  int64_t element;
  if (element_of(open.id, index.data(), count, element) != 0) return -1;
  reference_ = VariableReference{open.id, element, 0, open.prefix, 0, open.id, element};
  return push_element(open.id, element, open.prefix);
}

int Evaluator::element_of(int32_t id, const int64_t* index, int count, int64_t& element) {
  const VariableSlot* s = variables_.slot(id);
  const int dimensions = s ? std::min<int>(s->dimension_count, 9) : 0;
  // Row-major: the last index varies fastest. Unsigned arithmetic: a slot whose declaration
  // failed may carry dimensions whose product overflows; the element is bounds-tested on use.
  uint64_t e = 0;
  for (int k = 0; k < count; ++k) {
    const uint32_t u = uint32_t(index[k]);  // a negative index is huge and fails the test
    const int64_t size = k < dimensions ? s->dimensions[size_t(k)] : 0;
    if (int64_t(u) >= size) {
      errors_.report_error_at(107010, true);
      return -1;
    }
    e = e * uint64_t(size) + u;
  }
  // Fewer indices than dimensions address the first element of that row.
  for (int k = count; k < dimensions; ++k) e *= uint64_t(int64_t(s->dimensions[size_t(k)]));
  element = int64_t(e);
  return 0;
}

int Evaluator::close_indirect(const OpenReference& open, const int64_t* index, int count) {
  if (count == 0) {
    errors_.report_error_at(107020, true);
    return -1;
  }
  const uint64_t handle = uint64_t(index[0]);
  const int32_t target = int32_t(uint32_t(handle >> 32));
  int64_t element = int64_t(handle & 0xffffffffu);
  if (count == 2) {
    element = wrap_add(element, index[1]);
  } else if (count > 2) {
    const VariableSlot* t = variables_.slot(target);
    if (!t || count - 1 != t->dimension_count) {
      errors_.report_error_at(107020, true);
      return -1;
    }
    if (element_of(target, index + 1, count - 1, element) != 0) return -1;
  }
  reference_ =
      VariableReference{open.id, make_handle(target, element), 0, open.prefix, 1, target, element};
  if (open.prefix != 0) return push_int(0) ? 0 : -1;  // a handle of a system id is 0
  return push_indirect(open.id, target, element);
}

int Evaluator::push_indirect(int32_t id, int32_t target, int64_t element) {
  const VariableSlot* t = variables_.slot(target);
  if (id == kIndirectType) return push_int(t ? int64_t(t->type) : 0) ? 0 : -1;
  // System variables are not reachable through a handle: they read 0 or the empty text.
  if (target < kFirstScriptId) t = nullptr;
  const bool inside = t && element >= 0 && element < t->element_count;
  if (id == kIndirectText) {
    if (inside && t->type == VariableType::text && size_t(element) < t->texts.size())
      return push_text_copy(std::string_view(t->texts[size_t(element)].data(),
                                             text_length(t->texts[size_t(element)])));
    return push_text_copy({});
  }
  int64_t i = 0;
  double r = 0.0;
  if (inside && t->type == VariableType::integer && size_t(element) < t->integers.size()) {
    i = t->integers[size_t(element)];
    r = double(i);
  } else if (inside && t->type == VariableType::real && size_t(element) < t->reals.size()) {
    r = t->reals[size_t(element)];
    i = truncate_to_int64(r);
  }
  if (id == kIndirectInteger) return push_int(i) ? 0 : -1;
  return push_real(r) ? 0 : -1;
}

int Evaluator::push_element(int32_t id, int64_t element, uint8_t kind) {
  if (kind != 0) return push_int(id < kFirstScriptId ? 0 : make_handle(id, element)) ? 0 : -1;
  return push_value(id, element);
}

int Evaluator::push_value(int32_t id, int64_t element) {
  const VariableSlot* s = variables_.slot(id);
  if (!s) return push_int(0) ? 0 : -1;
  if (id < kFirstScriptId) {
    switch (s->type) {
      case VariableType::integer:
        return push_int(system_ ? system_->system_integer(id, element) : 0) ? 0 : -1;
      case VariableType::real:
        return push_real(system_ ? system_->system_real(id, element) : 0.0) ? 0 : -1;
      case VariableType::text: {
        uint16_t slot;
        char* out;
        if (!push_text(slot, out)) return -1;
        size_t n = system_ ? system_->system_text(id, element, out) : 0;
        n = std::min(n, kMaxTextLength);
        out[n] = 0;
        text_length_[slot - 1] = uint16_t(std::strlen(out));
        return 0;
      }
      default:
        return push_int(0) ? 0 : -1;
    }
  }
  const size_t e = size_t(element);
  switch (s->type) {
    case VariableType::integer:
      return push_int(element >= 0 && e < s->integers.size() ? s->integers[e] : 0) ? 0 : -1;
    case VariableType::real:
      return push_real(element >= 0 && e < s->reals.size() ? s->reals[e] : 0.0) ? 0 : -1;
    case VariableType::text:
      if (element >= 0 && e < s->texts.size())
        return push_text_copy(std::string_view(s->texts[e].data(), text_length(s->texts[e])));
      return push_text_copy({});
    default:
      return push_int(0) ? 0 : -1;
  }
}

int Evaluator::binary(uint8_t opcode) {
  if (height_ < 2) return malformed();
  Value& l = stack_[size_t(height_ - 2)];
  const Value& r = stack_[size_t(height_ - 1)];
  const Opcode op = Opcode(opcode);
  if (l.text || r.text) {
    if (!l.text || !r.text) return mixed();
    const uint16_t ln = text_length_[l.text - 1];
    const uint16_t rn = text_length_[r.text - 1];
    if (op == Opcode::add) {
      // The left text keeps its slot; a result that would not fit leaves it as it was.
      if (size_t(ln) + rn < kTextSize) {
        char* left = text(l.text);
        std::memcpy(left + ln, text(r.text), rn);
        left[ln + rn] = 0;
        text_length_[l.text - 1] = uint16_t(ln + rn);
      }
      --height_;
      return 0;
    }
    if (op != Opcode::equal && op != Opcode::not_equal) return mixed();
    const bool same = ln == rn && std::memcmp(text(l.text), text(r.text), ln) == 0;
    const bool result = op == Opcode::equal ? same : !same;
    --height_;
    l = integer_mode() ? Value{result, 0.0, 0} : Value{0, result ? 1.0 : 0.0, 0};
    return 0;
  }
  --height_;
  if (integer_mode()) {
    const int64_t a = l.i;
    const int64_t b = r.i;
    int64_t v;
    switch (op) {
      case Opcode::add:
        v = wrap_add(a, b);
        break;
      case Opcode::subtract:
        v = wrap_sub(a, b);
        break;
      case Opcode::multiply:
        v = wrap_mul(a, b);
        break;
      case Opcode::divide:
        v = int_divide(a, b);
        break;
      case Opcode::remainder:
        v = int_remainder(a, b);
        break;
      case Opcode::bit_and:
        v = a & b;
        break;
      case Opcode::bit_or:
        v = a | b;
        break;
      case Opcode::bit_xor:
        v = a ^ b;
        break;
      case Opcode::equal:
        v = a == b;
        break;
      case Opcode::not_equal:
        v = a != b;
        break;
      case Opcode::less:
        v = a < b;
        break;
      case Opcode::greater:
        v = a > b;
        break;
      case Opcode::less_equal:
        v = a <= b;
        break;
      case Opcode::greater_equal:
        v = a >= b;
        break;
      case Opcode::logical_and:
        v = a != 0 && b != 0;
        break;
      case Opcode::logical_or:
        v = a != 0 || b != 0;
        break;
      default:
        v = a;
        break;
    }
    l.i = v;
    return 0;
  }
  const double a = l.r;
  const double b = r.r;
  double v;
  switch (op) {
    case Opcode::add:
      v = a + b;
      break;
    case Opcode::subtract:
      v = a - b;
      break;
    case Opcode::multiply:
      v = a * b;
      break;
    case Opcode::divide:
      v = b == 0.0 ? 0.0 : a / b;
      break;
    case Opcode::equal:
      v = a == b;
      break;
    case Opcode::not_equal:
      v = a != b;
      break;
    case Opcode::less:
      v = a < b;
      break;
    case Opcode::greater:
      v = a > b;
      break;
    case Opcode::less_equal:
      v = a <= b;
      break;
    case Opcode::greater_equal:
      v = a >= b;
      break;
    case Opcode::logical_and:
      v = a != 0.0 && b != 0.0;
      break;
    case Opcode::logical_or:
      v = a != 0.0 || b != 0.0;
      break;
    default:
      v = a;
      break;  // remainder and the bitwise operators are integer-only
  }
  l.r = v;
  return 0;
}

int Evaluator::to_number() {
  if (height_ < 1) return malformed();
  Value& top = stack_[size_t(height_ - 1)];
  if (!top.text) return mixed();
  int64_t i;
  double r;
  const auto result =
      parse_number_text(std::string_view(text(top.text), text_length_[top.text - 1]), i, r);
  if (result == NumberTextResult::bad_hex) return -1;
  if (result == NumberTextResult::not_number) {
    errors_.report_error_at(108210, true);
    return -1;
  }
  top = integer_mode() ? Value{i, 0.0, 0} : Value{0, r, 0};
  return 0;
}

int Evaluator::to_text() {
  if (height_ < 1) return malformed();
  Value& top = stack_[size_t(height_ - 1)];
  if (top.text) return mixed();
  uint16_t slot;
  char* out = new_text(slot);
  if (!out) return -1;
  const size_t n = integer_mode() ? format_integer(top.i, out) : format_real(top.r, out);
  out[n] = 0;
  text_length_[slot - 1] = uint16_t(n);
  top = Value{0, 0.0, slot};
  return 0;
}

}  // namespace kestro
