#pragma once
// --continue: the world's save found and checked before any host starts, so
// a refusal touches nothing (the native program and the web page alike).
#include <optional>
#include <string>

#include "frontend/app/options.h"

namespace qor {

struct Game;

struct Continued {
  std::string worldPath;
  std::string gameBytes;
  std::string savePath;  // the file it was read from (empty: from a recording)
  // The MIDI file the continued game hands the driver again (as the game
  // names it, found in the folder it runs in); empty when it hands none.
  std::string tune;
};

// Whether the game's bytes make a game: tried on a game of its own. `tune`,
// when given, gets the MIDI file the game would hand the driver again.
bool holdsGame(const std::string& gameBytes, std::string* tune = nullptr);

// The save `--continue` goes on with: the world the command tail names
// (found in the current folder, else the newest save of a world of that
// file name wherever it is), or the newest save's without one. Nothing,
// with `error` set (one line), when there is none, the world changed
// since, or the save is damaged. `--music=off` leaves the tune out.
std::optional<Continued> openContinued(const Options& o, std::string& error);

// The continued game restored into `g` with the run's own choices over the
// save's (--music=off, --speaker), then played on from where it was saved.
[[noreturn]] void goOnWith(Game& g, const Continued& continued, const Options& o);

}  // namespace qor
