#pragma once
// Sharp scaling of the picture onto the window: each axis is scaled by
// nearest neighbour to the largest whole multiple that fits, and linearly
// from there to the size shown, so a size that is no whole multiple
// neither blurs nor shimmers. Drawn by region, so a frame that changes a
// few cells writes only those.
#include <cstdint>
#include <vector>

#include "frontend/media/raster.h"

namespace qor {

class SharpScaler {
 public:
  // The picture of srcW x srcH shown as dstW x dstH, with kx, ky the whole
  // multiples drawn nearest before the rest.
  SharpScaler(int srcW, int srcH, int dstW, int dstH, int kx, int ky);

  int width() const { return dstW_; }
  int height() const { return dstH_; }

  // Writes the shown pixels [x0, x1) x [y0, y1) of the scaled picture
  // into `out` (32-bit pixels; `pitch` pixels a row; out points at the
  // scaled picture's (0, 0)) as (r << rShift | g << gShift | b << bShift).
  void draw(const Image& src, int x0, int y0, int x1, int y1, uint32_t* out, int pitch, int rShift,
            int gShift, int bShift) const;

  // The shown pixels a picture rectangle [px0, px1) x [py0, py1) reaches.
  void reach(int px0, int py0, int px1, int py1, int& x0, int& y0, int& x1, int& y1) const;

 private:
  struct Axis {
    std::vector<int> s0, s1;  // the two source pixels of each shown one
    std::vector<uint16_t> w;  // the weight of s1, 0..256
  };
  static Axis makeAxis(int src, int dst, int k);
  int srcW_, srcH_, dstW_, dstH_;
  Axis ax_, ay_;
};

}  // namespace qor
