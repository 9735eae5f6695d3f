#pragma once
// One game: the console it runs on, the shared record and the world map.
// Every routine of the game takes it by reference.
#include <array>
#include <cstdint>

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

  // What the last status refresh wrote and how it left the console: a
  // refresh that would write the very same over an unchanged screen (the
  // main loop's, many times a second while the music plays) writes nothing.
  struct StatusShown {
    bool valid = false;
    std::array<float, 16> values{};  // counters, keys, modes, the clock's whole seconds
    uint64_t activity = 0;           // the console's, after the refresh
    int cursorRow = 0, cursorCol = 0, activePage = 0;
    uint8_t attribute = 0;
  } statusShown;
};

}  // namespace qor
