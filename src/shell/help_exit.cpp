#include "shell/game.h"
#include "shell/shell.h"

namespace qor {

void helpScreen(Game& g) { g.state.boardDrawn = 0; }
void helpFrame(Game&) {}
void helpKey(Game&) {}
void exitScreen(Game& g) {
  g.console.closeWorldFile();
  throw ProgramExit{0};
}

}  // namespace qor
