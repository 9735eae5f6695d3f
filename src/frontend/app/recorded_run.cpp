/*
 * Carries a replay from its file to its verdict. The recording is loaded and its files are
 * compared with those found from the current folder, so a change of folder has to come first; then
 * its tail, start time and options replace those in `o`. Hosts built from the same recording feed
 * the keys back, and the final screen, state and status are compared with the recorded end. A run
 * that is itself recorded, replay or not, gets its header from the options as they stand by then.
 */
#include "frontend/app/recorded_run.h"

#include <cstdio>
#include <set>

#include <unistd.h>

#include "console/paths.h"
#include "frontend/app/program_setup.h"
#include "frontend/media/dump_diff.h"
#include "frontend/media/input_file.h"
#include "frontend/media/printable_text.h"

namespace qor {

std::optional<Recording> openReplay(Options& o, int& status) {
  // Set ahead so that each failing return below carries it. It stays 2 on success too, so the
  // returned optional tells the outcome, not `status`.
  status = 2;
  if (o.keys || o.keysFile) {
    std::fprintf(stderr,
                 "qor: --replay gives the recorded keys; it takes no --keys or --keys-file\n");
    return std::nullopt;
  }
  std::string error;
  auto rec = loadRecording(*o.replay, error);
  if (!rec) {
    std::fprintf(stderr, "qor: %s\n", error.c_str());
    status = 2;
    return std::nullopt;
  }
  if (rec->cutAtLine > 0)
    std::fprintf(stderr, "qor: %s ends in the middle of line %d; replaying it up to line %d\n",
                 printable(*o.replay).c_str(), rec->cutAtLine, rec->cutAtLine - 1);
  if (rec->programVersion != o.programVersion)
    std::fprintf(
        stderr,
        "qor: %s was recorded by qor %s; this is qor %s, so the run may go "
        "differently\n",
        printable(*o.replay).c_str(),
        rec->programVersion.empty() ? "(no version)" : printable(rec->programVersion).c_str(),
        o.programVersion.c_str());
  // Set by the first mismatch but acted on after the loop, so that one run reports all the files
  // that differ.
  bool differs = false;
  // Whether every file that is missing here is the demo world folder's
  // (a recording made on the web page, or with --demo).
  bool allInDemo = !o.demo;
  const std::filesystem::path demo = demoWorldsFolder();
  std::set<std::string> seen;
  for (const RecordedFile& f : rec->files) {
    // A file whose bytes the recording carries is not compared with the disk. Of several entries
    // for one name without bytes, the first one counts.
    if (f.bytes || !seen.insert(f.name).second) continue;
    const Resolved here = resolveCaseInsensitive(f.name);
    // Read only when it is a regular file, as the game reads files: a FIFO
    // would hold the replay, a device never end.
    std::string notRegular;
    std::optional<FileSum> sum;
    if (here.exists) {
      const int fd = openRegularFile(here.path, "", notRegular);
      if (fd >= 0) {
        sum = sumOfFd(fd);
        ::close(fd);
      }
    }
    std::string problem;
    // The order of the cases matters: a file that is not regular has no checksum either, so it has
    // to be caught before the case for unreadable files. A file recorded as missing has no
    // contents to compare, so it is settled before the checksums.
    if (here.exists && !notRegular.empty()) {
      problem = "is not a regular file here";
    } else if (f.missing) {
      if (sum) problem = "was missing when the run was recorded and is here now";
    } else if (!here.exists) {
      // A missing world file is created empty by the game.
      if (f.size != 0) problem = "is missing here";
    } else if (!sum) {
      problem = "cannot be read here";
    } else if (sum->sha256 != f.sha256) {
      problem = "differs from the recorded one (sha256 " + sum->sha256.substr(0, 12) +
                "... here, " + f.sha256.substr(0, 12) + "... recorded)";
    }
    if (problem.empty()) continue;
    differs = true;
    std::fprintf(stderr, "qor: the file %s %s\n", printable(f.name).c_str(), problem.c_str());
    // A file that is here but differs rules the demo folder out for good, since changing folder
    // would not explain it. Once false, this stays false and the demo copies are no longer read.
    allInDemo = allInDemo && !here.exists;
    if (allInDemo) {
      const Resolved there = resolveCaseInsensitive((demo / f.name).string());
      std::string why;
      const int fd = there.exists && !f.missing ? openRegularFile(there.path, "", why) : -1;
      std::optional<FileSum> demoSum;
      if (fd >= 0) {
        demoSum = sumOfFd(fd);
        ::close(fd);
      }
      // The demo folder's copy has to match the recorded checksum; one that is absent or
      // unreadable leaves demoSum empty and rules the folder out too.
      allInDemo = demoSum && demoSum->sha256 == f.sha256;
    }
  }
  // Tested before the general refusal, which would otherwise hide the more useful hint.
  // --replay-force passes both.
  if (differs && allInDemo && !o.replayForce) {
    std::fprintf(stderr,
                 "qor: not replaying %s here: its files are the demo world's, and qor --demo "
                 "--replay=%s replays it\n",
                 printable(*o.replay).c_str(), printable(*o.replay).c_str());
    status = 2;
    return std::nullopt;
  }
  if (differs && !o.replayForce) {
    std::fprintf(stderr, "qor: not replaying %s; --replay-force replays it anyway\n",
                 printable(*o.replay).c_str());
    status = 2;
    return std::nullopt;
  }
  // `o` changes from here on: if the recorded options are refused below, the tail and the clock
  // have already been replaced.
  o.args = rec->tail;
  o.clock = rec->start;
  // The options that change the run as they were in force then, wherever
  // they came from; this machine's settings file does not change them.
  if (!applyRecordedOptions(rec->options, o, error)) {
    std::fprintf(stderr, "qor: %s: %s\n", o.replay->c_str(), error.c_str());
    return std::nullopt;
  }
  return rec;
}

ReplayHosts headlessReplay(const Recording& rec) {
  ReplayHosts h;
  if (rec.virtualClock) {
    // The keys as the recording gives them, read from its file as they come.
    struct Feed {
      Recording keys;  // what RecordedEvents reads of the recording
      std::unique_ptr<RecordedEvents> events;
    };
    // RecordedEvents reads feed->keys, so the two live in one heap object, which the lambda's
    // shared_ptr keeps alive after this function returns.
    auto feed = std::make_shared<Feed>();
    feed->keys.start = rec.start;
    feed->keys.eventsPath = rec.eventsPath;
    feed->keys.keyCount = rec.keyCount;
    if (rec.eventsPath.empty()) feed->keys.keys = rec.keys;
    feed->events = std::make_unique<RecordedEvents>(feed->keys);
    // A run stopped by its script ends at that same time; otherwise one second is left after the
    // last recorded time, so 41.5 gives 42.5.
    const double end = rec.stop && rec.stop->kind == "script" ? rec.stop->at : rec.lastTime() + 1.0;
    h.headless = std::make_unique<HeadlessHost>(
        rec.start,
        [feed](double& at, std::string& key) {
          const RecordedKey* k = feed->events->key();
          if (!k) return false;
          at = k->at;
          key = k->key;
          // The time and text are copied out first, because takeKey moves the feed on from the key
          // that `k` points to.
          feed->events->takeKey();
          return true;
        },
        end);
    // The replay host works on the headless one. ReplayHosts declares `headless` first, so
    // `replay` is destroyed before the host it uses.
    h.replay = std::make_unique<ReplayHost>(*h.headless, rec, ReplayHost::Pace::keyTimes);
    return h;
  }
  // This host gets an empty script; the keys come from the recording through the ReplayHost around
  // it.
  h.headless = std::make_unique<HeadlessHost>(rec.start, KeyScript{}, 0.0);
  h.replay = std::make_unique<ReplayHost>(*h.headless, rec, ReplayHost::Pace::virtualTime, 1.0,
                                          h.headless.get());
  return h;
}

ReplayEnd checkReplayEnd(const Recording& rec, const std::string& name, int status,
                         const std::string& lastScreen, const std::string& lastState) {
  ReplayEnd e;
  // Without an end there is nothing to compare, so `elsewhere` stays false: an unchecked replay
  // does not count as a different one.
  if (!rec.endStatus) {
    e.lines.push_back("qor: " + name +
                      " has no end (the recorded run was cut short): the replay's end cannot "
                      "be checked against it");
    return e;
  }
  // Differences add up: status, screen and state can each add a line, and one is enough to set
  // `elsewhere`.
  auto differs = [&](const std::string& what) {
    e.lines.push_back("qor: the replay of " + name + " went elsewhere: " + what);
    e.elsewhere = true;
  };
  if (status != *rec.endStatus)
    differs("it ended with status " + std::to_string(status) + ", the recorded run with " +
            std::to_string(*rec.endStatus));
  // Each end the recording has is checked (an older qor wrote neither).
  if (!rec.lastScreen || !rec.lastState)
    e.lines.push_back("qor: " + name + " has no last " +
                      (rec.lastScreen  ? "state"
                       : rec.lastState ? "screen"
                                       : "screen and state") +
                      " (an older qor made it): that is not checked");
  if (rec.lastScreen)
    if (const std::string d = firstCellDifference(lastScreen, *rec.lastScreen, "recorded");
        !d.empty())
      differs("the last screen differs at " + d);
  if (rec.lastState)
    if (const std::string d = firstFieldDifference(lastState, *rec.lastState, "recorded");
        !d.empty())
      differs("the last state differs at " + d);
  return e;
}

RecordingSetup recordingSetup(const Options& o, const std::string& host, bool virtualClock,
                              const Recording* replayed) {
  RecordingSetup s;
  s.programVersion = o.programVersion;
  s.host = replayed ? replayed->host : host;
  // Both sides have to be virtual: a recording with a virtual clock replayed on a real-time host
  // gives false, and so does a real-time recording replayed headless.
  s.virtualClock = replayed ? replayed->virtualClock && virtualClock : virtualClock;
  s.tail = o.args;
  s.options = recordedOptions(o);
  // The option is the starting value, which a replayed recording can turn on but not off; one
  // carried file is enough.
  s.embed = o.recordEmbed;
  // Files the replayed recording carried, the new one carries too.
  if (replayed)
    for (const RecordedFile& f : replayed->files) s.embed = s.embed || f.bytes.has_value();
  return s;
}

}  // namespace qor
