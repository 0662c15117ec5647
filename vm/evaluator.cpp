#include "vm/evaluator.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "base/errors.h"
#include "base/sjis.h"
#include "vm/number_text.h"
#include "vm/system_value_source.h"
#include "vm/variable_store.h"

namespace kestro {

namespace {

template <typename T>
T read_le(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    T r = 0;
    for (size_t k = 0; k < sizeof v; ++k) r = T((r << 8) | p[sizeof v - 1 - k]);
    v = r;
  }
  return v;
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

// Copies a stored text as the engine sees it: up to its first NUL, at most 4095 bytes; writes the
// NUL and returns the length. Short texts are copied by a plain loop: for them a library call
// or a string instruction costs more than the copy.
size_t copy_text(char* out, const char* src, size_t n) {
  n = std::min(n, kMaxTextLength);
  if (n <= 32) {
    size_t k = 0;
    for (; k < n && src[k] != 0; ++k) out[k] = src[k];
    out[k] = 0;
    return k;
  }
  if (const void* nul = std::memchr(src, 0, n)) n = size_t(static_cast<const char*>(nul) - src);
  std::memcpy(out, src, n);
  out[n] = 0;
  return n;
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
  *record_ = VariableReference{};
  stack_[0] = Value{0, 0.0, 0};  // an empty expression gives 0 (or no text)
  // Integer expressions never leave integer mode: their loop has no mode tests at all.
  failed_ = (base_integer_ ? run<true>(code) : run<false>(code)) != 0;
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

int Evaluator::evaluate_reference(std::span<const uint8_t> code, int type) {
  // Most targets are one script variable by value (one "H" token). Its reference is all the
  // caller needs, and its only possible error is a missing slot, left to the full evaluation.
  if (code.size() == 6 && code[0] == uint8_t(Opcode::push_variable) && code[1] == 3 &&
      code[2] == 0 && prefix_kind(code[3]) == 0 && !declaration_mode_ && !load_time_mode_) {
    const int32_t id = int32_t(code[4] | (code[5] << 8));
    if (id >= kFirstScriptVariableId && variables_.slot(id)) {
      height_ = 0;
      nesting_ = 0;
      declared_count_ = 0;
      stack_[0] = Value{0, 0.0, 0};
      *record_ = VariableReference{id, 0, 0, 0, 0, id, 0};
      failed_ = false;
      return 0;
    }
  }
  reference_only_ = true;
  evaluate_integer(code, type);
  reference_only_ = false;
  return failed_ ? -1 : 0;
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

// Two texts: "+" appends, "=" and "!" compare; anything else mixes kinds.
int Evaluator::text_binary(Opcode op) {
  Value& l = stack_[size_t(height_ - 2)];
  const Value& r = stack_[size_t(height_ - 1)];
  if (!l.text || !r.text) return mixed();
  const uint16_t ln = text_length_[l.text - 1];
  const uint16_t rn = text_length_[r.text - 1];
  if (op == Opcode::add) {
    // The left text keeps its slot; a result that would not fit leaves it as it was.
    if (size_t(ln) + rn < kTextSize) {
      copy_text(text(l.text) + ln, text(r.text), rn);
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

// `h` is the token loop's copy of the stack height (see run).
template <Opcode Op, bool IntegerBase>
[[gnu::always_inline]] inline int Evaluator::binary(int& h) {
  if (h < 2) [[unlikely]]
    return malformed();
  Value& l = stack_[size_t(h - 2)];
  const Value& r = stack_[size_t(h - 1)];
  if ((l.text | r.text) != 0) [[unlikely]] {
    height_ = h;
    const int result = text_binary(Op);
    h = height_;
    return result;
  }
  --h;
  if (integer_mode<IntegerBase>()) {
    const int64_t a = l.i;
    const int64_t b = r.i;
    if constexpr (Op == Opcode::add) l.i = wrap_add(a, b);
    if constexpr (Op == Opcode::subtract) l.i = wrap_sub(a, b);
    if constexpr (Op == Opcode::multiply) l.i = wrap_mul(a, b);
    if constexpr (Op == Opcode::divide || Op == Opcode::remainder)
      if (b == 0 && division_by_zero) division_by_zero();
    if constexpr (Op == Opcode::divide) l.i = int_divide(a, b);
    if constexpr (Op == Opcode::remainder) l.i = int_remainder(a, b);
    if constexpr (Op == Opcode::bit_and) l.i = a & b;
    if constexpr (Op == Opcode::bit_or) l.i = a | b;
    if constexpr (Op == Opcode::bit_xor) l.i = a ^ b;
    if constexpr (Op == Opcode::equal) l.i = a == b;
    if constexpr (Op == Opcode::not_equal) l.i = a != b;
    if constexpr (Op == Opcode::less) l.i = a < b;
    if constexpr (Op == Opcode::greater) l.i = a > b;
    if constexpr (Op == Opcode::less_equal) l.i = a <= b;
    if constexpr (Op == Opcode::greater_equal) l.i = a >= b;
    if constexpr (Op == Opcode::logical_and) l.i = a != 0 && b != 0;
    if constexpr (Op == Opcode::logical_or) l.i = a != 0 || b != 0;
    return 0;
  }
  const double a = l.r;
  const double b = r.r;
  // The remainder and the bitwise operators are integer-only: in real mode the left value stays.
  if constexpr (Op == Opcode::add) l.r = a + b;
  if constexpr (Op == Opcode::subtract) l.r = a - b;
  if constexpr (Op == Opcode::multiply) l.r = a * b;
  if constexpr (Op == Opcode::divide)
    if (b == 0.0 && division_by_zero) division_by_zero();
  if constexpr (Op == Opcode::divide) l.r = b == 0.0 ? 0.0 : a / b;
  if constexpr (Op == Opcode::equal) l.r = a == b;
  if constexpr (Op == Opcode::not_equal) l.r = a != b;
  if constexpr (Op == Opcode::less) l.r = a < b;
  if constexpr (Op == Opcode::greater) l.r = a > b;
  if constexpr (Op == Opcode::less_equal) l.r = a <= b;
  if constexpr (Op == Opcode::greater_equal) l.r = a >= b;
  if constexpr (Op == Opcode::logical_and) l.r = a != 0.0 && b != 0.0;
  if constexpr (Op == Opcode::logical_or) l.r = a != 0.0 || b != 0.0;
  return 0;
}

template <bool IntegerBase>
[[gnu::always_inline]] inline int Evaluator::push_number(int& h, int64_t v) {
  if (h >= kStackSlots) [[unlikely]]
    return malformed();
  stack_[size_t(h++)] = integer_mode<IntegerBase>() ? Value{v, 0.0, 0} : Value{0, double(v), 0};
  return 0;
}

template <bool IntegerBase>
[[gnu::always_inline]] inline int Evaluator::push_number(int& h, double v) {
  if (h >= kStackSlots) [[unlikely]]
    return malformed();
  stack_[size_t(h++)] =
      integer_mode<IntegerBase>() ? Value{truncate_to_int64(v), 0.0, 0} : Value{0, v, 0};
  return 0;
}

// The tokens that the loop does not handle itself: texts, variables other than a numeric script
// scalar, index lists, conversions and unknown opcodes. They work on height_.
int Evaluator::other_token(uint8_t opcode, const uint8_t* payload, uint16_t length) {
  switch (Opcode(opcode)) {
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
    case Opcode::to_number:
      return to_number();
    case Opcode::to_text:
      return to_text();
    default:
      break;
  }
  errors_.report_error_at(900030, true);
  return -1;
}

// The token loop: the hot path of every script instruction. The stack height is kept in a local
// so that it stays in a register: through height_ every token would wait for the previous one's
// store of it. Tokens handled out of line get it back in height_ and hand it back the same way.
template <bool IntegerBase>
int Evaluator::run(std::span<const uint8_t> code) {
  const uint8_t* p = code.data();
  const uint8_t* const end = p + code.size();
  int h = height_;
  int result = 0;
  while (p != end) {
    if (end - p < 3) [[unlikely]] {
      result = malformed();
      break;
    }
    const uint8_t opcode = p[0];
    const uint16_t length = uint16_t(p[1] | (p[2] << 8));
    const uint8_t* payload = p + 3;
    if (size_t(end - payload) < length) [[unlikely]] {
      result = malformed();
      break;
    }
    p = payload + length;
    switch (Opcode(opcode)) {
      case Opcode::separator:
        continue;
      case Opcode::push_int8:
        result =
            length < 1 ? malformed() : push_number<IntegerBase>(h, int64_t(int8_t(payload[0])));
        break;
      case Opcode::push_int16:
        result = length < 2
                     ? malformed()
                     : push_number<IntegerBase>(h, int64_t(int16_t(read_le<uint16_t>(payload))));
        break;
      case Opcode::push_int32:
        result = length < 4
                     ? malformed()
                     : push_number<IntegerBase>(h, int64_t(int32_t(read_le<uint32_t>(payload))));
        break;
      case Opcode::push_int64:
        result = length < 8 ? malformed()
                            : push_number<IntegerBase>(h, int64_t(read_le<uint64_t>(payload)));
        break;
      case Opcode::push_double: {
        if (length < 8) {
          result = malformed();
          break;
        }
        const uint64_t bits = read_le<uint64_t>(payload);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        result = push_number<IntegerBase>(h, v);
        break;
      }
      case Opcode::push_variable: {
        // The common case inline: the value of a numeric script scalar.
        if (length >= 3 && !load_time_mode_ && !declaration_mode_ && prefix_kind(payload[0]) == 0) {
          const int32_t id = int32_t(payload[1] | (payload[2] << 8));
          const VariableSlot* v = id >= kFirstScriptVariableId ? variables_.slot(id) : nullptr;
          if (v && v->type == VariableType::integer && !v->integers.empty()) {
            *record_ = VariableReference{id, 0, 0, 0, 0, id, 0};
            result = push_number<IntegerBase>(h, v->integers[0]);
            break;
          }
          if (v && v->type == VariableType::real && !v->reals.empty()) {
            *record_ = VariableReference{id, 0, 0, 0, 0, id, 0};
            result = push_number<IntegerBase>(h, v->reals[0]);
            break;
          }
        }
        height_ = h;
        result = other_token(opcode, payload, length);
        h = height_;
        break;
      }
      case Opcode::negate: {
        if (h < 1) {
          result = malformed();
          break;
        }
        Value& top = stack_[size_t(h - 1)];
        if (top.text) {
          result = mixed();
          break;
        }
        if (integer_mode<IntegerBase>())
          top.i = wrap_sub(0, top.i);
        else
          top.r = -top.r;
        break;
      }
      case Opcode::not_equal:
        result = binary<Opcode::not_equal, IntegerBase>(h);
        break;
      case Opcode::remainder:
        result = binary<Opcode::remainder, IntegerBase>(h);
        break;
      case Opcode::logical_and:
        result = binary<Opcode::logical_and, IntegerBase>(h);
        break;
      case Opcode::multiply:
        result = binary<Opcode::multiply, IntegerBase>(h);
        break;
      case Opcode::add:
        result = binary<Opcode::add, IntegerBase>(h);
        break;
      case Opcode::subtract:
        result = binary<Opcode::subtract, IntegerBase>(h);
        break;
      case Opcode::divide:
        result = binary<Opcode::divide, IntegerBase>(h);
        break;
      case Opcode::less:
        result = binary<Opcode::less, IntegerBase>(h);
        break;
      case Opcode::equal:
        result = binary<Opcode::equal, IntegerBase>(h);
        break;
      case Opcode::greater:
        result = binary<Opcode::greater, IntegerBase>(h);
        break;
      case Opcode::bit_and:
        result = binary<Opcode::bit_and, IntegerBase>(h);
        break;
      case Opcode::bit_or:
        result = binary<Opcode::bit_or, IntegerBase>(h);
        break;
      case Opcode::less_equal:
        result = binary<Opcode::less_equal, IntegerBase>(h);
        break;
      case Opcode::greater_equal:
        result = binary<Opcode::greater_equal, IntegerBase>(h);
        break;
      case Opcode::bit_xor:
        result = binary<Opcode::bit_xor, IntegerBase>(h);
        break;
      case Opcode::logical_or:
        result = binary<Opcode::logical_or, IntegerBase>(h);
        break;
      default:
        height_ = h;
        result = other_token(opcode, payload, length);
        h = height_;
        break;
    }
    if (result != 0) [[unlikely]]
      break;
  }
  height_ = h;
  return result != 0 ? -1 : 0;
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

inline bool Evaluator::push(Value v) {
  if (height_ >= kStackSlots) {
    malformed();
    return false;
  }
  stack_[size_t(height_++)] = v;
  return true;
}

inline bool Evaluator::push_int(int64_t v) {
  return integer_mode() ? push(Value{v, 0.0, 0}) : push(Value{0, double(v), 0});
}

inline bool Evaluator::push_real(double v) {
  return integer_mode() ? push(Value{truncate_to_int64(v), 0.0, 0}) : push(Value{0, v, 0});
}

inline char* Evaluator::new_text(uint16_t& slot) {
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

inline bool Evaluator::push_text(uint16_t& slot, char*& out) {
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
  text_length_[slot - 1] = uint16_t(copy_text(out, s.data(), s.size()));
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
  if (id >= kFirstScriptVariableId && !variables_.slot(id)) {
    errors_.report_error_at(108010, true);
    return false;
  }
  return true;
}

int Evaluator::push_variable(uint8_t kind, int32_t id) {
  if (declaration_mode_ && nesting_ == 0) {
    *record_ = VariableReference{id, 0, 0, 0, 0, id, 0};
    return 0;
  }
  const VariableSlot* s = variables_.slot(id);
  if (!s && id >= kFirstScriptVariableId) {
    errors_.report_error_at(108010, true);
    return -1;
  }
  *record_ = VariableReference{id, 0, 0, kind, 0, id, 0};
  if (kind != 0) return push_int(id < kFirstScriptVariableId ? 0 : make_handle(id, 0)) ? 0 : -1;
  return push_value(s, id, 0);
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
  *record_ = VariableReference{id, 0, 1, kind, 0, id, 0};
  return push_int(0) ? 0 : -1;
}

int Evaluator::close_index() {
  if (nesting_ == 0) return malformed();
  const OpenReference open = open_[size_t(nesting_ - 1)];
  const int count = height_ - open.position - 1;
  if (count < 0) return malformed();  // the list consumed its own placeholder
  const bool collect = declaration_mode_ && nesting_ == 1;
  const bool indirect = is_indirect(open.id) && !collect;
  if (count > kMaxIndices) {
    errors_.report_error_at(indirect ? 107020 : 107010, true);
    return -1;
  }
  // The indices stay readable above the new height until the element is pushed.
  const Value* index = &stack_[size_t(open.position + 1)];
  for (int k = 0; k < count; ++k)
    if (index[k].text) return mixed();
  --nesting_;
  height_ = open.position;

  if (collect) {
    for (int k = 0; k < count; ++k) declared_[size_t(k)] = index[k].i;
    declared_count_ = count;
    *record_ = VariableReference{open.id, 0, 0, 0, 0, open.id, 0};
    return 0;
  }
  if (indirect) return close_indirect(open, index, count);

  const VariableSlot* s = variables_.slot(open.id);
  int64_t element;
  if (element_of(s, index, count, element) != 0) return -1;
  *record_ = VariableReference{open.id, element, 0, open.prefix, 0, open.id, element};
  if (open.prefix != 0)
    return push_int(open.id < kFirstScriptVariableId ? 0 : make_handle(open.id, element)) ? 0 : -1;
  return push_value(s, open.id, element);
}

// Index lists always compute in integer mode, so the indices are the int64 of their slots.
int Evaluator::element_of(const VariableSlot* s, const Value* index, int count, int64_t& element) {
  const int dimensions = s ? std::min<int>(s->dimension_count, 9) : 0;
  // Row-major: the last index varies fastest. Unsigned arithmetic: a slot whose declaration
  // failed may carry dimensions whose product overflows; the element is bounds-tested on use.
  uint64_t e = 0;
  for (int k = 0; k < count; ++k) {
    const uint32_t u = uint32_t(index[k].i);  // a negative index is huge and fails the test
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

int Evaluator::close_indirect(const OpenReference& open, const Value* index, int count) {
  if (count == 0) {
    errors_.report_error_at(107020, true);
    return -1;
  }
  const uint64_t handle = uint64_t(index[0].i);
  const int32_t target = int32_t(uint32_t(handle >> 32));
  int64_t element = int64_t(handle & 0xffffffffu);
  if (count == 2) {
    element = wrap_add(element, index[1].i);
  } else if (count > 2) {
    const VariableSlot* t = variables_.slot(target);
    if (!t || count - 1 != t->dimension_count) {
      errors_.report_error_at(107020, true);
      return -1;
    }
    if (element_of(t, index + 1, count - 1, element) != 0) return -1;
  }
  *record_ =
      VariableReference{open.id, make_handle(target, element), 0, open.prefix, 1, target, element};
  if (open.prefix != 0) return push_int(0) ? 0 : -1;  // a handle of a system id is 0
  return push_indirect(open.id, target, element);
}

int Evaluator::push_indirect(int32_t id, int32_t target, int64_t element) {
  const VariableSlot* t = variables_.slot(target);
  if (id == kIndirectType) return push_int(t ? int64_t(t->type) : 0) ? 0 : -1;
  // System variables are not reachable through a handle: they read 0 or the empty text.
  if (target < kFirstScriptVariableId) t = nullptr;
  const bool inside = t && element >= 0 && element < t->element_count;
  if (id == kIndirectText) {
    if (inside && t->type == VariableType::text && size_t(element) < t->texts.size())
      return push_text_copy(t->texts[size_t(element)]);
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

int Evaluator::push_value(const VariableSlot* s, int32_t id, int64_t element) {
  if (!s) return push_int(0) ? 0 : -1;
  if (id < kFirstScriptVariableId) {
    switch (s->type) {
      case VariableType::integer:
        return push_int(system_ ? system_->system_integer(id, element) : 0) ? 0 : -1;
      case VariableType::real:
        return push_real(system_ ? system_->system_real(id, element) : 0.0) ? 0 : -1;
      case VariableType::text: {
        if (reference_only_) return push_text_copy({});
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
      if (element >= 0 && e < s->texts.size() && !reference_only_)
        return push_text_copy(s->texts[e]);
      return push_text_copy({});
    default:
      return push_int(0) ? 0 : -1;
  }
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
