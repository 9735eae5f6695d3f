#pragma once
// Both boards of the loaded world: four parallel arrays of 2715 reals. Index 0
// belongs to no board; 1..1357 are the north board, 1358..2714 the south
// board, each 23 rows of 59 columns in row-major order.
#include <array>

#include "console/rounding.h"

namespace qor {

inline constexpr int kBoardRows = 23;
inline constexpr int kBoardCols = 59;
inline constexpr int kBoardCells = kBoardRows * kBoardCols;  // 1357
inline constexpr int kMapSize = 2 * kBoardCells + 1;         // 2715

struct WorldMap {
  std::array<float, kMapSize> glyph{};
  std::array<float, kMapSize> fg{};
  std::array<float, kMapSize> bg{};
  std::array<float, kMapSize> marker{};
};

inline float cellIndex(float board, float row, float col) {
  float i = (row - 1) * kBoardCols + col;
  if (board == 2) i += kBoardCells;
  return i;
}

inline float boardBase(float board) { return board == 2 ? kBoardCells + 1.0f : 1.0f; }

// A real index rounded for the arrays; outside 0..2714 gives 0, the cell that
// belongs to no board, so a stray position never reaches outside the map.
inline size_t mapSlot(float index) {
  long i = roundHalfEven(index);
  return (i >= 0 && i < kMapSize) ? static_cast<size_t>(i) : 0;
}

}  // namespace qor
