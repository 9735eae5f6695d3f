#pragma once
// The game shell: start-up, the main loop, the configuration, help and exit
// screens, and the cheat console.
#include <string>
#include <vector>

#include "console/host.h"

namespace qor {
struct Game;
struct GameState;

// The values the record holds when the program starts.
void setInitialState(GameState& s);
[[noreturn]] void startupMain(Game& g);
// The play itself, once the world file is open: the video set up, text
// mode, and the main loop from the board the state names. The game's start
// comes here after its questions, the editor's play from here directly.
[[noreturn]] void beginPlay(Game& g);
[[noreturn]] void mainLoop(Game& g);
void keyDispatch(Game& g);
// The main loop's outer level: screen cleared, sidebar, status and board
// drawn, the tick after the draw, the music started before the first crossing.
void redrawBoard(Game& g);
void setupVideo(Game& g);
enum class StartupMoment;
// Types the answer given ahead for this moment, if any, into the keyboard
// (once): the question then reads it as a key the player typed.
// Also tells the host what the question takes (promptKeysFor).
void typeAnswerAhead(Game& g, StartupMoment moment);
// What a gamepad's "yes" and "no" type at a start-up moment: at a file name
// prompt the only file `listed` (without its extension) and Enter, else
// Enter alone; Enter at the key waits; the one choice of the first two
// configuration questions; Y and N at the last two.
PromptKeys promptKeysFor(StartupMoment moment, const std::vector<std::string>& listed);
std::vector<std::string> fileNameKeys(const std::vector<std::string>& listed);

void configScreen(Game& g);
void helpScreen(Game& g);
void helpFrame(Game& g);
void helpKey(Game& g);
[[noreturn]] void exitScreen(Game& g);

void cheatConsole(Game& g);
void giveAllKeys(Game& g);
void giveEverything(Game& g);
void zapNeighbours(Game& g);

}  // namespace qor
