#pragma once
// Where a player can get in a world, walked with the game's stepping rules
// (world/rules.h, the ones the game plays by): walls stop a step, a door
// needs a key of its slot and uses it up, everything else is walked onto
// and an item or key there is taken. The edges follow the game too: the step across an open edge is
// tested against the board being left at the cell where the player comes
// in, a north or south crossing changes board even when that step is
// refused, what is taken in the crossing empties that cell of the board
// entered (a key's slot comes from that cell's colour), and a board drawn
// anew puts the player on its start cell, which loses its marker when an
// item or an opened door stood on it.
//
// The walk is generous about order: everything reached stays reachable and
// keys are spent on the first door of their slot met. It does not use the
// screen faults of control codes (a cleared screen lets the player walk
// through walls); the rules check reports those on their own.
#include <array>
#include <bitset>
#include <vector>

#include "world/glyphs.h"
#include "world/world_file.h"

namespace qor::tool {

inline constexpr int kCellsPerBoard = kBoardCells;

// A crossing of an open edge that the walk made.
struct Crossing {
  int fromBoard = 0;
  Edge edge = kNorth;
  int fromRow = 0, fromCol = 0;  // the edge cell left
  int toBoard = 0;
  int landRow = 0, landCol = 0;  // where the player comes in
  int landGlyph = 0;             // what the board being left shows there
  bool refused = false;          // a wall or a locked door there
};

struct Reach {
  std::array<bool, 3> boardReached{};  // [1] north, [2] south
  std::array<bool, 3> boardLeft{};     // crossed from it to the other board
  // Cells the player can stand on, and cells whose item, key or door was
  // taken or opened, by board (index slot of WorldFile::at minus the base).
  std::array<std::bitset<kCellsPerBoard>, 3> stood, taken;
  std::vector<Crossing> crossings;
  // The player's start position on the north board when play begins.
  int startRow = 1, startCol = 1;
};

// `northOnly`: the walk never crosses to the south board (what can be done
// before the player first goes south).
Reach reachWorld(const WorldFile& world, bool northOnly = false);

inline size_t boardSlot(int row, int col) {
  return static_cast<size_t>((row - 1) * kBoardCols + col - 1);
}

// The start cell that a draw of `board` puts the player on: the last cell
// of marker 1 in row order. False when the board has none.
bool startCell(const WorldFile& world, int board, int& row, int& col);

}  // namespace qor::tool
