#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestro {

// Where the values of system variables (ids 0..999) come from: the clock, counters, call frames,
// input and window state. The evaluator asks it by the declared type of the system slot; the
// assignment command hands it writes. Without a source, system variables read 0 or the empty
// text and refuse writes with error 101150. The indirect ids 50, 51, 52 and 70 never reach the
// source: the evaluator and the assignment command resolve their handles themselves.
class SystemValueSource {
 public:
  virtual ~SystemValueSource() = default;
  virtual int64_t system_integer(int32_t id, int64_t element) = 0;
  virtual double system_real(int32_t id, int64_t element) = 0;
  // Writes at most 4095 bytes into `buffer` (4096 bytes) and returns the length.
  virtual size_t system_text(int32_t id, int64_t element, char* buffer) = 0;

  // The assignment command on a system variable, with its operator byte (0..8). Returns 0, or -1
  // after a report (101150 for a read-only id).
  virtual int assign_integer(int32_t id, int64_t element, uint8_t op, int64_t value) = 0;
  virtual int assign_real(int32_t id, int64_t element, uint8_t op, double value) = 0;
  virtual int assign_text(int32_t id, int64_t element, uint8_t op, std::string_view value) = 0;
};

}  // namespace kestro
