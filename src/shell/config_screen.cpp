#include "shell/game.h"
#include "shell/shell.h"

namespace qor {

void configScreen(Game&) {}

}  // namespace qor
