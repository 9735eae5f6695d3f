#pragma once
// Play: what a move or a shot does.
namespace qor {
struct Game;

// movement, walls and board edges
void moveTick(Game& g);
void handleEdges(Game& g);
void enterBoard(Game& g);
void drawPlayer(Game& g);
void updateCell(Game& g);

// pick-ups and doors
bool effectSoundAllowed(Game& g);
void takeHeart(Game& g);
void takeGem(Game& g);
void takeTorch(Game& g);
void takeAmmo(Game& g);
void takeKey(Game& g);
void meetDoor(Game& g);

// shooting
void fireShot(Game& g);
void advanceShot(Game& g);
void testShotCell(Game& g);
void breakCell(Game& g);
// The main loop's shot test, once per pass: the next step of a shot in
// flight, or its end once its last step is 0.3 s old or more.
void continueShot(Game& g);

}  // namespace qor
