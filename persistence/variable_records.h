#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vm/variable_store.h"

namespace kestro {

inline constexpr int kErrorSavedTypeMismatch = 102120;  // command name, type name
inline constexpr int kErrorSavedRecordTooLarge = 108070;
inline constexpr int kErrorSavedDimensionCount = 108080;
inline constexpr int kErrorSavedDimensionSizes = 108090;
inline constexpr int kErrorMalformedRecord = 900000;
// Not a numbered error: a text element too long for a text buffer, which the load command
// answers with the warning box about a possibly forged save file.
inline constexpr int kSavedTextTooLong = -2;

inline constexpr int32_t kMaxSavedDataSize = 40000000;
inline constexpr int kMaxSavedDimensions = 8;

// The variable record before compression. A whole variable: value type, dimension count n, n
// sizes, data size, data; one element (and a scalar): value type, 0, data size, the value.
// Numbers are 8 bytes each, texts a 4-byte length and the bytes.
std::vector<uint8_t> encode_whole_variable(const VariableSlot& slot);
std::vector<uint8_t> encode_variable_element(const VariableSlot& slot, int64_t element);

// A record read back and checked against itself and its target, ready to apply.
struct VariableRecord {
  VariableType type = VariableType::none;
  int32_t dimension_count = 0;
  std::array<int32_t, kMaxSavedDimensions> dimensions{};
  std::vector<int64_t> integers;
  std::vector<double> reals;
  std::vector<std::string> texts;
};

// Reads `raw` for `target` (a whole variable, or one element when `whole` is false). Checks in
// this order: the value type (outside 1..3: 900000; not the target's: 102120), the dimension
// count (outside 0..8: 900000), the data size (above 40,000,000: 108070), the target's shape
// (108080, 108090; an element target takes only a record without dimensions), then the data
// itself: its size must be what the dimensions and the texts' lengths make and fill the record
// exactly (else 900000), and no text may exceed 4095 bytes (kSavedTextTooLong). Returns 0 or
// the error; `out` is complete only on 0, so nothing is applied from a damaged record.
int read_variable_record(std::span<const uint8_t> raw, const VariableSlot& target, bool whole,
                         VariableRecord& out);

// Applies a record that read_variable_record accepted for the same target. An element outside
// the variable changes nothing, as a store there does.
void apply_variable_record(VariableRecord&& record, VariableSlot& target, bool whole,
                           int64_t element);

// The name of a value type in error 102120.
const char* value_type_name(VariableType type);

}  // namespace kestro
