#include "shell/game.h"
#include "world/world.h"

namespace qor {

void drawSidebar(Game&) {}
void refreshStatus(Game& g) {
  if (g.state.paused == 1) {
    g.console.waitKey();
    g.state.paused = 0;
  }
}

}  // namespace qor
