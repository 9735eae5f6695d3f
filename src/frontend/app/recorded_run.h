#pragma once
// What --record and --replay add to a run of the program.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend/app/options.h"
#include "frontend/host/headless/headless_host.h"
#include "frontend/record/recording.h"

namespace qor {

// Reads --replay's recording and folds what it recorded into `o` (the
// command tail, the start time, the options that change the run). Says on
// standard error when another version made it. Files that differ from the
// recorded ones (by checksum) stop it with a message unless --replay-force.
// Returns nothing with `status` set (2) when the run cannot go on.
std::optional<Recording> openReplay(Options& o, int& status);

// The headless host of a replay: a recorded headless run goes again with
// its keys at their exact virtual times (the same sound to the sample);
// any other recording through a ReplayHost in virtual time, the host the
// game talks to.
struct ReplayHosts {
  std::unique_ptr<HeadlessHost> headless;
  std::unique_ptr<ReplayHost> replay;
};
ReplayHosts headlessReplay(const Recording& recording);

// How a replay ended against the recorded end: the lines for standard
// error (empty: as recorded), and whether it went elsewhere (the last
// screen, state or exit status differ; the program then exits with 3).
struct ReplayEnd {
  std::vector<std::string> lines;
  bool elsewhere = false;
};
ReplayEnd checkReplayEnd(const Recording& recording, const std::string& name, int status,
                         const std::string& lastScreen, const std::string& lastState);

// The header of a recording of this run. A replay recorded again
// (`replayed`) keeps the replayed recording's host and clock source: its
// keys came by key poll as that recording's did, and replay so again (a
// virtual clock only where the replay's host keeps one), and embeds the
// files read when that recording did.
RecordingSetup recordingSetup(const Options& o, const std::string& host, bool virtualClock,
                              const Recording* replayed = nullptr);

}  // namespace qor
