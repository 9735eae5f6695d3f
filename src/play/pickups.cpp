#include "play/play.h"
#include "shell/game.h"

namespace qor {

bool effectSoundAllowed(Game&) { return false; }
void takeHeart(Game&) {}
void takeGem(Game&) {}
void takeTorch(Game&) {}
void takeAmmo(Game&) {}
void takeKey(Game&) {}
void meetDoor(Game&) {}

}  // namespace qor
