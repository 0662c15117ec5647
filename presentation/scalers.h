#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace kestro::graphics {
class PixelWorkers;
}

namespace kestro {

// A 32-bit picture in memory (BGRA, rows top to bottom).
struct PixelView {
  uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;  // bytes per row
};

// Nearest-neighbour scaling of `src` into rows [y0, y1) of `dst` (16.16 steps). Bands of rows can
// be scaled on different threads.
void scale_nearest(const PixelView& src, const PixelView& dst, int y0, int y1);

// The sharpened bilinear scaler: corner-aligned 8.8 positions whose fractions are replaced by a
// sharpened weight. It keeps its position and weight tables between calls, so each thread that
// scales needs its own instance.
class BilinearScaler {
 public:
  BilinearScaler();
  // Builds the position tables for a source and destination size; call before scale_rows.
  void prepare(int src_width, int src_height, int dst_width, int dst_height);
  void scale_rows(const PixelView& src, const PixelView& dst, int y0, int y1) const;
  void scale(const PixelView& src, const PixelView& dst) {
    prepare(src.width, src.height, dst.width, dst.height);
    scale_rows(src, dst, 0, dst.height);
  }
  static uint8_t sharpened(int fraction);

 private:
  std::array<uint8_t, 256> sharpen_{};
  std::vector<int32_t> col_index_, row_index_;
  std::vector<uint8_t> col_weight_, row_weight_;
  std::vector<int32_t> col_next_;      // the right-hand neighbour, the last column at the edge
  std::vector<uint16_t> col_weight4_;  // each column's weight four times, for vector blends
};

// The same scalers with the destination rows cut into bands, one job per pixel-work thread; the
// result is identical to the single-threaded call. The bilinear tables are built once, before
// the bands start, and only read by them.
void scale_nearest_threaded(graphics::PixelWorkers& workers, const PixelView& src,
                            const PixelView& dst);
void scale_bilinear_threaded(BilinearScaler& scaler, graphics::PixelWorkers& workers,
                             const PixelView& src, const PixelView& dst);

}  // namespace kestro
