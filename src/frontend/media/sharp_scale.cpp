/*
 * Scales an RGB image to another size with sharp pixels, as if it were enlarged by whole factors
 * without smoothing and then fitted linearly. That intermediate picture is never built: makeAxis
 * works out, per destination column and row, which two source pixels meet there and with what
 * weight. draw uses these tables to render a rectangle, first across the source rows it needs,
 * then down between pairs of them. reach goes the other way and tells which destination rectangle
 * a changed source rectangle can affect, for passing to draw.
 */
#include "frontend/media/sharp_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qor {

// In the result, w is 0..255 in 256ths of s1, and w is 0 exactly when s0 equals s1. Both indices
// never decrease along the axis, which lets draw take its range of source rows from the first and
// last entries.
SharpScaler::Axis SharpScaler::makeAxis(int src, int dst, int k) {
  Axis a;
  a.s0.resize(static_cast<size_t>(dst));
  a.s1.resize(static_cast<size_t>(dst));
  a.w.resize(static_cast<size_t>(dst));
  const int inter = src * k;  // the whole multiple, drawn nearest
  for (int x = 0; x < dst; ++x) {
    // Pixel centres are matched, hence the halves. With src = 2, k = 2 and dst = 5, x = 2 gives u
    // = 2.5 * 4 / 5 - 0.5 = 1.5: halfway between enlarged pixels 1 and 2, so s0 = 0, s1 = 1 and w
    // = 128.
    const double u = (x + 0.5) * inter / dst - 0.5;
    int i0 = static_cast<int>(std::floor(u));
    double f = u - i0;
    if (i0 < 0) {
      i0 = 0;
      f = 0;
    }
    if (i0 >= inter - 1) {
      i0 = inter - 1;
      f = 0;
    }
    const int i1 = std::min(i0 + 1, inter - 1);
    const auto i = static_cast<size_t>(x);
    a.s0[i] = i0 / k;
    a.s1[i] = i1 / k;
    // Two neighbours inside the same source pixel need no blending. For x = 1 above, enlarged
    // pixels 0 and 1 both come from source 0, so the colour stays pure.
    a.w[i] = a.s0[i] == a.s1[i] ? 0 : static_cast<uint16_t>(std::lround(f * 256));
    if (a.w[i] == 0) a.s1[i] = a.s0[i];
    // Rounding can reach 256, which means s1 alone. It is stored as s0 with weight 0, so the
    // weight stays within 255 and no needless source row is asked for.
    if (a.w[i] == 256) {
      a.s0[i] = a.s1[i];
      a.w[i] = 0;
    }
  }
  return a;
}

SharpScaler::SharpScaler(int srcW, int srcH, int dstW, int dstH, int kx, int ky)
    : srcW_(srcW),
      srcH_(srcH),
      dstW_(dstW),
      dstH_(dstH),
      ax_(makeAxis(srcW, dstW, kx)),
      ay_(makeAxis(srcH, dstH, ky)) {}

namespace {

// Each channel (a * (256 - w) + b * w) >> 8; w = 0 gives a, and so does
// a == b, exactly.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
  if (w == 0 || a == b) return a;
  const uint32_t iw = 256 - w;
  // Red and blue share one multiplication: the weights add up to 256, so blue's result stays below
  // 65536 and does not run into red, and red's still fits in 32 bits.
  const uint32_t rb = (((a & 0xFF00FF) * iw + (b & 0xFF00FF) * w) >> 8) & 0xFF00FF;
  const uint32_t g = (((a & 0x00FF00) * iw + (b & 0x00FF00) * w) >> 8) & 0x00FF00;
  return rb | g;
}

// A row blended with the next, w = 1..255, eight channel bytes at a time in
// 16-bit lanes (255 * 256 fits): the same bytes as blend() gives for each
// pixel (0xRRGGBB: the top byte stays 0), in the vector unit.
using Bytes8 = uint8_t __attribute__((vector_size(8)));
using Lanes8 = uint16_t __attribute__((vector_size(16)));
void blendRow(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, size_t n) {
  const auto* pa = reinterpret_cast<const uint8_t*>(a);
  const auto* pb = reinterpret_cast<const uint8_t*>(b);
  auto* po = reinterpret_cast<uint8_t*>(out);
  const size_t bytes = n * sizeof(uint32_t);
  const auto wb = static_cast<uint16_t>(w), wa = static_cast<uint16_t>(256 - w);
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    Bytes8 va, vb;
    // memcpy loads the vector without requiring 8-byte alignment, which a row of 32-bit pixels
    // does not guarantee.
    std::memcpy(&va, pa + i, 8);
    std::memcpy(&vb, pb + i, 8);
    const Lanes8 sum =
        __builtin_convertvector(va, Lanes8) * wa + __builtin_convertvector(vb, Lanes8) * wb;
    const Bytes8 vo = __builtin_convertvector(sum >> 8, Bytes8);
    std::memcpy(po + i, &vo, 8);
  }
  // Takes the odd pixel at the end: 5 pixels are 20 bytes, two blocks of 8 and 4 bytes here.
  for (; i < bytes; ++i) po[i] = static_cast<uint8_t>((pa[i] * wa + pb[i] * wb) >> 8);
}

}  // namespace

// The rectangle is half-open and in destination pixels. `out` points at destination pixel (0, 0),
// not at the rectangle's corner, and `pitch` counts pixels, not bytes. `src` must have the size
// given to the constructor, as its rows are found by srcW_.
void SharpScaler::draw(const Image& src, int x0, int y0, int x1, int y1, uint32_t* out, int pitch,
                       int rShift, int gShift, int bShift) const {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, dstW_);
  y1 = std::min(y1, dstH_);
  // An empty rectangle must leave here: the lookups below read the table at y1 - 1 and need at
  // least one column.
  if (x0 >= x1 || y0 >= y1) return;
  const size_t n = static_cast<size_t>(x1 - x0);
  // Each source row needed, scaled across once (0xRRGGBB).
  const int r0 = ay_.s0[static_cast<size_t>(y0)], r1 = ay_.s1[static_cast<size_t>(y1 - 1)];
  // Holds just source rows r0 to r1, already at destination width, so a row shared by many
  // destination lines is scaled across once.
  std::vector<uint32_t> rows(static_cast<size_t>(r1 - r0 + 1) * n);
  std::vector<uint32_t> line(static_cast<size_t>(srcW_));
  for (int r = r0; r <= r1; ++r) {
    const uint8_t* p = &src.rgb[static_cast<size_t>(r) * static_cast<size_t>(srcW_) * 3];
    for (size_t x = 0; x < line.size(); ++x)
      line[x] = static_cast<uint32_t>(p[3 * x]) << 16 | static_cast<uint32_t>(p[3 * x + 1]) << 8 |
                p[3 * x + 2];
    uint32_t* row = &rows[static_cast<size_t>(r - r0) * n];
    for (size_t i = 0; i < n; ++i) {
      const size_t x = static_cast<size_t>(x0) + i;
      row[i] = blend(line[static_cast<size_t>(ax_.s0[x])], line[static_cast<size_t>(ax_.s1[x])],
                     ax_.w[x]);
    }
  }
  // With this channel order the blended 0xRRGGBB value is already the output pixel, and whole rows
  // can be copied or blended without repacking.
  const bool native = rShift == 16 && gShift == 8 && bShift == 0;
  for (int y = y0; y < y1; ++y) {
    const auto yi = static_cast<size_t>(y);
    const uint32_t* a = &rows[static_cast<size_t>(ay_.s0[yi] - r0) * n];
    const uint32_t* b = &rows[static_cast<size_t>(ay_.s1[yi] - r0) * n];
    const uint32_t w = ay_.w[yi];
    uint32_t* o = out + static_cast<ptrdiff_t>(y) * pitch + x0;
    if (native) {
      // Most rows of a sharp scale take one row alone.
      if (w == 0 || a == b)
        std::memcpy(o, a, n * sizeof(uint32_t));
      else
        blendRow(a, b, w, o, n);
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      const uint32_t c = blend(a[i], b[i], w);
      // Moves each channel to its place after blending; bits outside the three channels become 0.
      o[i] = (c >> 16 & 0xFF) << rShift | (c >> 8 & 0xFF) << gShift | (c & 0xFF) << bShift;
    }
  }
}

void SharpScaler::reach(int px0, int py0, int px1, int py1, int& x0, int& y0, int& x1,
                        int& y1) const {
  // Generous by two shown pixels for the linear part's neighbours.
  x0 = std::max(0, static_cast<int>(static_cast<long long>(px0) * dstW_ / srcW_) - 2);
  // The left and top edges round down, the right and bottom up. Scaling 720 to 1080, source
  // columns 9 to 18 give 13 - 2 = 11 and 27 + 2 = 29, clipped to the destination.
  x1 = std::min(dstW_,
                static_cast<int>((static_cast<long long>(px1) * dstW_ + srcW_ - 1) / srcW_) + 2);
  y0 = std::max(0, static_cast<int>(static_cast<long long>(py0) * dstH_ / srcH_) - 2);
  y1 = std::min(dstH_,
                static_cast<int>((static_cast<long long>(py1) * dstH_ + srcH_ - 1) / srcH_) + 2);
}

}  // namespace qor
