#pragma once
// The world file: a fixed record of 10869 bytes. Eight header bytes and a
// flag byte that the game never looks at, the four edge flags (north, south,
// east, west), then 2714 cell records of four bytes (glyph, foreground,
// background, marker), the north board's 1357 cells first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "world/world_map.h"

namespace qor {

struct GameState;
struct WorldMap;

inline constexpr size_t kWorldFileSize = 10869;
inline constexpr size_t kWorldHeaderSize = 8;
inline constexpr size_t kWorldCellsOffset = 13;
inline constexpr int kWorldCells = 2 * kBoardCells;  // 2714

struct CellRecord {
  uint8_t glyph = 0;
  uint8_t fg = 0;
  uint8_t bg = 0;
  uint8_t marker = 0;
  bool operator==(const CellRecord&) const = default;
};

enum Edge { kNorth = 0, kSouth = 1, kEast = 2, kWest = 3 };

struct WorldFile {
  std::array<uint8_t, kWorldHeaderSize> header{};
  uint8_t flag = 0;
  std::array<uint8_t, 4> exits{};               // indexed by Edge
  std::array<CellRecord, kWorldCells> cells{};  // cell i (1..2714) at [i - 1]

  CellRecord& at(int board, int row, int col) { return cells[slot(board, row, col)]; }
  const CellRecord& at(int board, int row, int col) const { return cells[slot(board, row, col)]; }
  static size_t slot(int board, int row, int col) {
    const int i = (board == 2 ? kBoardCells : 0) + (row - 1) * kBoardCols + (col - 1);
    return static_cast<size_t>(i);
  }
  bool operator==(const WorldFile&) const = default;
};

// Any bytes make a world: a short image counts as zero-extended, bytes past
// the record are ignored.
WorldFile decodeWorldFile(std::string_view bytes);
// The 10869 bytes of a world.
std::string encodeWorldFile(const WorldFile& world);

// What the game keeps of a colour byte: a foreground above 31 is shown as
// blinking white, a background above 15 as black.
inline uint8_t loadedFg(uint8_t b) { return b <= 31 ? b : 31; }
inline uint8_t loadedBg(uint8_t b) { return b <= 15 ? b : 0; }

// Fills the exits of `state` and cells 1..2714 of `map` as the game loads
// them (with the two colour clamps). Entry 0 of the map is left alone.
void storeWorld(const WorldFile& world, GameState& state, WorldMap& map);

}  // namespace qor
