#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vm/expression_opcodes.h"
#include "vm/expression_services.h"

namespace kestro {

class ErrorReporter;
class SystemValueSource;
class VariableStore;
struct VariableSlot;

// The last variable an evaluation referenced, for commands that write results back into a
// variable given as an argument. `id` is -1 when the expression named no variable.
struct VariableReference {
  int32_t id = -1;
  int64_t element = 0;
  uint8_t whole = 0;     // the "v" form: the whole variable, not one element
  uint8_t prefix = 0;    // 0 value, 1 handle "`", 2 handle "#"
  uint8_t indirect = 0;  // an indexed reference of id 50, 51, 52 or 70 through a handle
  // For an indirect reference `element` holds the handle of the addressed element and these
  // name it directly; otherwise they equal id and element.
  int32_t target_id = -1;
  int64_t target_element = 0;
};

// The system ids whose first index is a handle naming another variable's element.
inline constexpr int32_t kIndirectInteger = 50;
inline constexpr int32_t kIndirectReal = 51;
inline constexpr int32_t kIndirectText = 52;
inline constexpr int32_t kIndirectType = 70;

// A handle names one element of a variable: ((id + high half of element) << 32) | low half.
inline int64_t make_handle(int32_t id, int64_t element) {
  return int64_t((uint64_t(uint32_t(id) + uint32_t(uint64_t(element) >> 32)) << 32) |
                 (uint64_t(element) & 0xffffffffu));
}

// The expression evaluator: interprets compiled postfix expressions on a value stack. One per
// engine; its entry points share the stack, the text slots and the recorded reference, so they
// are not re-entrant. After the first uses of its text slots it allocates nothing.
class Evaluator final : public ExpressionServices {
 public:
  static constexpr int kStackSlots = 1024;
  static constexpr int kTextSlots = 1024;
  static constexpr size_t kTextSize = 4096;  // texts are at most 4095 bytes plus the NUL
  static constexpr int kMaxIndices = 8;

  Evaluator(ErrorReporter& errors, VariableStore& variables, std::atomic<uint8_t>& stop_flag);
  ~Evaluator() override;
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  // The common routine: 0, or -1 once an operator failed (the rest is not evaluated).
  int evaluate(std::span<const uint8_t> code, ResultKind kind);

  // The entries by expression type (1..4). Types 2 and 4 compute in real mode, 1 and 3 in
  // integer mode; the numeric entries convert the bottom slot to what they return.
  int64_t evaluate_integer(std::span<const uint8_t> code, int type);
  double evaluate_real(std::span<const uint8_t> code, int type);
  // The entry for an argument that names a variable to write (the assignment target): only the
  // recorded reference is made, so a text variable's value is not copied and a lone script
  // variable is not read at all. Errors are those of the integer entry; returns 0 or -1.
  int evaluate_reference(std::span<const uint8_t> code, int type);
  // Copies the bottom slot's text with a NUL into `out` (kTextSize bytes) and returns its length;
  // writes nothing and returns 0 when the bottom slot holds no text.
  size_t evaluate_text(std::span<const uint8_t> code, int type, char* out);
  // The same without the copy: the view stays valid until the next evaluation.
  std::string_view evaluate_text_view(std::span<const uint8_t> code, int type);

  // ExpressionServices (the compiled-data loaders).
  int evaluate_text(std::span<const uint8_t> code, int type, std::string& out) override;
  void set_load_time_mode(bool on) override {
    load_time_mode_ = on;
    if (on) load_time_error_ = false;
  }
  bool load_time_mode() const { return load_time_mode_; }
  // Set when a variable opcode failed in load-time mode; cleared when the mode is switched on.
  bool load_time_error() const { return load_time_error_; }

  // Declaration mode (the declaration commands): a variable outside an index list is only
  // recorded, and the indices of the outermost list are collected as dimension sizes.
  void set_declaration_mode(bool on) { declaration_mode_ = on; }
  std::span<const int64_t> declared_dimensions() const {
    return {declared_.data(), size_t(declared_count_)};
  }

  const VariableReference& reference() const { return reference_; }
  // Until called again with null, evaluations record their reference into `*into` instead (and
  // reference() keeps the last one recorded before). The argument reader uses it to put each
  // reference straight into its slot: copying the reference just after the evaluator wrote it
  // would load it wider than it was stored and stall the processor.
  void record_references_into(VariableReference* into) { record_ = into ? into : &reference_; }
  bool failed() const { return failed_; }

  void set_system_values(SystemValueSource* source) { system_ = source; }
  // Called when an expression divides by zero (the result is 0, as it has always been); the
  // engine warns the author in debug mode.
  std::function<void()> division_by_zero;
  SystemValueSource* system_values() const { return system_; }
  ErrorReporter& errors() { return errors_; }
  VariableStore& variables() { return variables_; }

 private:
  struct Value {
    int64_t i;
    double r;
    uint16_t text;  // text slot number, 0 = a number
  };
  struct OpenReference {
    int32_t position;
    int32_t id;
    uint8_t prefix;
  };

  // The token loop and its parts are compiled once per base mode: an integer expression
  // computes in integer mode throughout, a real one only inside index lists.
  template <bool IntegerBase>
  int run(std::span<const uint8_t> code);
  int other_token(uint8_t opcode, const uint8_t* payload, uint16_t length);
  bool integer_mode() const { return base_integer_ || nesting_ > 0; }
  template <bool IntegerBase>
  bool integer_mode() const {
    if constexpr (IntegerBase) return true;
    return nesting_ > 0;
  }

  int malformed();
  int mixed();
  bool push(Value v);
  bool push_int(int64_t v);  // converted to double in real mode
  bool push_real(double v);  // truncated toward zero in integer mode
  // The token loop's pushes, on its copy `h` of the stack height: 0 or -1.
  template <bool IntegerBase>
  int push_number(int& h, int64_t v);
  template <bool IntegerBase>
  int push_number(int& h, double v);
  char* new_text(uint16_t& slot);
  bool push_text(uint16_t& slot, char*& out);
  int push_text_copy(std::string_view s);
  char* text(uint16_t slot) { return texts_[size_t(slot - 1)].get(); }

  int push_text_constant(const uint8_t* payload, uint16_t length);
  int push_variable(uint8_t kind, int32_t id);
  int open_index(uint8_t kind, int32_t id);
  int close_index();
  int close_indirect(const OpenReference& open, const Value* index, int count);
  int element_of(const VariableSlot* slot, const Value* index, int count, int64_t& element);
  int whole_variable(uint8_t kind, int32_t id);
  template <Opcode Op, bool IntegerBase>
  int binary(int& h);
  int text_binary(Opcode op);
  int to_number();
  int to_text();
  bool variable_exists(int32_t id);
  int push_value(const VariableSlot* slot, int32_t id, int64_t element);
  int push_indirect(int32_t id, int32_t target, int64_t element);

  ErrorReporter& errors_;
  VariableStore& variables_;
  std::atomic<uint8_t>& stop_;
  SystemValueSource* system_ = nullptr;

  std::array<Value, kStackSlots> stack_{};
  int height_ = 0;
  std::array<std::unique_ptr<char[]>, kTextSlots> texts_;
  std::array<uint16_t, kTextSlots> text_length_{};
  int next_text_ = 1;
  ResultKind kind_ = ResultKind::integer;
  bool base_integer_ = true;
  int nesting_ = 0;
  std::array<OpenReference, kStackSlots> open_{};
  std::array<int64_t, kMaxIndices> declared_{};
  int declared_count_ = 0;
  VariableReference reference_;
  VariableReference* record_ = &reference_;
  bool declaration_mode_ = false;
  bool load_time_mode_ = false;
  bool load_time_error_ = false;
  bool failed_ = false;
  bool reference_only_ = false;
};

}  // namespace kestro
