#include "play/play.h"
#include "shell/game.h"

namespace qor {

void moveTick(Game&) {}
void handleEdges(Game&) {}
void enterBoard(Game&) {}
void drawPlayer(Game&) {}
void updateCell(Game&) {}

}  // namespace qor
