#pragma once
// The game's rules of stepping, crossing and drawing, as small functions
// of a cell's code: the movement (play/) and the board drawing (here, in
// world/, so that both can use them) play by them, and the world tool's
// reach walk and rules check (tools/world/) reason with the same ones.
#include <string>

#include "console/text_controls.h"
#include "world/glyphs.h"
#include "world/world_file.h"
#include "world/world_map.h"

namespace qor::rules {

// The sixteen text colours as the game's words name them.
inline constexpr const char* kColourWords[16] = {
    "black",     "blue",          "green",     "cyan",       "red",         "magenta",
    "brown",     "light grey",    "dark grey", "light blue", "light green", "light cyan",
    "light red", "light magenta", "yellow",    "white"};
constexpr const char* colourWords(int colour) {
  return colour >= 0 && colour < 16 ? kColourWords[colour] : "?";
}

// The colour the sidebar shows the key of a slot (1..7) in; 0 for none.
constexpr int slotColour(int slot) {
  return slot == 1 ? 15 : slot >= 2 && slot <= kKeySlots ? slot + 7 : 0;
}

// A key slot by the name the game shows it with: "slot 7 (yellow)".
inline std::string slotName(int slot) {
  if (slot < 1 || slot > kKeySlots) return "no slot";
  return "slot " + std::to_string(slot) + " (" + colourWords(slotColour(slot)) + ")";
}

// The colours of the keys and doors of a slot, joined by `last`: "brown or
// yellow", "black, light grey, dark grey or white".
inline std::string slotColours(int slot, const char* last = "or") {
  std::string out;
  int n = 0;
  for (int c = 0; c < 16; ++c) n += keySlot(c) == slot;
  for (int c = 0, k = 0; c < 16; ++c) {
    if (keySlot(c) != slot) continue;
    ++k;
    out += std::string(k == 1   ? ""
                       : k == n ? std::string(" ") + last + " "
                                : ", ") +
           colourWords(c);
  }
  return out;
}

// True when a cell's glyph cannot be seen in play: its foreground is the
// colour its background shows (a background of 8..15 shows as 0..7).
constexpr bool invisibleLook(int fg, int bg) { return fg % 16 == bg % 8; }

// The glyphs that look like walls and are walked through: the shades, the
// box lines and the blocks other than the game's own walls.
constexpr bool looksLikeWall(int code) {
  return code == 176 || (code >= 179 && code <= 218) || (code >= 220 && code <= 223) || code == 254;
}

// What a step onto a cell showing `code` does.
enum class Step {
  walk,  // the player stands there
  item,  // a heart, gem, torch or ammunition is taken
  key,   // a key is taken (its slot from the cell's foreground)
  door,  // a door: opened with a key of its slot (its background), else refused
  wall,  // refused
};

constexpr Step stepOnto(int code) {
  if (isItemGlyph(code)) return Step::item;
  if (code == kKeyGlyph) return Step::key;
  if (code == kDoorGlyph) return Step::door;
  if (isWallGlyph(code)) return Step::wall;
  return Step::walk;
}

// Where a step across the open `edge` of `board` from (row, col) comes in:
// south always leads to the south board's first row, north to the north
// board's last; east and west come back in on the same board, at the
// other side.
struct Landing {
  int board = 1;
  int row = 1, col = 1;
};

constexpr Landing crossingLanding(int board, Edge edge, int row, int col) {
  switch (edge) {
    case kSouth:
      return {2, 1, col};
    case kNorth:
      return {1, kBoardRows, col};
    case kEast:
      return {board, row, 1};
    case kWest:
      return {board, row, kBoardCols};
  }
  return {board, row, col};
}

// The player's look is the start cell's code, but a code that acts when
// written as text and moves nothing but the bell, a tab, a line end, the
// home or a cleared screen (7, 9 to 13) becomes the face.
constexpr float playerLook(float code) {
  return code == 7 || code == 9 || code == 10 || code == 11 || code == 12 || code == 13
             ? static_cast<float>(kFaceGlyph)
             : code;
}
constexpr int playerLook(int code) {
  return static_cast<int>(playerLook(static_cast<float>(code)));
}

// The start cell a draw of a board puts the player on: the last cell of
// marker 1 in the order of drawing (row by row). `markerAt(row, col)` gives
// a cell's marker. False when the board has none.
template <class MarkerAt>
bool winningStartCell(MarkerAt&& markerAt, int& row, int& col) {
  bool found = false;
  for (int r = 1; r <= kBoardRows; ++r)
    for (int c = 1; c <= kBoardCols; ++c)
      if (markerAt(r, c) == 1) {
        row = r;
        col = c;
        found = true;
      }
  return found;
}

// What the cell's code does to the screen when the player leaves it: the
// game writes the cell again as a line (the code, then a line end).
// `control` is what the code itself does (none: it shows); `scrolls`: on
// the board's last row, the code and the line end together scroll the
// screen up a line (a line end or a cursor down go to row 24, and the
// line end there scrolls).
struct LeftCell {
  TextControl control = TextControl::none;
  bool scrolls = false;
};

constexpr LeftCell leavingCell(int code, int row) {
  const TextControl t = textControl(code);
  return {t, (t == TextControl::lineEnd || t == TextControl::cursorDown) && row == kBoardRows};
}

}  // namespace qor::rules
