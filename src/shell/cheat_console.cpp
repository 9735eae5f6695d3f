// The "?" console: a ten-position field in the sidebar (row 6, columns
// 65..74) that takes one cheat word. Every write here ends its line.
#include <array>
#include <string>
#include <string_view>

#include "console/joined.h"
#include "shell/shell.h"
#include "world/game.h"

namespace qor {

namespace {

constexpr float kFieldRow = 6;
constexpr int kPositions = 10;

bool startsWith(const std::string& text, std::string_view word) {
  return text.compare(0, word.size(), word) == 0;
}

// A word counts in exactly lower or exactly upper case.
bool typed(const std::string& text, std::string_view lower, std::string_view upper) {
  return startsWith(text, lower) || startsWith(text, upper);
}

bool inBoard(float row, float col) {
  return row >= 1 && row <= kBoardRows && col >= 1 && col <= kBoardCols;
}

// Reads the field; returns the typed text (the ten slots joined).
std::string readField(Console& c) {
  std::array<std::string, kPositions + 1> slot{};  // slots 1..10
  int k = 1;
  for (;;) {
    c.moveCursor(kFieldRow, static_cast<float>(64 + k));
    c.setColour(15, 0);
    c.writeLine(joined("_", std::string(static_cast<size_t>(kPositions - k), ' ')));
    const std::string key = c.waitKey();
    slot[k] = key;
    if (static_cast<uint8_t>(key.back()) == 13) break;
    if (key == "\b") {
      if (k == 1)
        c.playTone(150, 3);  // the refusal tone, whatever the sound settings
      else
        --k;
      continue;
    }
    c.moveCursor(kFieldRow, static_cast<float>(64 + k));
    c.setColour(15, 0);
    c.writeLine(key);
    if (k == kPositions) break;
    ++k;
  }
  std::string text;
  for (int i = 1; i <= kPositions; ++i) text += slot[i];
  return text;
}

}  // namespace

void giveAllKeys(Game& g) {
  for (int k = 1; k <= 7; ++k) g.state.key(k) = 1;
}

void giveEverything(Game& g) {
  GameState& s = g.state;
  s.torches = s.torches + 100;
  s.ammo = s.ammo + 100;
  s.health = s.health + 1000;
  s.gems = s.gems + 100;
  s.score = s.score + 1000;
  giveAllKeys(g);
}

void zapNeighbours(Game& g) {
  GameState& s = g.state;
  const float r = s.playerRow, col = s.playerCol;
  const float cells[4][2] = {{r - 1, col}, {r + 1, col}, {r, col - 1}, {r, col + 1}};
  for (const auto& cell : cells) {
    if (!inBoard(cell[0], cell[1])) continue;
    g.console.moveCursor(cell[0], cell[1]);
    g.console.writeLine(" ");
  }
  // The start-cell marker stays, so the board still places the player there.
  for (const auto& cell : cells) {
    if (!inBoard(cell[0], cell[1])) continue;
    const size_t i = mapSlot(cellIndex(s.boardNumber, cell[0], cell[1]));
    g.map.glyph[i] = 0;
    g.map.fg[i] = 0;
    g.map.bg[i] = 0;
  }
}

void cheatConsole(Game& g) {
  Console& c = g.console;
  GameState& s = g.state;
  c.moveCursor(kFieldRow, 65);
  c.setColour(15, 0);
  c.writeLine(std::string(kPositions, ' '));

  const std::string text = readField(c);

  // No word begins another, so at most one of these applies.
  if (typed(text, "ammo", "AMMO")) s.ammo = s.ammo + 5;
  if (typed(text, "torch", "TORCH")) s.torches = s.torches + 3;
  if (typed(text, "gems", "GEMS")) s.gems = s.gems + 5;
  if (typed(text, "score", "SCORE")) s.score = s.score + 100;
  if (typed(text, "health", "HEALTH")) s.health = s.health + 50;
  if (typed(text, "keys", "KEYS")) giveAllKeys(g);
  if (typed(text, "zap", "ZAP")) zapNeighbours(g);
  if (typed(text, "quit", "QUIT")) exitScreen(g);
  if (typed(text, "beta1", "BETA1")) giveEverything(g);
  if (typed(text, "quake", "QUAKE")) c.shakeScreen();

  float clock = 0;  // stays 0 while no MIDI play has been started
  musicClock(c, s.midiStartTime, clock);
  if (s.speakerEnabled == 1 && clock == 0 && s.quietMode == 0) c.playTone(150, 5);

  c.moveCursor(kFieldRow, 65);
  c.setColour(0, 1);
  c.writeLine(std::string(kPositions, ' '));
}

}  // namespace qor
