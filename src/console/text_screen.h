#pragma once
// The PC colour text screen: two pages of 25 x 80 cells, each a character
// code and an attribute byte (bits 0..3 foreground, 4..6 background, 7 blink).
#include <array>
#include <cstdint>

namespace qor {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;
inline constexpr int kTextWindowRows = 24;  // rows 1..24 scroll, row 25 does not

struct Cell {
  uint8_t ch = 32;
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

using Page = std::array<std::array<Cell, kCols>, kRows>;  // [row-1][col-1]

struct TextScreen {
  std::array<Page, 2> pages{};
  int activePage = 0;
  int visiblePage = 0;
  int cursorRow = 1;  // 1..25
  int cursorCol = 1;  // 1..81; 81 means a wrap is pending
  uint8_t attribute = 7;

  Cell& at(int page, int row, int col) { return pages[page][row - 1][col - 1]; }
  const Cell& at(int page, int row, int col) const { return pages[page][row - 1][col - 1]; }
  const Page& visible() const { return pages[visiblePage]; }
};

// What a host shows besides the visible page.
struct DisplayState {
  bool cursorVisible = false;  // only while readLine waits for input
  int cursorRow = 1;           // visible cursor (column 81 shows in column 80)
  int cursorCol = 1;
  uint8_t crtPresetRowScan = 0;  // CRT controller register 8 (the shake)
  int scanLines = 400;           // 350 after the video set-up
  bool operator==(const DisplayState&) const = default;
};

}  // namespace qor
