#pragma once
// A write-fault hook for tests: the step numbered `fail_at` (counting from 0 over every step of
// every write) fails, as a crash or a full disk would stop it there. A failing write first lets
// half of its bytes through, as a disk that fills up in the middle of it does.
#include <cerrno>
#include <cstddef>

#include "platform/output_files.h"

namespace kestro::test {

class StepFault final : public platform::WriteFaults {
 public:
  explicit StepFault(int fail_at) : fail_at_(fail_at) {}
  int before(platform::WriteStep step, size_t length, size_t* allowed) override {
    if (steps_++ != fail_at_) return 0;
    last_ = step;
    if (allowed) *allowed = length / 2;
    return ENOSPC;
  }
  int steps() const { return steps_; }
  bool fired() const { return steps_ > fail_at_; }
  platform::WriteStep failed_step() const { return last_; }

 private:
  int fail_at_;
  int steps_ = 0;
  platform::WriteStep last_ = platform::WriteStep::create;
};

}  // namespace kestro::test
