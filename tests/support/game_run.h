#pragma once
// Runs the whole program in-process on the headless host, in a folder, with
// a key script, and keeps the game for inspection afterwards.
#include <memory>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "frontend/midi/midi_driver.h"
#include "support/headless_game.h"

namespace qor::test {

struct GameRun : HeadlessGame {
  using HeadlessGame::HeadlessGame;
  std::unique_ptr<MidiDriver> midi;  // resident at 81h, as in the program
  int status = -1;

  // The visible page: one row as UTF-8 text, or one cell.
  std::string row(int r) const;
  std::string text(int r, int c, int length) const;  // CP437 bytes
  Cell cell(int r, int c) const;
  const GameState& state() const { return game->state; }
};

// Runs startupMain in `dir` with the command-line words `args` and the key
// script `keys` until the program ends or the script is used up.
GameRun runGame(const std::string& dir, const std::vector<std::string>& args,
                const std::string& keys, double clock = kNoon, double keyGap = 0.1);
// The same on a headless host of the test's own kind.
GameRun runGame(const std::string& dir, const std::vector<std::string>& args,
                std::unique_ptr<HeadlessHost> host);

// The key script that answers the start-up up to the first board: the MIDI
// prompt, the title key and the configuration questions (no music, no
// speaker unless `speaker`).
std::string startKeys(bool speaker = false);

}  // namespace qor::test
