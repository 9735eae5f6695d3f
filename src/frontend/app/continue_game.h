#pragma once
// --continue: the world's save found and checked before any host starts, so
// a refusal touches nothing (the native program and the web page alike).
#include <optional>
#include <string>

#include "frontend/app/options.h"

namespace qor {

struct Continued {
  std::string worldPath;
  std::string gameBytes;
  std::string savePath;  // the file it was read from (empty: from a recording)
};

// Whether the game's bytes make a game: tried on a game of its own.
bool holdsGame(const std::string& gameBytes);

// The save `--continue` goes on with: the world the command tail names, or
// the newest save's without one. Nothing, with `error` set (one line), when
// there is none, the world changed since, or the save is damaged.
std::optional<Continued> openContinued(const Options& o, std::string& error);

}  // namespace qor
