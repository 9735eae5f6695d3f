#pragma once
// What the options ask of a run before the game starts: the answers given
// ahead as key texts, the sound, and the demo world's folder.
#include <filesystem>
#include <memory>
#include <string>

#include "frontend/app/continue_game.h"
#include "frontend/app/options.h"
#include "frontend/media/output_file.h"
#include "frontend/midi/midi_driver.h"
#include "world/game.h"
#include "world/startup_answers.h"

namespace qor {

// The keys a player would type for the answers given ahead: the MIDI name
// and Enter; "k" and "c" for the two questions of one answer, "y" or "n"
// for music and speaker, whenever either of those is given; a key for the
// title's wait and the last wait with --no-title.
StartupAnswers startupAnswers(const Options& o);

// Where the run's sound goes (--audio).
AudioConfig audioConfig(const Options& o);

// The resident MIDI driver of `game` with the options' SoundFont, installed,
// and the mix as the options ask (speaker filter, volumes). `realtime`: the
// music rendered ahead on a thread of its own (a real-time host playing to
// the sound device). The game and the editor's play both start so.
std::unique_ptr<MidiDriver> installGameSound(Game& game, const Options& o, bool realtime);

// The folder of the demo world: beside the program (the build tree), else
// ../share/games/qor/worlds from the program, else the installed one.
std::filesystem::path demoWorldsFolder();

// --demo: the current folder changed to the demo world's (the options'
// paths were made absolute as they were read), the tail "DEMO". False with `error` when
// there is no demo world or a world name was given too.
bool prepareDemo(Options& o, std::string& error);

// --continue: the current folder changed to the continued world's, where
// the game goes on as it ran there (its MIDI file is found there; the
// options' paths were made absolute as they were read). False with `error`
// when the folder cannot be entered or the tune the game hands the driver
// again is not there.
bool enterContinuedFolder(const Continued& continued, std::string& error);

// The files a run reads that are known before it starts: the world named
// in the command tail (as the game names it, found as the game finds it),
// the MIDI file given ahead, the key-script file, the font, the SoundFont,
// the recording replayed and the settings file. A world or MIDI name typed
// at a prompt is not known yet.
std::vector<NamedFile> runInputs(const Options& o);

// The refusal of a run whose output would overwrite one of its inputs
// (one line), empty when none would: those of runInputs and `more` (the
// save continued and its world, once known). The recording replayed is an
// input like any other: it is not recorded over.
std::string outputsOverInputs(const Options& o, const std::vector<NamedFile>& more = {});

// --desktop, as a desktop entry starts the game: a world file named (a file
// manager's) plays in its own folder, where its music is (the current
// folder changed to it, the tail its name); none, the demo world.
bool prepareDesktop(Options& o, std::string& error);

}  // namespace qor
