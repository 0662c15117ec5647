#pragma once
#include <cstdint>

namespace kestro::movies {

// One row of a Y'CbCr picture (video range, the Rec. 601 matrix that Theora's colour spaces
// share) as opaque BGRA. `chroma_shift` is 1 when each chroma sample covers two pixels of the
// row (4:2:0, 4:2:2), 0 when it covers one (4:4:4).
//
// The arithmetic is 16-bit fixed point with six fraction bits and saturating sums, the same in
// the vector and the plain form, so both give the same bytes.
void yuv_row_to_bgra(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* bgra,
                     int width, int chroma_shift);
// The plain form, one pixel at a time (the reference of the tests).
void yuv_row_to_bgra_plain(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* bgra,
                           int width, int chroma_shift);

}  // namespace kestro::movies
