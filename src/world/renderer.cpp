#include "shell/game.h"
#include "world/world.h"

namespace qor {

void drawBoard(Game& g) {
  if (g.state.worldLoadPending == 1) loadWorld(g);
  g.state.boardDrawn = 1;
}

}  // namespace qor
