// The shot: fired with the space bar in the direction of the last arrow key,
// one cell per step, shown as a small circle for a clock tick at each cell.
// It stops at the board edge or at the first cell that does not read as a
// space, and breaks a 177 cell (emptied in the map, left on the screen).
#include <string>

#include "play/play.h"
#include "world/game.h"
#include "world/glyphs.h"
#include "world/world.h"

namespace qor {

namespace {

bool isDirection(const std::string& word) {
  return word == "Up" || word == "Down" || word == "Left" || word == "Right";
}

// The shot's next cell, shotStep cells from its origin along shotWord.
struct Spot {
  float row, col;
};

Spot nextCell(const GameState& s) {
  if (s.shotWord == "Up") return {s.shotRow - s.shotStep, s.shotCol};
  if (s.shotWord == "Down") return {s.shotRow + s.shotStep, s.shotCol};
  if (s.shotWord == "Left") return {s.shotRow, s.shotCol - s.shotStep};
  return {s.shotRow, s.shotCol + s.shotStep};
}

bool offBoard(const GameState& s, Spot next) {
  if (s.shotWord == "Up") return next.row < 1;
  if (s.shotWord == "Down") return next.row > kBoardRows;
  if (s.shotWord == "Left") return next.col < 1;
  return next.col > kBoardCols;
}

// Busy wait until the clock is 0.05 s past the step, or has passed midnight.
void waitAfterStep(Game& g) {
  const float from = g.state.shotTime;
  for (;;) {
    const float now = g.console.readClock();
    if (now >= from + 0.05f || now < from) return;
    g.console.idle();
  }
}

}  // namespace

void fireShot(Game& g) {
  GameState& s = g.state;
  s.shotRow = s.playerRow;
  s.shotCol = s.playerCol;
  s.shotStep = 1;
  if (s.ammo == 0) return;
  s.ammo = s.ammo - 1;
  if (effectSoundAllowed(g)) g.console.playMusic("MBO2L32>c<c<c");
  refreshStatus(g);
  if (!isDirection(s.moveWord)) return;  // no arrow key yet: the shot is spent, nothing flies
  s.shotWord = s.moveWord;
  advanceShot(g);
}

void advanceShot(Game& g) {
  GameState& s = g.state;
  Console& c = g.console;
  if (!isDirection(s.shotWord)) return;
  const Spot next = nextCell(s);
  if (offBoard(s, next)) {
    s.shotTime = 0;
    return;
  }
  testShotCell(g);
  if (s.shotBreaks == 1) breakCell(g);
  if (s.shotHit == 1) {
    s.shotTime = 0;
    return;
  }
  c.moveCursor(next.row, next.col);
  c.setColour(15, 0);
  c.writeLine(std::string(1, static_cast<char>(248)));
  s.shotTime = c.readClock();
  waitAfterStep(g);
  c.moveCursor(next.row, next.col);
  c.setColour(15, 0);
  c.writeLine(" ");
  s.shotStep = s.shotStep + 1;
}

void testShotCell(Game& g) {
  GameState& s = g.state;
  s.shotHit = 0;
  s.shotBreaks = 0;
  const Spot next = nextCell(s);
  const int code = g.console.readCell(next.row, next.col);
  if (code == kBreakableGlyph)
    s.shotBreaks = 1;
  else if (code != 32)
    s.shotHit = 1;
}

// The origin moves onto the broken cell, which is emptied in the map; the
// screen keeps showing 177 until the cell is drawn again.
void breakCell(Game& g) {
  GameState& s = g.state;
  if (s.shotWord == "Up") s.shotRow = s.shotRow - s.shotStep;
  if (s.shotWord == "Down") s.shotRow = s.shotRow + s.shotStep;
  if (s.shotWord == "Left") s.shotCol = s.shotCol - s.shotStep;
  if (s.shotWord == "Right") s.shotCol = s.shotCol + s.shotStep;
  const size_t i = mapSlot(cellIndex(s.boardNumber, s.shotRow, s.shotCol));
  g.map.glyph[i] = 0;
  g.map.fg[i] = 0;
  g.map.bg[i] = 0;
  g.map.marker[i] = 0;
  s.shotHit = 1;
}

void continueShot(Game& g) {
  GameState& s = g.state;
  if (s.shotTime == 0) return;  // no shot in flight (also right after midnight)
  const float now = g.console.readClock();
  float age = now - s.shotTime;
  if (age < 0) age += 86400;  // the clock passed midnight since the last step
  if (age < 0.3f)
    advanceShot(g);
  else
    s.shotTime = 0;  // held too long (help, pause, cheat console, redraw): the shot is over
}

}  // namespace qor
