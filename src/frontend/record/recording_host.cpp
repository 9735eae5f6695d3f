#include "frontend/record/recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "console/console.h"
#include "frontend/host/headless/key_script.h"
#include "frontend/record/recording_text.h"

namespace qor {

using namespace recording_text;

// ---------------------------------------------------------------- recording

RecordingHost::RecordingHost(Host& inner, const std::string& path, const RecordingSetup& setup)
    : inner_(inner), path_(path), embed_(setup.embed) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0)
    throw std::runtime_error("cannot create the recording " + path + ": " + std::strerror(errno));
  now0_ = inner_.now();
  const double start = inner_.timeOfDay();
  lastTick_ = tickOf(start);
  line(headerLines(setup, start));
}

RecordingHost::~RecordingHost() {
  if (fd_ >= 0) ::close(fd_);
}

void RecordingHost::line(const std::string& text) {
  if (fd_ >= 0 && !writeAll(fd_, text)) {
    // A full disk: the game goes on without the rest of its recording, and
    // the run fails at its end.
    failure_ = "cannot write the recording " + path_ + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
  }
}

double RecordingHost::elapsedNow() {
  try {
    lastAt_ = inner_.now() - now0_;
  } catch (...) {  // the host is ending the run: the last moment known
  }
  return lastAt_;
}

void RecordingHost::stopLine(const char* kind, int status) {
  RecordedStop s{polls_, reads_, calls_, elapsedNow(), kind, status};
  line(stopLineText(s));
}

template <class F>
auto RecordingHost::guard(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const ProgramExit& e) {
    stopLine("exit", e.status);
    throw;
  } catch (const ScriptEnded&) {
    stopLine("script", 0);
    throw;
  }
}

void RecordingHost::finish(int status) {
  if (finished_) return;
  finished_ = true;
  line("end " + std::to_string(status) + "\n");
  if (fd_ >= 0) {
    if ((::fsync(fd_) != 0 && errno != EINVAL) || ::close(fd_) != 0)
      failure_ = "cannot write the recording " + path_ + ": " + std::strerror(errno);
    fd_ = -1;
  }
}

void RecordingHost::gameKeyPoll() {
  ++polls_;
  calls_ = 0;
  pollPending_ = true;
  inner_.gameKeyPoll();
}

void RecordingHost::gameClockRead() {
  ++reads_;
  calls_ = 0;
  readPending_ = true;
  inner_.gameClockRead();
}

double RecordingHost::now() {
  ++calls_;
  return guard([&] { return inner_.now(); });
}

double RecordingHost::timeOfDay() {
  ++calls_;
  const double t = guard([&] { return inner_.timeOfDay(); });
  if (readPending_) {
    readPending_ = false;
    if (const long tick = tickOf(t); tick != lastTick_) {
      lastTick_ = tick;
      line("clock " + std::to_string(reads_) + " " + exactNumber(t) + "\n");
    }
  }
  return t;
}

void RecordingHost::pumpInput(KeyBuffer& keys) {
  ++calls_;
  KeyBuffer arrived;
  guard([&] { inner_.pumpInput(arrived); });
  // A key met by the game's poll is its key; one that came during a wait
  // is the next poll's.
  const long poll = pollPending_ ? polls_ : polls_ + 1;
  pollPending_ = false;
  if (arrived.empty()) return;
  const double at = elapsedNow();
  while (auto key = arrived.take()) {
    if (keys.push(*key))
      line(keyLine(RecordedKey{poll, at, *key}));
    else
      line("# " + quoted(keyScriptName(*key)) + " dropped: the key buffer was full\n");
  }
}

void RecordingHost::waitUntil(double deadline) {
  ++calls_;
  guard([&] { inner_.waitUntil(deadline); });
}

int RecordingHost::fileOpened(const std::string& name, int fd) {
  fd = inner_.fileOpened(name, fd);
  RecordedFile f;
  f.name = name;
  std::string bytes;
  const auto sum = sumOfFd(fd, embed_ ? &bytes : nullptr, kLargestEmbeddedFile);
  if (!sum) {
    f.missing = true;  // not there, or not a file that can be read
  } else {
    f.size = sum->size;
    f.sha256 = sum->sha256;
  }
  line(fileLine(f));
  if (embed_ && sum && sum->kept) line("embed " + quoted(name) + " " + base64(bytes) + "\n");
  if (embed_ && sum && !sum->kept) line("# " + quoted(name) + " is too large to embed\n");
  return fd;
}

void RecordingHost::listedFiles(const std::string& pattern, DirectoryListing& listing) {
  inner_.listedFiles(pattern, listing);
  line(listingLine(RecordedListing{pattern, listing}));
}

}  // namespace qor
