#pragma once
// The compiler's side of the compiler link: the blocks are the runtime's; the compiler only
// opens them (never creates them) and only when they belong to its own user.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/shared_memory.h"

namespace kestro::host {

class CompilerEnd {
 public:
  // Opens the runtime's control block. Null with `error` set when there is none of ours.
  static std::unique_ptr<CompilerEnd> open(std::string* error);

  int32_t engine_version() const;
  // The game folder that the runtime wrote (empty when none), and the one the compiler hands
  // back in its place (false when it does not fit).
  std::string folder() const;
  bool set_folder(std::string_view folder);

  // Writes result, file count and data size, then sets done.
  void announce(int32_t result, int32_t count, int32_t size);
  // Waits (polling every 10 ms) until the runtime has made the data block; false after the
  // time limit.
  bool wait_ready(int64_t time_limit_ms);
  // Copies `bytes` to the start of the runtime's data block, which must hold them.
  bool write_data(std::span<const uint8_t> bytes, std::string* error);

 private:
  explicit CompilerEnd(std::unique_ptr<platform::SharedMemory> control)
      : control_(std::move(control)) {}
  std::unique_ptr<platform::SharedMemory> control_;
};

}  // namespace kestro::host
