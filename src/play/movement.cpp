// The per-move tick: board edges, pick-ups, doors and walls, then the player
// is drawn at its place. The screen is the collision map: every rule reads
// the character shown on the active page back, never the world map.
#include <string>

#include "play/play.h"
#include "world/game.h"
#include "world/glyphs.h"
#include "world/rules.h"
#include "world/world.h"

namespace qor {

namespace {

std::string glyphText(float code) { return std::string(1, static_cast<char>(roundHalfEven(code))); }

// The character shown under the player now (code 0 reads as 32).
int codeUnderPlayer(Game& g) { return g.console.readCell(g.state.playerRow, g.state.playerCol); }

void refuseStep(GameState& s) {
  s.playerRow = s.prevRow;
  s.playerCol = s.prevCol;
}

}  // namespace

void moveTick(Game& g) {
  GameState& s = g.state;
  handleEdges(g);

  // The taking leaves the screen alone, so one reading serves every
  // pick-up; the wall test reads the screen anew, since the door may have
  // put the player back.
  const int code = codeUnderPlayer(g);
  switch (rules::stepOnto(code)) {
    case rules::Step::item:
      if (code == kHeartGlyph) takeHeart(g);
      if (code == kGemGlyph) takeGem(g);
      if (code == kTorchGlyph) takeTorch(g);
      if (code == kAmmoGlyph) takeAmmo(g);
      break;
    case rules::Step::key:
      takeKey(g);
      break;
    case rules::Step::door:
      meetDoor(g);
      break;
    case rules::Step::walk:
    case rules::Step::wall:
      break;
  }
  if (rules::stepOnto(codeUnderPlayer(g)) == rules::Step::wall) refuseStep(s);

  refreshStatus(g);
  drawPlayer(g);
}

void handleEdges(Game& g) {
  GameState& s = g.state;
  // Where a step across an open edge comes in (the board changes when the
  // new board is drawn: enterBoard).
  auto land = [&](Edge edge) {
    return rules::crossingLanding(roundHalfEven(s.boardNumber), edge, roundHalfEven(s.playerRow),
                                  roundHalfEven(s.playerCol));
  };
  if (s.playerRow > kBoardRows && s.exitSouth == 0) s.playerRow = kBoardRows;
  if (s.playerRow > kBoardRows && s.exitSouth > 0) {
    s.playerRow = static_cast<float>(land(kSouth).row);
    s.exitWord = "South";
    enterBoard(g);
  }
  if (s.playerRow < 1 && s.exitNorth == 0) s.playerRow = 1;
  if (s.playerRow < 1 && s.exitNorth > 0) {
    s.playerRow = static_cast<float>(land(kNorth).row);
    s.exitWord = "North";
    enterBoard(g);
  }
  if (s.playerCol > kBoardCols && s.exitEast == 0) s.playerCol = kBoardCols;
  if (s.playerCol > kBoardCols && s.exitEast > 0) {
    s.playerCol = static_cast<float>(land(kEast).col);
    s.exitWord = "East";
    enterBoard(g);
  }
  if (s.playerCol < 1 && s.exitWest == 0) s.playerCol = 1;
  if (s.playerCol < 1 && s.exitWest > 0) {
    s.playerCol = static_cast<float>(land(kWest).col);
    s.exitWord = "West";
    enterBoard(g);
  }
}

// The world is a column of two boards: south always leads to board 2, north
// to board 1; east and west come back in on the same board.
void enterBoard(Game& g) {
  GameState& s = g.state;
  const int board = roundHalfEven(s.boardNumber);
  if (s.exitWord == "North")
    s.boardNumber = static_cast<float>(rules::crossingLanding(board, kNorth, 1, 1).board);
  if (s.exitWord == "South")
    s.boardNumber = static_cast<float>(rules::crossingLanding(board, kSouth, 1, 1).board);
  s.boardDrawn = 0;
}

void drawPlayer(Game& g) {
  Console& c = g.console;
  GameState& s = g.state;
  c.moveCursor(s.prevRow, s.prevCol);
  c.setColour(15, 0);
  c.writeLine(" ");
  s.restoreLeftCell = 1;
  updateCell(g);
  c.setColour(s.playerFg, s.playerBg);
  c.moveCursor(s.playerRow, s.playerCol);
  c.writeLine(glyphText(s.playerGlyph));
  c.setColour(15, 0);
}

// Repaint mode puts the cell the player left back from the world map (a
// start cell stays a blank); empty mode clears the map cell under the player
// and leaves the screen alone.
void updateCell(Game& g) {
  GameState& s = g.state;
  WorldMap& m = g.map;
  if (s.restoreLeftCell == 1) {
    const size_t i = mapSlot(cellIndex(s.boardNumber, s.prevRow, s.prevCol));
    if (m.marker[i] != 1) {
      g.console.moveCursor(s.prevRow, s.prevCol);
      g.console.setColour(m.fg[i], m.bg[i]);
      g.console.writeLine(glyphText(m.glyph[i]));
    }
    s.restoreLeftCell = 0;
  } else {
    const size_t i = mapSlot(cellIndex(s.boardNumber, s.playerRow, s.playerCol));
    m.glyph[i] = 0;
    m.fg[i] = 0;
    m.bg[i] = 0;
    m.marker[i] = 0;
  }
}

}  // namespace qor
