#include "shell/game.h"
#include "world/world.h"

namespace qor {

void loadWorld(Game& g) { g.state.worldLoadPending = 0; }

}  // namespace qor
