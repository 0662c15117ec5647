/*
 * Attaches to the control block that run_compiler creates and exchanges a version, a folder and
 * status words with it. The expected order is open, announce, wait_ready, then write_data:
 * run_compiler makes the data block only after it has seen the announcement, with the size given
 * there.
 */
#include "host/compiler_end.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "host/compiler_link_protocol.h"

namespace kestro::host {

std::unique_ptr<CompilerEnd> CompilerEnd::open(std::string* error) {
  auto control = platform::SharedMemory::open(kControlBlockName, kControlBlockSize, error);
  if (!control) return nullptr;
  return std::unique_ptr<CompilerEnd>(new CompilerEnd(std::move(control)));
}

int32_t CompilerEnd::engine_version() const {
  return control_->load_word(control::version);
}

std::string CompilerEnd::folder() const {
  return read_folder_field({control_->data(), control_->size()});
}

bool CompilerEnd::set_folder(std::string_view folder) {
  return write_folder_field({control_->data(), control_->size()}, folder);
}

// Stores done last because run_compiler reads the other three words as soon as it sees done at 1.
void CompilerEnd::announce(int32_t result, int32_t count, int32_t size) {
  control_->store_word(control::result, result);
  control_->store_word(control::count, count);
  control_->store_word(control::size, size);
  control_->store_word(control::done, 1);
}

// Looks at the word before the clock, so a time limit of 0 still checks once.
bool CompilerEnd::wait_ready(int64_t time_limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(time_limit_ms);
  while (control_->load_word(control::ready) != 1) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Call after wait_ready returns true, since the block is opened by name and must exist by then.
bool CompilerEnd::write_data(std::span<const uint8_t> bytes, std::string* error) {
  auto data = platform::SharedMemory::open(kDataBlockName, bytes.size(), error);
  if (!data) return false;
  if (!bytes.empty()) std::memcpy(data->data(), bytes.data(), bytes.size());
  return true;
}

}  // namespace kestro::host
