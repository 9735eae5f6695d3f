#pragma once
// What the options ask of a run before the game starts: the answers given
// ahead as key texts, the front end chosen, and the demo world's folder.
#include <filesystem>
#include <string>

#include "frontend/app/options.h"
#include "world/startup_answers.h"

namespace qor {

// The keys a player would type for the answers given ahead: the MIDI name
// and Enter; "k" and "c" for the two questions of one answer, "y" or "n"
// for music and speaker, whenever either of those is given; a key for the
// title's wait and the last wait with --no-title.
StartupAnswers startupAnswers(const Options& o);

// The front end a run gets: Auto is the headless host when a key script is
// given, else the window where a desktop display is, else the terminal. Empty `error` unless the
// choice cannot run here (the terminal's standard input or output is not a terminal, or a key
// script is given to the terminal).
Frontend chooseFrontend(const Options& o, std::string& error);

// Where the run's sound goes (--audio).
AudioConfig audioConfig(const Options& o);

// The folder of the demo world: beside the program (the build tree), else
// ../share/games/qor/worlds from the program, else the installed one.
std::filesystem::path demoWorldsFolder();

// --demo: the files named on the command line made absolute, the current
// folder changed to the demo world's, the tail "DEMO". False with `error`
// when there is no demo world or a world name was given too.
bool prepareDemo(Options& o, std::string& error);

}  // namespace qor
