#include "frontend/record/recording.h"

#include <sys/mman.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "console/console.h"
#include "console/paths.h"
#include "frontend/host/headless/headless_host.h"
#include "frontend/record/recording_text.h"

namespace qor {

using namespace recording_text;

// ---------------------------------------------------------------- replay

ReplayHost::ReplayHost(Host& inner, Recording recording, Pace pace, double speed,
                       HeadlessHost* clock)
    : HostLayer(inner),
      rec_(std::move(recording)),
      pace_(pace),
      speed_(speed > 0 ? speed : 1.0),
      clock_(clock),
      events_(rec_),
      tod_(rec_.start) {
  if (pace_ == Pace::recorded) realBase_ = inner_.now();
}

double ReplayHost::position() {
  if (paused_) return base_;
  return base_ + (inner_.now() - realBase_) * speed_;
}

void ReplayHost::hurryTo(double at) {
  if (pace_ != Pace::recorded || !(at > position())) return;
  base_ = at;
  realBase_ = inner_.now();
}

void ReplayHost::askWatch() {
  if (!watch_ || pace_ != Pace::recorded) return;
  const ReplayWish w = watch_(position(), rec_.lastTime());
  const double speed = w.speed > 0 && w.speed <= 1000 ? w.speed : speed_;
  if (w.paused != paused_ || speed != speed_) {
    base_ = position();
    realBase_ = inner_.now();
    paused_ = w.paused;
    speed_ = speed;
  }
  if (w.hurryTo >= 0) hurryTo(w.hurryTo);
}

bool ReplayHost::usedUp() { return !events_.clock() && !events_.key(); }

double ReplayHost::nextEventAt() {
  double t = std::numeric_limits<double>::infinity();
  if (const RecordedClock* c = events_.clock()) t = c->at;
  if (const RecordedKey* k = events_.key()) t = std::min(t, k->at);
  return t;
}

void ReplayHost::checkStop() {
  if (pace_ != Pace::virtualTime || !rec_.stop) return;
  const RecordedStop& s = *rec_.stop;
  if (polls_ > s.poll || reads_ > s.read ||
      (polls_ == s.poll && reads_ == s.read && calls_ >= s.call)) {
    if (s.kind == "script") throw ScriptEnded{};
    throw ProgramExit{s.status};
  }
}

void ReplayHost::goLive(KeyBuffer& typed) {
  live_ = true;
  tookOver_ = !typed.empty();
  // The clock goes on from where the replay left it.
  todOffset_ = tod_ - inner_.timeOfDay();
  while (auto k = typed.take()) typed_.push(*k);
}

bool ReplayHost::waitFor(double at) {
  for (;;) {
    askWatch();
    const double now = inner_.now();
    if (position() >= at) return true;
    // Paused, or with controls that may change, the wait is short.
    double until = paused_ ? now + 0.1 : realBase_ + (at - base_) / speed_;
    if (watch_) until = std::min(until, now + 0.1);
    inner_.waitUntil(until);
    KeyBuffer typed;
    inner_.pumpInput(typed);
    if (!typed.empty()) {
      goLive(typed);
      return false;
    }
  }
}

void ReplayHost::gameKeyPoll() {
  if (pace_ == Pace::keyTimes) return inner_.gameKeyPoll();
  if (!live_) {
    ++polls_;
    calls_ = 0;
    pollPending_ = true;
  }
  inner_.gameKeyPoll();
}

void ReplayHost::gameClockRead() {
  if (pace_ == Pace::keyTimes) return inner_.gameClockRead();
  if (!live_) {
    ++reads_;
    calls_ = 0;
    readPending_ = true;
  }
  inner_.gameClockRead();
}

double ReplayHost::now() {
  if (pace_ == Pace::keyTimes) return inner_.now();
  if (live_) return inner_.now();
  ++calls_;
  checkStop();
  return pace_ == Pace::recorded ? inner_.now() : v_;
}

double ReplayHost::timeOfDay() {
  if (pace_ == Pace::keyTimes) return inner_.timeOfDay();
  if (!live_) {
    ++calls_;
    checkStop();
    if (readPending_) {
      readPending_ = false;
      for (const RecordedClock* c; (c = events_.clock()) && c->read <= reads_;) {
        const double at = c->at;
        if (pace_ == Pace::recorded && !waitFor(at)) break;
        tod_ = c->timeOfDay;
        v_ = std::max(v_, at);
        if (clock_) clock_->runTo(v_);
        events_.takeClock();
      }
    }
    if (!live_) return tod_;
  }
  return std::fmod(inner_.timeOfDay() + todOffset_ + 86400.0, 86400.0);
}

void ReplayHost::pumpInput(KeyBuffer& keys) {
  if (pace_ == Pace::keyTimes) return inner_.pumpInput(keys);
  if (!live_) {
    ++calls_;
    checkStop();
    if (pace_ == Pace::recorded) {
      KeyBuffer typed;
      inner_.pumpInput(typed);
      if (!typed.empty()) goLive(typed);
    }
  }
  if (!live_ && pollPending_) {
    pollPending_ = false;
    // The game rested until a key: the polls a run makes while it rests
    // change nothing, and their number follows how often it looked (a run
    // that polled on every tick made many), so the next key is this poll's.
    if (resting_ && events_.key()) polls_ = std::max(polls_, events_.key()->poll);
    resting_ = false;
    for (const RecordedKey* k; (k = events_.key()) && k->poll <= polls_;) {
      if (pace_ == Pace::recorded && !waitFor(k->at)) break;
      keys.push(k->key);
      v_ = std::max(v_, k->at);
      if (clock_) clock_->runTo(v_);
      events_.takeKey();
    }
    // Watching, the end of the recording leaves the game to the player.
    if (!live_ && pace_ == Pace::recorded && usedUp()) {
      KeyBuffer none;
      goLive(none);
    }
  }
  if (live_) {
    while (auto k = typed_.take()) keys.push(*k);
    inner_.pumpInput(keys);
  }
}

void ReplayHost::waitUntil(double deadline) {
  if (pace_ == Pace::keyTimes) return inner_.waitUntil(deadline);
  if (live_) return inner_.waitUntil(deadline);
  const bool untilKey = std::isinf(deadline);
  if (untilKey) resting_ = true;
  if (pace_ == Pace::recorded) {
    ++calls_;
    checkStop();
    if (untilKey) {
      // Resting, the game waits for the next recorded key (or the player's).
      if (const RecordedKey* k = events_.key()) waitFor(k->at);
      return;
    }
    // The game's waits go by as much faster as the replay does, so that it
    // gets through the recorded run's waits in time for the next event; an
    // event that is due already (the replay hurries on) waits for none.
    askWatch();
    const double t = inner_.now();
    if (nextEventAt() <= position())
      inner_.waitUntil(t);
    else
      inner_.waitUntil(t + std::max(0.0, deadline - t) / (paused_ ? 1.0 : speed_));
    return;
  }
  ++calls_;
  checkStop();
  if (untilKey && !events_.key()) {
    // Resting with no key left: the run ends as it did, at its recorded
    // stop (the polls up to it changed nothing), or a second after the
    // last event.
    v_ = std::max(v_, rec_.stop ? rec_.stop->at : rec_.lastTime() + 1.0);
    if (clock_) clock_->runTo(v_);
    if (rec_.stop) {
      polls_ = std::max(polls_, rec_.stop->poll + 1);
      checkStop();
    }
    throw ScriptEnded{};
  }
  // Virtual time runs on to the deadline, but not past the next recorded
  // event unless it stands there already (a wait for the speaker; resting,
  // the next key is the next poll's).
  if (deadline > v_) {
    const double limit = nextEventAt();
    if (v_ < limit)
      v_ = std::min(deadline, limit);
    else if (!untilKey)
      v_ = deadline;
    if (clock_) clock_->runTo(v_);
  }
  // One virtual second after the last event the replay ends once its keys
  // are given, also when the game did not read every recorded clock (a
  // prompt reads none). Keys the game never polls for (it went another way)
  // hold it a minute of virtual time at most.
  const bool keysGiven = !events_.key();
  if ((keysGiven && v_ >= rec_.lastTime() + 1.0) || v_ >= rec_.lastTime() + 60.0)
    throw ScriptEnded{};
}

namespace {

// `bytes` as a file read from memory: its descriptor, or -1.
int memoryFile(const std::string& bytes) {
#ifdef __EMSCRIPTEN__
  // The page has no memfd: a file of its memory's folder, already unlinked.
  char temp[] = "/tmp/qor-replay-XXXXXX";
  const int mem = ::mkstemp(temp);
  if (mem >= 0) ::unlink(temp);
#else
  const int mem = memfd_create("qor-replay", MFD_CLOEXEC);
#endif
  if (mem < 0 || !writeAll(mem, bytes)) {
    if (mem >= 0) ::close(mem);
    return -1;
  }
  ::lseek(mem, 0, SEEK_SET);
  return mem;
}

}  // namespace

int ReplayHost::embeddedFile(const std::string& name) {
  const RecordedFile* f = rec_.file(name);
  if (f == nullptr || !f->bytes) return -1;
  return memoryFile(*f->bytes);  // the recording's own bytes
}

int ReplayHost::fileOpened(const std::string& name, int fd) {
  const int mem = embeddedFile(name);
  if (mem < 0) return inner_.fileOpened(name, fd);
  if (fd >= 0) ::close(fd);
  return mem;
}

int ReplayHost::recordedFile(const std::string& name) {
  const int mem = embeddedFile(name);
  if (mem >= 0) return mem;
  // A world the game would create (missing when the run was recorded, or
  // not here now): an empty one in memory. A replay creates no file.
  const RecordedFile* f = rec_.file(name);
  if ((f != nullptr && f->missing) || openWouldCreate(name)) return memoryFile("");
  return inner_.recordedFile(name);
}

void ReplayHost::listedFiles(const std::string& pattern, DirectoryListing& listing) {
  inner_.listedFiles(pattern, listing);
  if (nextListing_ < rec_.listings.size() && rec_.listings[nextListing_].pattern == pattern)
    listing = rec_.listings[nextListing_].listing;
  ++nextListing_;
}

std::string ReplayHost::note() const {
  if (tookOver_) return "qor: the player took over the replay";
  if (live_ || pace_ == Pace::keyTimes) return {};
  const size_t left = events_.keysLeft();
  if (left > 0)
    return "qor: the replay ended before " + std::to_string(left) +
           " of the recording's keys (the run went differently)";
  return {};
}

}  // namespace qor
