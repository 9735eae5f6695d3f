#include "play/play.h"
#include "shell/game.h"

namespace qor {

void fireShot(Game&) {}
void advanceShot(Game&) {}
void testShotCell(Game&) {}
void breakCell(Game&) {}

}  // namespace qor
