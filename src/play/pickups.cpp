// Pick-ups and doors: counters, key flags, the effect tunes and the emptied
// map cell. The screen is left alone; the tick draws the player over it.
#include "play/play.h"
#include "world/game.h"
#include "world/glyphs.h"

namespace qor {

namespace {

// The key slot of a colour as the map holds it.
int keySlotOf(float colour) { return keySlot(roundHalfEven(colour)); }

void playEffect(Game& g, const char* tune) {
  if (effectSoundAllowed(g)) g.console.playMusic(tune);
}

void emptyCellUnderPlayer(Game& g) {
  g.state.restoreLeftCell = 0;
  updateCell(g);
}

size_t cellUnderPlayer(const GameState& s) {
  return mapSlot(cellIndex(s.boardNumber, s.playerRow, s.playerCol));
}

}  // namespace

bool effectSoundAllowed(Game& g) {
  const GameState& s = g.state;
  float musicTime = 0;
  musicClock(g.console, s.midiStartTime, musicTime);
  return s.speakerEnabled == 1 && musicTime == 0 && s.quietMode == 0 && g.console.queuedNotes() < 5;
}

void takeHeart(Game& g) {
  playEffect(g, "MBO2L32EG<EG>EA");
  g.state.health = g.state.health + 50;
  emptyCellUnderPlayer(g);
}

void takeGem(Game& g) {
  GameState& s = g.state;
  playEffect(g, "MBO2L32>c<gec");
  s.health = s.health + 1;
  s.gems = s.gems + 1;
  s.score = s.score + 10;
  emptyCellUnderPlayer(g);
}

void takeTorch(Game& g) {
  playEffect(g, "MBO2L32caL16e");
  g.state.torches = g.state.torches + 1;
  emptyCellUnderPlayer(g);
}

void takeAmmo(Game& g) {
  playEffect(g, "MBO2L32cc+d");
  g.state.ammo = g.state.ammo + 5;
  emptyCellUnderPlayer(g);
}

// The key's slot comes from the foreground colour of the cell under the
// player on the board in play.
void takeKey(Game& g) {
  GameState& s = g.state;
  playEffect(g, "MBO2L32>cegcegceg>L16c");
  if (const int slot = keySlotOf(g.map.fg[cellUnderPlayer(s)])) s.key(slot) = 1;
  emptyCellUnderPlayer(g);
}

// A door's colour is its background. The key of its slot opens it and is
// used up; without it the step is refused and the door stays.
void meetDoor(Game& g) {
  GameState& s = g.state;
  const int slot = keySlotOf(g.map.bg[cellUnderPlayer(s)]);
  if (slot != 0 && s.key(slot) == 1) {
    s.key(slot) = 0;
    playEffect(g, "MBO2L32cgbcgb>L8c");
    emptyCellUnderPlayer(g);
  } else {
    playEffect(g, "MBO2L32<<gc");
    s.playerRow = s.prevRow;
    s.playerCol = s.prevCol;
  }
}

}  // namespace qor
