#include "frontend/record/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "console/console.h"
#include "frontend/host/headless/key_script.h"
#include "frontend/media/output_file.h"
#include "frontend/media/printable_text.h"
#include "frontend/record/recording_text.h"

namespace qor {

using namespace recording_text;

// ---------------------------------------------------------------- recording

RecordingHost::RecordingHost(Host& inner, const std::string& path, const RecordingSetup& setup)
    : HostLayer(inner), path_(path), embed_(setup.embed) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // A file already there is replaced at the end, once the run has shown
    // it is none of the files the run reads (a world or tune named at a
    // prompt or by a save); meanwhile the lines go to a temporary file
    // beside it.
    replacing_ = std::make_unique<OutputFile>();
    std::string error;
    if (!replacing_->open(path, error))
      throw std::runtime_error("cannot create the recording " + printable(path) +
                               error.substr(error.find(": ")));
    fd_ = ::fileno(replacing_->stream());
    replaced_ = {st.st_dev, st.st_ino};
  } else {
    // A FIFO without a reader is refused at once, never waited for.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                 0666);
    if (fd_ < 0)
      throw std::runtime_error("cannot create the recording " + printable(path) + ": " +
                               std::strerror(errno));
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  }
  if (::fstat(fd_, &st) == 0) written_ = {st.st_dev, st.st_ino};
  now0_ = inner_.now();
  const double start = inner_.timeOfDay();
  lastTick_ = tickOf(start);
  line(headerLines(setup, start));
}

RecordingHost::~RecordingHost() {
  // Ended without its end (a run that did not finish): what was recorded
  // is whole up to its last line.
  std::string ignored;
  if (replacing_)
    replacing_->commit(ignored);
  else if (fd_ >= 0)
    ::close(fd_);
}

void RecordingHost::abandon() {
  if (replacing_)
    replacing_.reset();  // the file it would replace stays
  else if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

void RecordingHost::line(const std::string& text) {
  if (fd_ >= 0 && !writeAll(fd_, text)) {
    // A full disk: the game goes on without the rest of its recording, and
    // the run fails at its end.
    failure_ = "cannot write the recording " + path_ + ": " + std::strerror(errno);
    abandon();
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
inline auto RecordingHost::guard(F&& f) -> decltype(f()) {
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

void RecordingHost::finish(int status, const std::string& lastScreen, const std::string& lastState,
                           const std::vector<NamedFile>& named) {
  if (finished_) return;
  finished_ = true;
  if (const std::string why = replacing_ ? outputOverInput({{"--record=", path_}}, named) : "";
      !why.empty()) {
    failure_ = why;
    abandon();
  }
  line(endLines(lastScreen, lastState, status));
  if (replacing_) {
    std::string error;
    if (!replacing_->commit(error))
      failure_ = "cannot write the recording " + path_ + error.substr(error.find(": "));
    replacing_.reset();
  } else if (fd_ >= 0) {
    if ((::fsync(fd_) != 0 && errno != EINVAL) || ::close(fd_) != 0)
      failure_ = "cannot write the recording " + path_ + ": " + std::strerror(errno);
  }
  fd_ = -1;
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
  // The keys go straight into the game's buffer, as without a recording (a
  // paste waits there for room); each is written down as it enters it. The
  // buffer is the game's console's, which ends before this host.
  if (watched_ != &keys) {
    keys.setEntryWatch([this](const std::string& key) { keyEntered(key); });
    watched_ = &keys;
  }
  // A key met by the game's poll is its key; one that came during a wait
  // is the next poll's.
  pumpPoll_ = pollPending_ ? polls_ : polls_ + 1;
  inPump_ = true;
  try {
    guard([&] { inner_.pumpInput(keys); });
  } catch (...) {
    inPump_ = false;
    throw;
  }
  inPump_ = false;
  pollPending_ = false;
}

void RecordingHost::keyEntered(const std::string& key) {
  if (finished_) return;
  // Outside a pump a typed key enters as the game takes one: the next
  // poll's.
  line(keyLine(RecordedKey{inPump_ ? pumpPoll_ : polls_ + 1, elapsedNow(), key}));
}

void RecordingHost::waitUntil(double deadline) {
  ++calls_;
  guard([&] { inner_.waitUntil(deadline); });
}

int RecordingHost::fileOpened(const std::string& name, int fd) {
  return noteFile(name, inner_.fileOpened(name, fd));
}

int RecordingHost::recordedFile(const std::string& name) {
  const int fd = inner_.recordedFile(name);
  return fd >= 0 ? noteFile(name, fd) : -1;
}

int RecordingHost::noteFile(const std::string& name, int fd) {
  // A file the run reads is never recorded over: the recording stops, and
  // a file it would have replaced stays as it was.
  if (struct stat st{}; fd_ >= 0 && ::fstat(fd, &st) == 0) {
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    if (id == replaced_ || id == written_) {
      failure_ = "--record=" + printable(path_) + " is " + printable(name) +
                 ", a file the run reads: an output never overwrites an input";
      abandon();
    }
  }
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
