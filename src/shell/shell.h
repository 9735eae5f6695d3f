#pragma once
// The game shell: start-up, the main loop, the configuration, help and exit
// screens, the cheat console and saved games.
#include <cstdint>
#include <string>
#include <string_view>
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
// `resumed`: a continued game enters at the inner level, its board on the
// screen already.
[[noreturn]] void mainLoop(Game& g, bool resumed = false);
void keyDispatch(Game& g);
// The board's screen: cleared, the sidebar, the status, and the board from
// the draw cursor on (no tick: a board shown without play, as the editor
// and the world tool show one, is this alone).
void drawBoardScreen(Game& g);
// The main loop's outer level: the draw cursor at the board's start, its
// screen drawn, the tick after the draw, the music started before the first
// crossing.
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

// Saved games. The bytes hold the whole game; restore refuses bytes that do
// not hold one (false) and then leaves the game's record as it was.
std::string saveGameBytes(Game& g);
bool restoreGameBytes(Game& g, std::string_view bytes, int64_t& musicPlace);
// The S key: the game saved now, a notice in the sidebar.
void saveGame(Game& g);
// A restored game goes on: the world file opened again, the tune loaded
// and resumed at its place, then the main loop.
[[noreturn]] void continueMain(Game& g, const std::string& worldFile, int64_t musicPlace);

void cheatConsole(Game& g);
void giveAllKeys(Game& g);
void giveEverything(Game& g);
void zapNeighbours(Game& g);

}  // namespace qor
