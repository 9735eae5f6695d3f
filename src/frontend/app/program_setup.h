#pragma once
// What the options ask of a run before the game starts: the answers given
// ahead as key texts, the front end chosen, and the demo world's folder.
#include <filesystem>
#include <string>

#include "frontend/app/options.h"
#include "frontend/media/output_file.h"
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

// The folder of the demo world: beside the program (the build tree), else
// ../share/games/qor/worlds from the program, else the installed one.
std::filesystem::path demoWorldsFolder();

// --demo: the files named on the command line made absolute, the current
// folder changed to the demo world's, the tail "DEMO". False with `error`
// when there is no demo world or a world name was given too.
bool prepareDemo(Options& o, std::string& error);

// The files a run reads that are known before it starts: the world named
// in the command tail (as the game names it, found as the game finds it),
// the MIDI file given ahead, the key-script file, the font, the SoundFont,
// the recording replayed and the settings file. A world or MIDI name typed
// at a prompt is not known yet.
std::vector<NamedFile> runInputs(const Options& o);

// The refusal of a run whose output would overwrite one of its inputs
// (one line), empty when none would. Replaying into a recording of the
// same name is allowed: the recording is read whole first.
std::string outputsOverInputs(const Options& o);

}  // namespace qor
