/*
 * Lets play tests lay out boards as text, drive the game's own routines step by step and read back
 * the map, the screen and the speaker queue. A test usually fills the map with board(), sets the
 * player with place(), then acts through press(), fly() or runMainLoop(). All of it works on the
 * one Game in rig_, so each step sees the state the last one left.
 */
#include "support/play_rig.h"

#include <gtest/gtest.h>

#include "play/play.h"
#include "shell/shell.h"
#include "world/glyphs.h"
#include "world/world.h"

namespace qor::test {

namespace {

struct Look {
  int glyph, fg, bg, marker;
};

// Turns one character of a board drawing into the four values of a map cell. A space gives the
// all-zero cell that mapCellEmpty() looks for, while '.' is a visible blank: glyph 32 on
// background 1.
Look legend(char c) {
  switch (c) {
    case ' ':
      return {0, 0, 0, 0};
    case '.':
      return {32, 7, 1, 0};
    case '@':
      return {kFaceGlyph, 15, 0, 1};
    case '#':
      return {kSolidWallGlyph, 7, 0, 0};
    case '%':
      return {kShadeWallGlyph, 7, 0, 0};
    case '^':
      return {kSpadeWallGlyph, 2, 0, 0};
    case '~':
      return {kBreakableGlyph, 6, 0, 0};
    case 'x':
      return {'X', 7, 0, 0};
    case 'h':
      return {kHeartGlyph, 12, 0, 0};
    case 'g':
      return {kGemGlyph, 11, 0, 0};
    case 't':
      return {kTorchGlyph, 6, 0, 0};
    case 'a':
      return {kAmmoGlyph, 11, 0, 0};
    case 'k':
      return {kKeyGlyph, 14, 0, 0};
    case 'D':
      return {kDoorGlyph, 0, 14, 0};
    default:
      // Fails the test but still returns an empty cell, so the rest of the board is laid out.
      ADD_FAILURE() << "no such cell in the legend: " << c;
      return {0, 0, 0, 0};
  }
}

}  // namespace

void PlayHost::present(const TextScreen& screen, const DisplayState& display) {
  HeadlessHost::present(screen, display);
  const Page& p = screen.visible();
  // Notes where character 248 stands at every present, in 1-based rows and columns. A shot that
  // stays put over two presents is listed twice.
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (p[r - 1][c - 1].ch == 248) shotSeen.emplace_back(r, c);
}

PlayRig::PlayRig(const std::string& keys, double clock)
    : rig_(std::make_unique<PlayHost>(clock, scriptOf(keys))) {
  GameState& st = rig_.game->state;
  // 129 is 81h, the vector the MIDI driver is resident at.
  st.midiVector = 129;
  st.health = 100;
  st.helpTop = 4;
  st.boardNumber = 1;
  st.worldLoadPending = 0;  // the map is laid out by the test
}

void PlayRig::put(int board, int row, int col, int glyph, int fg, int bg, int marker) {
  const size_t i = index(board, row, col);
  WorldMap& m = rig_.game->map;
  m.glyph[i] = static_cast<float>(glyph);
  m.fg[i] = static_cast<float>(fg);
  m.bg[i] = static_cast<float>(bg);
  m.marker[i] = static_cast<float>(marker);
}

// Rows and columns count from 1, and characters past kBoardCols are dropped. A short line leaves
// the cells after it as they were, whereas a space clears its cell. An '@' writes only the map
// cell; the player's position in the state comes from place().
void PlayRig::board(int number, std::initializer_list<std::string> rows) {
  int r = 1;
  for (const std::string& line : rows) {
    for (int c = 1; c <= static_cast<int>(line.size()) && c <= kBoardCols; ++c) {
      const Look l = legend(line[static_cast<size_t>(c - 1)]);
      put(number, r, c, l.glyph, l.fg, l.bg, l.marker);
    }
    ++r;
  }
}

void PlayRig::exits(int north, int south, int east, int west) {
  GameState& st = rig_.game->state;
  st.exitNorth = static_cast<float>(north);
  st.exitSouth = static_cast<float>(south);
  st.exitEast = static_cast<float>(east);
  st.exitWest = static_cast<float>(west);
}

void PlayRig::place(int row, int col) {
  GameState& st = rig_.game->state;
  st.playerRow = static_cast<float>(row);
  st.playerCol = static_cast<float>(col);
  st.playerGlyph = 2;
  st.playerFg = 15;
  st.playerBg = 0;
}

void PlayRig::draw() { redrawBoard(*rig_.game); }

// Hands the key straight to keyDispatch, past the host's key script, and redraws when the dispatch
// leaves the board marked as not drawn.
void PlayRig::press(const std::string& key) {
  rig_.game->state.keyInput = key;
  keyDispatch(*rig_.game);
  if (rig_.game->state.boardDrawn == 0) draw();
}

int PlayRig::fly() {
  int passes = 0;
  // The cap makes a shot that never ends return 1000 instead of hanging the test.
  while (rig_.game->state.shotTime != 0 && passes < 1000) {
    continueShot(*rig_.game);
    ++passes;
  }
  return passes;
}

// Used-up keys and a program exit are both ordinary ends here; swallowing them lets the test go on
// to inspect the state.
void PlayRig::runMainLoop() {
  try {
    mainLoop(*rig_.game);
  } catch (const ScriptEnded&) {
  } catch (const ProgramExit&) {
  }
}

// The same slot serves the glyph, fg, bg and marker arrays, so put() and mapCell() agree on a
// cell.
size_t PlayRig::index(int board, int row, int col) const {
  return mapSlot(
      cellIndex(static_cast<float>(board), static_cast<float>(row), static_cast<float>(col)));
}

std::vector<float> PlayRig::mapCell(int board, int row, int col) const {
  const size_t i = index(board, row, col);
  const WorldMap& m = rig_.game->map;
  return {m.glyph[i], m.fg[i], m.bg[i], m.marker[i]};
}

bool PlayRig::mapCellEmpty(int board, int row, int col) const {
  return mapCell(board, row, col) == std::vector<float>{0, 0, 0, 0};
}

std::string PlayRig::text(int row, int col, int length) const {
  std::string t;
  for (int i = 0; i < length; ++i) t += static_cast<char>(code(row, col + i));
  return t;
}

// The speaker's queue is what these tests see of the tunes.
std::vector<Speaker::Entry> PlayRig::queued() const {
  return rig_.game->console.speaker().pending();
}

void PlayRig::drain() {
  // Idles at most 100 times 0.1, that is 10 seconds of the host's virtual time, so a longer queue
  // may still hold entries afterwards.
  for (int i = 0; i < 100 && !queued().empty(); ++i) rig_.game->console.idleFor(0.1);
}

// Gives the entries to compare with queued(), made by a Speaker apart from the game's. The same
// one takes the tunes in order, and an illegal music string fails the test.
std::vector<Speaker::Entry> entriesOf(std::initializer_list<const char*> tunes) {
  Speaker speaker(Speaker::Hooks{[] {}, [] { ADD_FAILURE() << "illegal music string"; }});
  for (const char* tune : tunes) speaker.playMusic(tune);
  return speaker.pending();
}

}  // namespace qor::test
