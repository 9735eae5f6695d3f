#pragma once
// A recording replayed on the headless host in virtual time, as
// `qor --frontend=headless --replay` replays it, for the tools that make
// something of a run (a check, pictures, a film): a layer of theirs may
// watch everything the game shows, and the sound may go to a WAV file.
#include <functional>
#include <optional>
#include <string>

#include "frontend/app/options.h"
#include "frontend/app/recorded_run.h"
#include "world/game_state.h"

namespace qor {

struct ReplayedRun {
  int status = 0;          // the game's exit status
  std::string lastScreen;  // the .cells dump's text
  std::string lastState;   // the state dump's JSON
  GameState state;
  double seconds = 0;  // virtual seconds from the start to the end
  ReplayEnd end;       // against the recorded end
  std::string note;    // the replay host's line about how it went (empty: as recorded)
};

// Replays `rec` (opened by openReplay into `o`, named `name` in messages).
// `watch` gets the host the game would talk to and gives the one it talks
// to (a layer around it), or is empty. With o.audio Wav the sound goes to
// o.audioFile. Nothing, with `error` set, when the sound output fails.
std::optional<ReplayedRun> replayHeadless(const Options& o, const Recording& rec,
                                          const std::string& name,
                                          const std::function<Host&(Host&)>& watch,
                                          std::string& error);

}  // namespace qor
