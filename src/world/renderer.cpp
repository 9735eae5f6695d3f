// The board renderer: draws the board in play on the hidden page 1 and shows
// it at once by copying page 1 onto page 0.
#include "world/game.h"
#include "world/glyphs.h"
#include "world/rules.h"
#include "world/world.h"

namespace qor {

void drawBoard(Game& g) {
  GameState& s = g.state;
  WorldMap& m = g.map;
  Console& c = g.console;
  if (s.worldLoadPending == 1) loadWorld(g);
  c.selectPages(1, 0);
  drawSidebar(g);
  refreshStatus(g);

  // The board's cells from the draw cursor on, row by row.
  const float first = s.drawCursor;
  auto slot = [&](int row, int col) {
    return mapSlot(first + static_cast<float>((row - 1) * kBoardCols + (col - 1)));
  };
  for (float row = 1; row <= kBoardRows; row = row + 1) {
    float col = 1;
    for (int n = 0; n < kBoardCols; ++n) {
      const size_t d = mapSlot(s.drawCursor);
      c.moveCursor(row, col);
      c.setColour(m.fg[d], m.bg[d]);
      c.writeText(std::string(1, static_cast<char>(roundHalfEven(m.glyph[d]))));
      s.drawCursor = s.drawCursor + 1;
      col = col + 1;
    }
  }

  int startRow = 0, startCol = 0;
  const bool startFound = rules::winningStartCell(
      [&](int row, int col) { return m.marker[slot(row, col)]; }, startRow, startCol);
  if (startFound) {
    const size_t d = slot(startRow, startCol);
    s.playerRow = static_cast<float>(startRow);
    s.playerCol = static_cast<float>(startCol);
    s.playerGlyph = m.glyph[d];
    s.playerFg = m.fg[d];
    s.playerBg = m.bg[d];
  }

  // A world without a start cell where the player is not on the board yet
  // (the first draw of such a world, an all-zero one included): the player
  // starts in the top-left cell as a bright white face on black.
  if (!startFound && (s.playerRow < 1 || s.playerCol < 1)) {
    s.playerRow = 1;
    s.playerCol = 1;
    s.playerGlyph = kFaceGlyph;
    s.playerFg = 15;
    s.playerBg = 0;
  }

  c.selectPages(0, 0);
  c.copyPage(1, 0);
  s.boardDrawn = 1;
  s.prevRow = s.playerRow;
  s.prevCol = s.playerCol;
  s.playerGlyph = rules::playerLook(s.playerGlyph);
}

}  // namespace qor
