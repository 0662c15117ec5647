#pragma once
#include <cstdint>
#include <string>

namespace kestro::sdk {

// A progress line on stderr for long work: redrawn in place on a terminal (at most ten times a
// second), one line per tenth otherwise. Small jobs print nothing.
class Progress {
 public:
  Progress(const char* verb, uint64_t total_bytes, size_t total_items, bool quiet);
  ~Progress();
  void advance(uint64_t bytes, const std::string& item_utf8);
  void finish();

 private:
  const char* verb_;
  uint64_t total_bytes_, done_bytes_ = 0;
  size_t total_items_, done_items_ = 0;
  bool enabled_, tty_, finished_ = false;
  int last_tenth_ = -1;
  int64_t last_draw_ms_ = -1000;
};

}  // namespace kestro::sdk
