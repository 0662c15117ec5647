#pragma once
#include <cstdint>

namespace kestro::bench {

// Allocations through operator new since the program started. Only the benchmarks that link
// support/allocation_counter.cpp count them (it replaces the global operator new).
uint64_t allocations_so_far();

}  // namespace kestro::bench
