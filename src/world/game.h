#pragma once
// One game: the console it runs on, the shared record and the world map.
// Every routine of the game takes it by reference.
#include "console/console.h"
#include "world/game_state.h"
#include "world/startup_answers.h"
#include "world/world_map.h"

namespace qor {

struct Game {
  explicit Game(Host& host, std::vector<std::string> args = {}) : console(host, std::move(args)) {}

  Console console;
  GameState state;
  WorldMap map;
  // Typed at their questions during start-up; none by default.
  StartupAnswers answers;

  // Private values of the main loop and the music start, kept for the run.
  float loopMusicTime = 0;
  float musicStartClock = 0;
};

}  // namespace qor
