#pragma once
#include <cstdint>
#include <iterator>

namespace kestro {

// What the argument reader checks a numeric parameter against, by its range class (0..28):
// 0 nothing; 1 at least 0; 2 at least 1; 3..23 the fixed bounds below (the low 32 bits only);
// 24 a colour 0..0xffffff or -1; 25 a colour; 26 and 27 a position inside the game window's
// width and height; 28 0..3 (a negative value is its own error).
struct RangeBounds {
  int64_t minimum;
  int64_t maximum;
};

inline constexpr RangeBounds kFixedRangeBounds[] = {
    {0, 1},      {0, 2},    {0, 3},    {1, 3},    {0, 4},    {0, 8},     {1, 8},
    {0, 15},     {0, 18},   {0, 256},  {1, 256},  {0, 512},  {0, 1024},  {1, 1024},
    {128, 1024}, {0, 2048}, {1, 2048}, {0, 8192}, {1, 8192}, {16, 8192}, {128, 8192},
};
inline constexpr int kFirstFixedRangeClass = 3;
static_assert(std::size(kFixedRangeBounds) == 21);
inline constexpr int kHighestRangeClass = 28;

}  // namespace kestro
