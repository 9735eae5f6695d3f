#pragma once
// The PC's text picture as pixels: the visible page drawn with a font the
// way the VGA's text mode draws it. A pure function of its inputs, shared by
// the window, its screenshots and the headless host's PNG dump.
#include <cstdint>
#include <vector>

#include "console/text_screen.h"
#include "frontend/media/psf_font.h"

namespace qor {

// The sixteen colours of the VGA text palette, 0xRRGGBB.
inline constexpr uint32_t kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The blink of the text mode counts frames of 70 Hz: the blinking glyphs
// change every 16 frames, the cursor every 8.
inline constexpr double kFrameHz = 70.0;
inline constexpr int kBlinkFrames = 16;
inline constexpr int kCursorFrames = 8;

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3, rows top first
  bool operator==(const Image&) const = default;
  uint32_t at(int x, int y) const {
    const size_t i =
        (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return static_cast<uint32_t>(rgb[i]) << 16 | static_cast<uint32_t>(rgb[i + 1]) << 8 |
           rgb[i + 2];
  }
};

// The board's last column and row (the game's board is 59 x 23), where a
// tool's view draws the board's edge.
inline constexpr int kBoardEdgeCol = 59, kBoardEdgeRow = 23;

struct RasterState {
  bool blinkHidden = false;  // the blinking cells' glyphs are in their dark half
  bool cursorShown = false;  // the underline cursor is drawn (shown and lit)
  int cursorRow = 1, cursorCol = 1;
  // A tool's cursor instead: a frame of two rings around the cell, white
  // outside and black inside, swapped in the other phase, so that one of
  // them stands out on any cell in both phases.
  bool cursorFrame = false;
  bool cursorFramePhase = false;
  // A tool's view of the board (the editor's): a dark grey line down the
  // last pixels of the board's last column and along its last row.
  bool boardEdge = false;
  uint8_t crt = 0;  // CRT register 8: preset row scan (bits 0..4), byte panning (5..6)
  bool operator==(const RasterState&) const = default;
};

// The phases at a time in seconds.
bool blinkHiddenAt(double seconds);
bool cursorLitAt(double seconds);
// Seconds to the next change of the blink (or of the cursor) after `seconds`.
double nextBlinkChange(double seconds);
double nextCursorChange(double seconds);

// A cell is the font's width (plus a ninth column for an 8-wide font) by
// its height: 720 x 350 with the PC's 8 x 14 font.
int cellWidth(const Font& font);
int pictureWidth(const Font& font);
int pictureHeight(const Font& font);

// Draws the page into `out` (resized as needed). Glyphs of 8 columns get a
// ninth: blank, except for codes C0h..DFh, where it repeats the eighth so
// that lines and blocks join. Code 0 is blank. The shake moves the picture
// up by the preset row scan in scan lines and left by the byte panning in
// characters, reading on in display memory (what lies past the page is
// black).
void rasterise(const Page& page, const Font& font, const RasterState& state, Image& out);
Image rasterise(const Page& page, const Font& font, const RasterState& state);
// One cell of an unshaken picture (state.crt 0), drawn in place in `out`.
void rasteriseCell(const Page& page, const Font& font, const RasterState& state, Image& out,
                   int row, int col);

// Every pixel repeated n x n times.
Image scaleImage(const Image& in, int n);
// Nearest-neighbour to any size.
Image resizeNearest(const Image& in, int width, int height);

// The program's icon, size x size (64 by default): the face (code 2) in the
// sidebar's yellow on its blue, in square pixels as large as fit.
Image makeIcon(const Font& font, int size = 64);

// The 256 glyphs in 16 rows of 16 cells, white on black with a grid of
// dark blue between, each cell scale x scale (to look at a font).
Image glyphSheet(const Font& font, int scale);

}  // namespace qor
