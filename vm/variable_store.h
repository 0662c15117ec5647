#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class ErrorReporter;

enum class VariableType : uint8_t { none = 0, integer = 1, real = 2, text = 3 };

inline constexpr int64_t kMaxElements = 4000000;
inline constexpr size_t kMaxTextLength = 4095;  // texts are at most 4095 bytes plus the NUL

// One variable: scalar or array (row-major, up to eight dimensions at run time). Only the element
// array of the variable's type is in use. A text element keeps its buffer and only grows it.
struct VariableSlot {
  uint8_t attribute = 0;
  VariableType type = VariableType::none;
  uint8_t dimension_count = 0;
  std::array<int32_t, 9> dimensions{};
  int64_t element_count = 0;
  std::vector<int64_t> integers;
  std::vector<double> reals;
  std::vector<std::string> texts;
};

// Ids below this are system variables; the script's own start here.
inline constexpr int32_t kFirstScriptVariableId = 1000;

// The slot table: ids 0..999 are system variables (their values come from the system values;
// until those exist they read 0 or the empty text and refuse writes), ids from 1000 up belong to
// the script. Errors are reported with the script location and stop the run.
class VariableStore {
 public:
  explicit VariableStore(ErrorReporter& errors) : errors_(errors) {}

  // Creates `count` empty slots (V + 1 from ktt.kbn), dropping any earlier ones.
  void create_slots(int32_t count);
  int32_t slot_count() const { return slot_count_; }
  // Every variable access goes through here: the count is kept so that the test needs no
  // division by the slot size.
  VariableSlot* slot(int32_t id) {
    return uint32_t(id) < uint32_t(slot_count_) ? &slots_[size_t(id)] : nullptr;
  }
  const VariableSlot* slot(int32_t id) const {
    return uint32_t(id) < uint32_t(slot_count_) ? &slots_[size_t(id)] : nullptr;
  }

  // Recomputes the element count from the dimensions: 101100 above 4,000,000, 101110 at 0 or
  // below (both -1).
  int count_elements(int32_t id);

  // Make the slot a variable of that type with its current dimensions; every element := value.
  int set_integer_variable(int32_t id, int64_t value);
  int set_real_variable(int32_t id, double value);
  int set_text_variable(int32_t id, std::string_view text);

  // Stores into one element. A mismatched type is 101140; an element outside the variable
  // changes nothing. All return 0 or -1.
  int store_number(int32_t id, int64_t element, int64_t value);
  int store_real(int32_t id, int64_t element, double value);
  int store_text(int32_t id, int64_t element, std::string_view text);

  // The element's text, or null when outside or not a text variable.
  const std::string* text_element(int32_t id, int64_t element) const;

  // One-dimension resize keeping the leading elements (new elements are 0, 0.0 or empty).
  int resize_variable(int32_t id, int64_t new_count);

 private:
  // Makes the slot a variable of `type` with its current dimensions and lets `fill` set every
  // element; on any failure the variable is left without elements.
  int set_whole(int32_t id, VariableType type, const std::function<void(VariableSlot&)>& fill);
  ErrorReporter& errors_;
  std::vector<VariableSlot> slots_;
  int32_t slot_count_ = 0;
};

}  // namespace kestro
