#include "shell/game.h"
#include "shell/shell.h"

namespace qor {

void cheatConsole(Game&) {}
void giveAllKeys(Game&) {}
void giveEverything(Game&) {}
void zapNeighbours(Game&) {}

}  // namespace qor
