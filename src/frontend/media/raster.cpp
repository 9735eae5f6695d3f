/*
 * Turns a page of character cells into RGB pixels, and clock times into the phases of blink and
 * cursor. Both the cell-by-cell and the shaken drawing get their glyph lines from cellBits, which
 * settles blinking, the ninth column and the underline cursor; the colours are applied afterwards.
 * Pages are indexed from 0, but rows and columns passed between the functions count from 1. The
 * icon and the glyph sheet are made by drawing a one-cell page the same way and copying its
 * pixels. No state is kept between calls except in the caller's image.
 */
#include "frontend/media/raster.h"

#include <algorithm>
#include <cmath>

namespace qor {

namespace {

long long frameAt(double seconds) { return static_cast<long long>(std::floor(seconds * kFrameHz)); }

// Gives a time on the same clock as `seconds`, not a delay. At 0.5 s with 16 frames: frame 35 lies
// in period 2, the next starts at frame 48, so the result is 48 / 70, about 0.686 s.
double nextChange(double seconds, int frames) {
  const long long f = frameAt(seconds);
  const long long next = (f / frames + 1) * frames;
  return static_cast<double>(next) / kFrameHz;
}

// There is no bounds check: x and y must lie inside an image whose `rgb` is already sized.
void put(Image& img, int x, int y, uint32_t rgb) {
  const size_t i =
      (static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 3;
  img.rgb[i] = static_cast<uint8_t>(rgb >> 16);
  img.rgb[i + 1] = static_cast<uint8_t>(rgb >> 8);
  img.rgb[i + 2] = static_cast<uint8_t>(rgb);
}

}  // namespace

// Glyphs show in frames 0..15 and are hidden in 16..31; the cursor likewise starts lit, for frames
// 0..7.
bool blinkHiddenAt(double seconds) { return (frameAt(seconds) / kBlinkFrames) % 2 == 1; }
bool cursorLitAt(double seconds) { return (frameAt(seconds) / kCursorFrames) % 2 == 0; }
double nextBlinkChange(double seconds) { return nextChange(seconds, kBlinkFrames); }
double nextCursorChange(double seconds) { return nextChange(seconds, kCursorFrames); }

int cellWidth(const Font& font) { return font.width == 8 ? 9 : font.width; }
int pictureWidth(const Font& font) { return kCols * cellWidth(font); }
int pictureHeight(const Font& font) { return kRows * font.height; }

namespace {

// An image of the right size keeps its pixels, which is what lets rasteriseCell redraw one cell
// and leave the others. On a change of size everything becomes black, so the whole page has to be
// drawn again.
void sizeFor(const Font& font, Image& out) {
  const int w = pictureWidth(font), h = pictureHeight(font);
  if (out.width == w && out.height == h && !out.rgb.empty()) return;
  out.width = w;
  out.height = h;
  out.rgb.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
}

// The bits of one scan line of a cell, the leftmost pixel in bit cw - 1.
uint32_t cellBits(const Cell& cell, const Font& font, const RasterState& state, int row, int col,
                  int scan) {
  const int cw = cellWidth(font);
  const bool hidden = (cell.attr & 0x80) && state.blinkHidden;
  uint32_t bits = hidden || cell.ch == 0 ? 0 : font.glyphs[cell.ch][static_cast<size_t>(scan)];
  if (cw == 9) {
    // The eight pixels move to bits 8..1 and bit 0 becomes the ninth column. For C0h..DFh it
    // copies bit 1, the eighth pixel: FFh becomes 1FEh, then 1FFh.
    bits <<= 1;
    if (cell.ch >= 0xC0 && cell.ch <= 0xDF) bits |= (bits >> 1) & 1;
  }
  // The underline fills the last two scan lines (12 and 13 of 14) in the cell's foreground colour,
  // even while its glyph is blinked out. Bits above the cell's width are set too, but the callers
  // never look at them.
  if (state.cursorShown && !state.cursorFrame && row == state.cursorRow && col == state.cursorCol &&
      scan >= font.height - 2)
    bits = ~0u;
  return bits;
}

// The colour of the line a tool's view draws along the board's edge.
constexpr uint32_t kBoardEdge = 0x555555;

// The frame cursor over the cell at (x0, y0): its outer ring and the one
// inside it, in white and black or, in the other phase, black and white.
void drawFrame(Image& out, int x0, int y0, int w, int h, bool phase) {
  const uint32_t outer = phase ? 0xFFFFFF : 0x000000, inner = phase ? 0x000000 : 0xFFFFFF;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The distance to the nearest edge of the cell: 0 is the outer ring, 1 the inner; deeper
      // pixels keep the glyph.
      const int ring = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
      if (ring == 0) put(out, x0 + x, y0 + y, outer);
      if (ring == 1) put(out, x0 + x, y0 + y, inner);
    }
}

}  // namespace

void rasteriseCell(const Page& page, const Font& font, const RasterState& state, Image& out,
                   int row, int col) {
  sizeFor(font, out);
  const int cw = cellWidth(font), ch = font.height;
  const Cell cell = page[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)];
  // Bit 7 of the attribute is the blink, so the background has only three bits: 1Eh is colour 14
  // on colour 1.
  const uint32_t fg = kVgaPalette[cell.attr & 15], bg = kVgaPalette[(cell.attr >> 4) & 7];
  const uint8_t f[3] = {static_cast<uint8_t>(fg >> 16), static_cast<uint8_t>(fg >> 8),
                        static_cast<uint8_t>(fg)};
  const uint8_t b[3] = {static_cast<uint8_t>(bg >> 16), static_cast<uint8_t>(bg >> 8),
                        static_cast<uint8_t>(bg)};
  for (int scan = 0; scan < ch; ++scan) {
    const uint32_t bits = cellBits(cell, font, state, row, col, scan);
    uint8_t* p =
        &out.rgb[((static_cast<size_t>((row - 1) * ch + scan)) * static_cast<size_t>(out.width) +
                  static_cast<size_t>((col - 1) * cw)) *
                 3];
    for (int x = 0; x < cw; ++x, p += 3) {
      const uint8_t* c = (bits >> (cw - 1 - x)) & 1 ? f : b;
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
    }
  }
  // The overlays come after the glyph because they overwrite its pixels; the board's edge comes
  // last and so also covers the frame cursor.
  if (state.cursorShown && state.cursorFrame && row == state.cursorRow && col == state.cursorCol)
    drawFrame(out, (col - 1) * cw, (row - 1) * ch, cw, ch, state.cursorFramePhase);
  if (state.boardEdge && col == kBoardEdgeCol && row <= kBoardEdgeRow)
    for (int y = 0; y < ch; ++y) put(out, col * cw - 1, (row - 1) * ch + y, kBoardEdge);
  if (state.boardEdge && row == kBoardEdgeRow && col <= kBoardEdgeCol)
    for (int x = 0; x < cw; ++x) put(out, (col - 1) * cw + x, row * ch - 1, kBoardEdge);
}

void rasterise(const Page& page, const Font& font, const RasterState& state, Image& out) {
  sizeFor(font, out);
  // Only this path draws the frame cursor and the board's edge; the shaken one below takes just
  // what cellBits gives.
  if (state.crt == 0) {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) rasteriseCell(page, font, state, out, r, c);
    return;
  }
  const int cw = cellWidth(font), ch = font.height;
  const int shiftY = state.crt & 0x1F;      // scan lines up
  const int shiftX = (state.crt >> 5) & 3;  // characters left
  for (int y = 0; y < out.height; ++y) {
    const int line = y + shiftY;
    const int row = line / ch, scan = line % ch;
    for (int col = 0; col < kCols; ++col) {
      // Display memory is read on from the start address: panning takes
      // the first cells of the next row into the right edge.
      const int index = row * kCols + col + shiftX;
      const int x0 = col * cw;
      if (index >= kRows * kCols) {
        for (int x = 0; x < cw; ++x) put(out, x0 + x, y, 0);
        continue;
      }
      // The cell is found again from its place in memory, so the cursor test in cellBits follows
      // the cell, not its shifted position. Index 80 is row 2, column 1.
      const int r = index / kCols + 1, c = index % kCols + 1;
      const Cell cell = page[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
      const uint32_t fg = kVgaPalette[cell.attr & 15], bg = kVgaPalette[(cell.attr >> 4) & 7];
      const uint32_t bits = cellBits(cell, font, state, r, c, scan);
      for (int x = 0; x < cw; ++x) put(out, x0 + x, y, (bits >> (cw - 1 - x)) & 1 ? fg : bg);
    }
  }
}

Image rasterise(const Page& page, const Font& font, const RasterState& state) {
  Image img;
  rasterise(page, font, state, img);
  return img;
}

Image scaleImage(const Image& in, int n) { return resizeNearest(in, in.width * n, in.height * n); }

Image resizeNearest(const Image& in, int width, int height) {
  Image out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    // Multiplied in 64 bits so that large sizes do not overflow. Rounding down keeps the result
    // below the source height: from 350 rows to 700, row 699 reads 349.
    const int sy = static_cast<int>(static_cast<long long>(y) * in.height / height);
    for (int x = 0; x < width; ++x) {
      const int sx = static_cast<int>(static_cast<long long>(x) * in.width / width);
      put(out, x, y, in.at(sx, sy));
    }
  }
  return out;
}

Image makeIcon(const Font& font, int size) {
  // An eighth of the side is left as margin: 56 of 64 pixels are for the face.
  const int kSize = std::max(1, size), kRoom = kSize * 7 / 8;
  Image out;
  out.width = out.height = kSize;
  out.rgb.resize(static_cast<size_t>(kSize) * static_cast<size_t>(kSize) * 3);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) put(out, x, y, kVgaPalette[1]);
  Page page{};
  page[0][0] = Cell{2, 0x1E};
  Image cell;
  rasteriseCell(page, font, RasterState{}, cell, 1, 1);
  // The face's own rows and columns, in square pixels as large as fit.
  int x0 = font.width, x1 = -1, y0 = font.height, y1 = -1;
  // Finds the smallest box around the set pixels; x1 stays -1 when the glyph has none, and the
  // icon is then plain blue.
  for (int y = 0; y < font.height; ++y)
    for (int x = 0; x < font.width; ++x)
      if (font.pixel(2, x, y)) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return out;
  const int bw = x1 - x0 + 1, bh = y1 - y0 + 1;
  // A face of 8 x 10 in 56 pixels gets min(7, 5) = 5, so it covers 40 x 50 and starts at (12, 7).
  const int k = std::max(1, std::min(kRoom / bw, kRoom / bh));
  const int ox = (kSize - bw * k) / 2, oy = (kSize - bh * k) / 2;
  for (int y = 0; y < bh * k; ++y)
    for (int x = 0; x < bw * k; ++x) put(out, ox + x, oy + y, cell.at(x0 + x / k, y0 + y / k));
  return out;
}

Image glyphSheet(const Font& font, int scale) {
  const int cw = cellWidth(font), ch = font.height, gap = 2;
  Image out;
  out.width = (16 * (cw + gap) + gap) * scale;
  out.height = (16 * (ch + gap) + gap) * scale;
  out.rgb.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3, 0);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) put(out, x, y, 0x000055);
  Page page{};
  for (int code = 0; code < 256; ++code) {
    page[0][0] = Cell{static_cast<uint8_t>(code), 0x0F};
    // The page's other cells stay zero; only the top left cell of the picture is copied.
    const Image one = rasterise(page, font, RasterState{});
    // Code 41h goes to column 1, row 4: with cells of 9 x 14 its corner is (13, 66) before
    // scaling.
    const int ox = gap + (code % 16) * (cw + gap), oy = gap + (code / 16) * (ch + gap);
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x)
        for (int sy = 0; sy < scale; ++sy)
          for (int sx = 0; sx < scale; ++sx)
            put(out, (ox + x) * scale + sx, (oy + y) * scale + sy, one.at(x, y));
  }
  return out;
}

}  // namespace qor
