#pragma once
// One run of the game, for every program that plays it: the host stack (the
// front end the options choose, or a host already open; the recording or
// the replay around it), the console and the game, the sound, the saves,
// the play, and its end (the last picture, the dumps, what is remembered,
// the lines for standard error, the exit status). The game's main, the web
// page's main and the editor's play from here are its callers.
#include <functional>
#include <string>

#include "console/catches.h"
#include "frontend/app/options.h"

namespace qor {

struct Game;
class Host;

struct RunRequest {
  const Options& options;
  // A host already open that the game plays on (the editor's, which it
  // keeps): no front end is opened or shut down, no saves are kept, nothing
  // is written or remembered at the end. Null: the front end the options
  // choose, with all of that.
  Host* host = nullptr;
  // That host plays the console's sound itself (the page's): no sound
  // output of the run's own.
  bool hostPlaysSound = false;
  // What the game plays once it is set up; unset: the start-up as the
  // options ask (or the game --continue goes on with).
  std::function<void(Game&)> play = {};
  // A layer the caller puts round the front end's host, under the replay
  // and the recording (a test's scripted gamepad): given the host, the one
  // the run goes on with, the caller's to keep. Unset: none.
  std::function<Host&(Host&)> around = {};
  // Where the run's lines go (one each, no line end): a reason the run
  // cannot start or an output failed ("qor: ..."), the game's exit note.
  // Unset: standard error.
  std::function<void(const std::string&)> say = {};
  // A layer of the caller's around the host the game talks to (a tool
  // keeping every picture of a replay): given that host, it gives the one
  // the game talks to instead. Unset: none.
  std::function<Host&(Host&)> watch = {};
};

struct RunEnd {
  int status = 0;             // the program's exit status
  std::string exitNote = {};  // what the game said on leaving (also said), else empty
  // The game's last screen (the .cells dump's text) and state (the state
  // dump's JSON), and on the headless host its virtual seconds then; empty
  // and 0 for a run that did not start.
  std::string lastScreen = {}, lastState = {};
  double seconds = 0;
};

QOR_CATCHES RunEnd runGame(const RunRequest& request);

// The game's main: one run of the program with parsed options, on the
// front end they choose. Returns the exit status; problems before the game
// starts (a bad key script, say) are one line on standard error and 2.
int runProgram(const Options& options);

}  // namespace qor
