#include "frontend/midi/midi_driver.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <numbers>

#include "console/console.h"
#include "console/paths.h"

namespace qor {

namespace {

// The General MIDI SoundFonts a Debian system may have, best first.
const char* const kSystemSoundFonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf3/FluidR3_GM.sf3",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",   "/usr/share/sounds/sf3/MuseScore_General.sf3",
};

constexpr int kChunk = 1024;          // frames the renderer does at a time
constexpr float kQuiet = 1e-4f;       // a tail below this (-80 dB) has ended
constexpr int kQuietChunksToEnd = 4;  // ... for about 85 ms
constexpr float kToSample = 32767.0f / MidiDriver::kHeadroom;
constexpr float kFromSample = MidiDriver::kHeadroom / 32767.0f;

// Everything readable from `fd`, up to one byte past the largest MIDI file
// read; closes it. `failed` when a read fails.
std::vector<char> readAll(int fd, bool& failed) {
  std::vector<char> bytes;
  failed = false;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > kMidiFileLimit) break;
  }
  ::close(fd);
  return bytes;
}

// A file the synthesizer can load: a regular file that can be read. Asked
// without opening it, so a FIFO or a device never holds the game.
bool readable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

int64_t frameOf(int64_t micros) { return (micros * (kSampleRate / 1000) + 500) / 1000; }

int16_t toSample(float v) {
  return static_cast<int16_t>(std::lrint(std::clamp(v * kToSample, -32767.0f, 32767.0f)));
}

}  // namespace

struct MidiDriver::Song {
  MidiSong midi;
  std::vector<MidiSound> sounds;  // the notes it plays
  int64_t length = 1;             // frames a pass lasts
  bool onePass = true;
};

MidiDriver::MidiDriver(Console& console, std::string soundfont)
    : console_(console), soundfontOption_(std::move(soundfont)) {}

MidiDriver::~MidiDriver() {
  if (installed_) {
    console_.setInterruptHandler(kMidiVector, {});
    console_.mixer().setMidiSource(nullptr);  // waits for a render under way
  }
  stopRenderer();
  std::lock_guard<std::mutex> hold(synthMutex_);
  synth_.reset();
}

void MidiDriver::install() {
  console_.setInterruptHandler(kMidiVector, [this](RegisterBlock& r) { handle(r); });
  console_.mixer().setMidiSource(this);
  installed_ = true;
}

void MidiDriver::handle(RegisterBlock& r) {
  switch (r.bx) {
    case kMidiLoad:
      r.ax = load(console_.cpu().readString(r.dx, r.ax)) ? 0 : 0xFFFF;
      break;
    case kMidiStart:
      if (start()) {
        r.ax = 0;
      } else {
        r.ax = 0xFFFF;
        console_.setExitNote("MIDI music could not start: " + error_);
      }
      break;
    case kMidiStop:
      stop();
      r.ax = 0;
      break;
    case kMidiPlace: {
      const int64_t place = playing() ? savedPlace() : -1;
      r.cx = place < 0 ? 0 : 0xFFFF;
      const auto p = static_cast<uint32_t>(std::max<int64_t>(place, 0));
      r.ax = static_cast<uint16_t>(p & 0xFFFF);
      r.dx = static_cast<uint16_t>(p >> 16);
      break;
    }
    case kMidiStartAt:
      if (startAt(static_cast<int64_t>(r.dx) << 16 | r.ax)) {
        r.ax = 0;
      } else {
        r.ax = 0xFFFF;
        console_.setExitNote("MIDI music could not start: " + error_);
      }
      break;
    default:
      break;  // not a function of this driver: nothing changes
  }
}

bool MidiDriver::load(const std::string& name) {
  error_.clear();
  // Whatever was loaded goes, with its sound.
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (playing_) fadeOutLocked();
    playing_ = false;
  }
  {
    std::lock_guard<std::mutex> synth(synthMutex_);  // waits for a chunk under way
    std::lock_guard<std::mutex> hold(mutex_);
    song_.reset();
    ++loads_;
    loopPeak_ = -1;
    pass_.reset();
    ring_.reset();
    tail_ = {};
    passRendered_ = ringWritten_ = 0;
    tailDone_ = false;
    ringGeneration_ = renderGeneration_ = -1;
  }
  if (name.empty()) {
    error_ = "no MIDI file name was given";
    return false;
  }
  const Resolved where = resolveCaseInsensitive(name);
  // Opened without waiting (a FIFO with no writer would hold the game for
  // good) and read only when it is a regular file.
  int fd = where.exists ? ::open(where.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      error_ = "the MIDI file " + name + " could not be read: it is not a regular file";
      return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  // The host sees the file: a recording notes it, a replay of a recording
  // that carries it hands back the recorded bytes to read instead.
  const int given = console_.host().fileOpened(name, fd);
  if (given != fd && fd >= 0) ::close(fd);
  if (given < 0) {
    error_ = "the MIDI file " + name + (where.exists ? " could not be read" : " was not found");
    return false;
  }
  struct stat st {};
  const bool sized = ::fstat(given, &st) == 0 && S_ISREG(st.st_mode);
  if (sized && static_cast<uintmax_t>(st.st_size) > kMidiFileLimit) {
    ::close(given);
    char mb[32];
    std::snprintf(mb, sizeof mb, "%.1f", static_cast<double>(st.st_size) / (1 << 20));
    error_ = "the MIDI file " + name + " is too large to play: " + mb + " MB (at most " +
             std::to_string(kMidiFileLimit >> 20) + " MB)";
    return false;
  }
  bool readFailed = false;
  std::vector<char> whole = readAll(given, readFailed);  // closes it
  if (readFailed) {
    error_ = "the MIDI file " + name + " could not be read";
    return false;
  }
  if (whole.size() > kMidiFileLimit) {
    error_ = "the MIDI file " + name + " is too large to play (at most " +
             std::to_string(kMidiFileLimit >> 20) + " MB)";
    return false;
  }
  MidiReadResult read = readMidiFile(std::string_view(whole.data(), whole.size()));
  whole = {};  // the events are all that is kept
  if (!read.song) {
    error_ = "the MIDI file " + name + " is not a standard MIDI file: " + read.problem;
    return false;
  }
  auto song = std::make_shared<Song>();
  song->midi = std::move(*read.song);
  song->sounds = soundsPlayed(song->midi);
  song->length = std::max<int64_t>(1, frameOf(song->midi.lengthMicros));
  song->onePass = static_cast<double>(song->length) <= kOnePassSeconds * kSampleRate;

  std::lock_guard<std::mutex> synth(synthMutex_);
  std::lock_guard<std::mutex> hold(mutex_);
  // Not zeroed: pages of the buffer take memory only once they are written.
  if (song->onePass) {
    pass_.reset(new int16_t[static_cast<size_t>(song->length)]);
  } else {
    ringSize_ = static_cast<int64_t>(kRingSeconds * kSampleRate);
    ring_.reset(new int16_t[static_cast<size_t>(ringSize_)]);
  }
  // A synthesizer without what the new tune plays is made again for it.
  if (synth_ && !synth_->hasSounds(song->sounds)) {
    synthReady_.store(false, std::memory_order_release);
    synth_.reset();
  }
  song_ = std::move(song);
  return true;
}

std::vector<std::string> MidiDriver::soundFontCandidates(const std::string& option,
                                                         const std::string& setting) {
  // A SoundFont named by the user is the only one tried: playing some other
  // one instead would hide the mistake.
  if (!option.empty()) return {option};
  if (!setting.empty()) return {setting};
  return {std::begin(kSystemSoundFonts), std::end(kSystemSoundFonts)};
}

bool MidiDriver::ensureSynth() {
  // Set up once: later starts do not wait for a render step under way.
  if (synthReady_.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> hold(synthMutex_);
  if (synth_) return true;
  const char* env = std::getenv("QOR_SOUNDFONT");
  const std::vector<std::string> candidates = soundFontCandidates(soundfontOption_, env ? env : "");
  const bool chosen = !soundfontOption_.empty() || (env && *env);

  // The synthesizer is loaded now, at the first start: a run without music
  // never loads it. Its messages are caught from here on (kept for the end).
  std::vector<std::string> readableFonts;
  for (const std::string& path : candidates)
    if (readable(path)) readableFonts.push_back(path);
  OpenedSynthesizer opened = openSynthesizer(readableFonts, song_->sounds);
  if (!opened.error.empty()) {
    error_ = opened.error;
    return false;
  }
  const std::string& tried = opened.tried;
  const std::string& loaded = opened.soundFont;
  if (!opened.synth) {
    if (chosen && !tried.empty())
      error_ = "the SoundFont " + tried + " could not be loaded";
    else if (chosen && std::filesystem::exists(candidates.front()))
      error_ =
          "the SoundFont " + candidates.front() + " could not be read: it is not a regular file";
    else if (chosen)
      error_ = "the SoundFont " + candidates.front() + " was not found";
    else
      error_ = "no SoundFont found; install a GM SoundFont or pass --soundfont";
    return false;
  }
  synth_ = std::move(opened.synth);
  soundFontPath_ = loaded;
  synthReady_.store(true, std::memory_order_release);
  return true;
}

bool MidiDriver::startAt(int64_t place) {
  if (!start()) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  position_ = std::max<int64_t>(place, 0);
  return true;
}

int64_t MidiDriver::savedPlace() const {
  std::lock_guard<std::mutex> hold(mutex_);
  int64_t p = position_;
  // A place past 32 bits (a day of play) is the same place of a later pass.
  if (song_ && song_->length > 0 && p > 0xFFFFFFFF)
    p = song_->length + (p - song_->length) % song_->length;
  return std::min<int64_t>(p, 0xFFFFFFFF);
}

bool MidiDriver::start() {
  if (!song_) {
    if (error_.empty()) error_ = "no MIDI file is loaded";
    return false;
  }
  if (!passDone() && !ensureSynth()) return false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // A start while playing begins the tune again.
    if (playing_) fadeOutLocked();
    playing_ = true;
    ++generation_;
    position_ = 0;
  }
  wake_.notify_all();
  console_.mixer().wake();
  if (realtime_) startRenderer();
  error_.clear();
  return true;
}

void MidiDriver::stop() {
  bool was = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    was = playing_;
    if (playing_) fadeOutLocked();
    playing_ = false;
  }
  // An output that keeps seconds of the music queued drops them now.
  if (was) console_.mixer().wake();
}

bool MidiDriver::resting() {
  std::lock_guard<std::mutex> hold(mutex_);
  return !playing_ && fadeAt_ >= kFadeFrames;
}

bool MidiDriver::musicAlone() {
  std::lock_guard<std::mutex> hold(mutex_);
  return playing_;
}

bool MidiDriver::playing() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return playing_;
}

int64_t MidiDriver::tuneFrames() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return song_ ? song_->length : 0;
}

int64_t MidiDriver::position() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return position_;
}

bool MidiDriver::onePass() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return song_ && song_->onePass;
}

// ---------------------------------------------------------------- the renderer

void MidiDriver::startRenderer() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { renderLoop(); });
}

void MidiDriver::stopRenderer() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MidiDriver::renderLoop() {
  // Below the game and the audio output: it only has to stay ahead. (A
  // system without thread ids, the web page's, never runs this thread.)
#ifdef SYS_gettid
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      wake_.wait(hold, [this] { return quit_ || workLocked(); });
      if (quit_) return;
    }
    std::lock_guard<std::mutex> synth(synthMutex_);
    renderStep();
    releaseSynthWhenDone();
  }
}

bool MidiDriver::passDone() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return song_ && song_->onePass && tailDone_;
}

void MidiDriver::releaseSynthWhenDone() {
  // A tune held as one pass needs the synthesizer no more once the pass and
  // its tail are rendered: every later start plays the buffer. It goes with
  // its SoundFont's samples (most of the music's memory); a new load makes
  // another.
  if (!synth_ || !passDone()) return;
  synthReady_.store(false, std::memory_order_release);
  synth_.reset();
  // Its samples were allocated in pieces the C library keeps for reuse:
  // the free pages go back to the system now (GNU's C library; the web
  // page's synthesizer keeps its memory in a module of its own).
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void MidiDriver::waitRendered() {
  if (!realtime_ || !thread_.joinable()) {
    for (;;) {
      std::lock_guard<std::mutex> synth(synthMutex_);
      if (!renderStep()) return;
    }
  }
  std::unique_lock<std::mutex> hold(mutex_);
  done_.wait(hold, [this] { return !workLocked(); });
}

bool MidiDriver::workLocked() const {
  if (!song_ || !playing_ || !listening_) return false;
  if (song_->onePass) return passRendered_ < song_->length || !tailDone_;
  return ringGeneration_ != generation_ || ringWritten_ < position_ ||
         ringWritten_ - position_ < ringSize_;
}

bool MidiDriver::renderStep() {
  const std::shared_ptr<const Song> song = song_;
  if (!song || !synth_) return false;
  const auto& events = song->midi.events;
  const int64_t length = song->length;

  // What to do, decided under the shared lock.
  enum class Kind { pass, tail, ring } kind;
  int64_t from = 0;
  int n = 0;
  int generation = 0;
  bool seek = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!workLocked()) return false;
    generation = generation_;
    if (song->onePass) {
      if (passRendered_ < length) {
        kind = Kind::pass;
        from = passRendered_;
        n = static_cast<int>(std::min<int64_t>(kChunk, length - from));
      } else {
        kind = Kind::tail;
        from = static_cast<int64_t>(tail_.size());
        n = kChunk;
      }
    } else {
      kind = Kind::ring;
      if (ringGeneration_ != generation_ || position_ > ringWritten_) {
        seek = true;
        from = position_;
      } else {
        from = ringWritten_;
      }
      n = static_cast<int>(std::min<int64_t>(kChunk, position_ + ringSize_ - from));
      if (n <= 0) return false;
    }
  }

  auto send = [&](const MidiEvent& e) {
    const int ch = e.status & 0x0F;
    switch (e.status & 0xF0) {
      case 0x80:
        synth_->noteOff(ch, e.data1);
        held_[ch][e.data1 >> 4] &= static_cast<uint16_t>(~(1u << (e.data1 & 15)));
        break;
      case 0x90:
        if (e.data2 == 0) {
          synth_->noteOff(ch, e.data1);
          held_[ch][e.data1 >> 4] &= static_cast<uint16_t>(~(1u << (e.data1 & 15)));
        } else {
          synth_->noteOn(ch, e.data1, e.data2);
          held_[ch][e.data1 >> 4] |= static_cast<uint16_t>(1u << (e.data1 & 15));
        }
        break;
      case 0xA0:
        synth_->keyPressure(ch, e.data1, e.data2);
        break;
      case 0xB0:
        synth_->controlChange(ch, e.data1, e.data2);
        break;
      case 0xC0:
        synth_->programChange(ch, e.data1);
        break;
      case 0xD0:
        synth_->channelPressure(ch, e.data1);
        break;
      case 0xE0:
        synth_->pitchBend(ch, e.data1 | (e.data2 << 7));
        break;
      default:
        if (e.status == 0xF0 && e.sysexLength > 0)
          synth_->sysex(song->midi.sysex.data() + e.sysexOffset, static_cast<int>(e.sysexLength));
        break;
    }
  };
  auto releaseHeld = [&] {
    for (int ch = 0; ch < 16; ++ch)
      for (int k = 0; k < 128; ++k)
        if (held_[ch][k >> 4] & (1u << (k & 15))) synth_->noteOff(ch, k);
    std::fill(&held_[0][0], &held_[0][0] + 16 * 8, uint16_t{0});
  };
  auto reset = [&] {
    synth_->reset();
    std::fill(&held_[0][0], &held_[0][0] + 16 * 8, uint16_t{0});
    nextEvent_ = 0;
    seqFrame_ = seqPassStart_ = 0;
    inTail_ = false;
    quietChunks_ = 0;
  };
  // Sends what is due at seqFrame_; a ring's tune starts its next pass when
  // its last event's moment has come.
  auto dispatch = [&](bool loop) {
    for (;;) {
      while (nextEvent_ < events.size() &&
             seqPassStart_ + frameOf(events[nextEvent_].micros) <= seqFrame_) {
        // Millions of events at one moment must not hold up the end.
        if (quit_.load(std::memory_order_relaxed)) return;
        send(events[nextEvent_++]);
      }
      if (loop && nextEvent_ >= events.size() && seqFrame_ >= seqPassStart_ + length) {
        releaseHeld();
        seqPassStart_ += length;
        nextEvent_ = 0;
        continue;
      }
      return;
    }
  };

  if (song->onePass && renderGeneration_ < 0) {
    reset();
    renderGeneration_ = 0;
  }
  if (seek) {
    // The ring starts again at `from`: a fresh synthesizer given every
    // event of the pass before that moment but the notes.
    reset();
    seqPassStart_ = from / length * length;
    while (nextEvent_ < events.size() &&
           seqPassStart_ + frameOf(events[nextEvent_].micros) < from) {
      if (quit_.load(std::memory_order_relaxed)) break;
      const MidiEvent& e = events[nextEvent_++];
      if ((e.status & 0xE0) != 0x80) send(e);
    }
    seqFrame_ = from;
    renderGeneration_ = generation;
  }
  if (kind == Kind::tail && !inTail_) {
    dispatch(false);  // the events at the very end of the pass
    releaseHeld();
    inTail_ = true;
  }

  float left[kChunk], right[kChunk], mono[kChunk];
  for (int done = 0; done < n;) {
    dispatch(kind == Kind::ring);
    if (quit_.load(std::memory_order_relaxed)) return false;  // the driver goes
    int64_t k = n - done;
    if (kind != Kind::tail && nextEvent_ < events.size())
      k = std::min(k, seqPassStart_ + frameOf(events[nextEvent_].micros) - seqFrame_);
    if (kind == Kind::ring) k = std::min(k, seqPassStart_ + length - seqFrame_);
    k = std::max<int64_t>(k, 1);
    const int kk = static_cast<int>(k);
    synth_->write(kk, left, right);
    for (int i = 0; i < kk; ++i) mono[done + i] = 0.5f * (left[i] + right[i]);
    seqFrame_ += k;
    done += kk;
  }
  synthesized_ += n;

  std::lock_guard<std::mutex> hold(mutex_);
  switch (kind) {
    case Kind::pass:
      for (int i = 0; i < n; ++i) pass_[static_cast<size_t>(from + i)] = toSample(mono[i]);
      passRendered_ = from + n;
      break;
    case Kind::tail: {
      float peak = 0;
      for (int i = 0; i < n; ++i) {
        tail_.push_back(toSample(mono[i]));
        peak = std::max(peak, std::abs(mono[i]));
      }
      quietChunks_ = peak < kQuiet ? quietChunks_ + 1 : 0;
      const auto most = std::min<int64_t>(length, static_cast<int64_t>(kTailSeconds * kSampleRate));
      if (quietChunks_ >= kQuietChunksToEnd || static_cast<int64_t>(tail_.size()) >= most) {
        if (static_cast<int64_t>(tail_.size()) > most) tail_.resize(static_cast<size_t>(most));
        tailDone_ = true;
      }
      break;
    }
    case Kind::ring:
      if (generation_ != generation) break;  // started again meanwhile: the next step seeks
      for (int i = 0; i < n; ++i)
        ring_[static_cast<size_t>((from + i) % ringSize_)] = toSample(mono[i]);
      ringGeneration_ = generation;
      ringWritten_ = from + n;
      break;
  }
  done_.notify_all();
  return true;
}

// ---------------------------------------------------------------- the playback

float MidiDriver::sampleLocked(int64_t frame, bool& have) const {
  have = false;
  if (!song_) return 0;
  if (song_->onePass) {
    const int64_t length = song_->length;
    const int64_t offset = frame % length;
    if (offset >= passRendered_) return 0;
    // A later pass: the last one's tail rings into it.
    if (frame >= length && !tailDone_) return 0;
    have = true;
    const int v = frame >= length ? laterPassLocked(offset) : pass_[static_cast<size_t>(offset)];
    return static_cast<float>(v) * kFromSample;
  }
  if (ringGeneration_ != generation_ || frame >= ringWritten_ || frame < ringWritten_ - ringSize_)
    return 0;
  have = true;
  return static_cast<float>(ring_[static_cast<size_t>(frame % ringSize_)]) * kFromSample;
}

void MidiDriver::fadeOutLocked() {
  // The next few milliseconds of what plays now, going down to nothing,
  // over whatever fade was still under way.
  float next[kFadeFrames];
  for (int i = 0; i < kFadeFrames; ++i) {
    bool have = false;
    const float v = sampleLocked(position_ + i, have);
    const float gain =
        0.5f * (1.0f + std::cos(std::numbers::pi_v<float> * static_cast<float>(i + 1) /
                                static_cast<float>(kFadeFrames + 1)));
    next[i] = (have ? v : last_) * gain;
    if (fadeAt_ + i < kFadeFrames) next[i] += fade_[fadeAt_ + i];
  }
  std::copy(next, next + kFadeFrames, fade_);
  fadeAt_ = 0;
}

void MidiDriver::render(float* out, int frames) {
  if (frames <= 0) return;
  if (!realtime_) {
    // Just in time, on this thread: what the frames need is rendered first.
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        listening_ = true;
        bool have = false;
        if (!playing_) break;
        sampleLocked(position_ + frames - 1, have);
        if (have) {
          // A pass boundary inside the block: the tail must be done too.
          sampleLocked(position_, have);
          if (have) break;
        }
      }
      std::lock_guard<std::mutex> synth(synthMutex_);
      if (!renderStep()) break;
    }
  }
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    wake = !listening_;
    listening_ = true;
    int i = 0;
    // A run of one pass's buffer at a time, where no fade is under way.
    if (playing_ && song_ && song_->onePass && fadeAt_ >= kFadeFrames) {
      const int64_t length = song_->length;
      while (i < frames) {
        const int64_t offset = position_ % length;
        const bool later = position_ >= length;
        if (offset >= passRendered_ || (later && !tailDone_)) break;
        const int64_t run = std::min<int64_t>({frames - i, passRendered_ - offset});
        const int16_t* p = pass_.get() + offset;
        const int64_t tailed =
            later ? std::clamp<int64_t>(static_cast<int64_t>(tail_.size()) - offset, 0, run) : 0;
        for (int64_t k = 0; k < tailed; ++k)
          out[i + k] =
              static_cast<float>(p[k] + tail_[static_cast<size_t>(offset + k)]) * kFromSample;
        for (int64_t k = tailed; k < run; ++k) out[i + k] = static_cast<float>(p[k]) * kFromSample;
        i += static_cast<int>(run);
        position_ += run;
        last_ = out[i - 1];
      }
    } else if (!playing_ && fadeAt_ >= kFadeFrames) {
      std::fill(out, out + frames, 0.0f);
      i = frames;
    }
    for (; i < frames; ++i) {
      float v = 0;
      if (fadeAt_ < kFadeFrames) v += fade_[fadeAt_++];
      if (playing_) {
        bool have = false;
        const float s = sampleLocked(position_, have);
        if (have) {
          v += s;
          last_ = s;
          ++position_;
        }
        // Not rendered yet: silence, and the tune waits for it.
      }
      out[i] = v;
    }
    wake = wake || workLocked();
  }
  if (wake) wake_.notify_all();
}

bool MidiDriver::steadyLoop(Loop& loop) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!playing_ || !song_ || !song_->onePass || !tailDone_ || fadeAt_ < kFadeFrames) return false;
  const int64_t length = song_->length;
  if (position_ < length && position_ < static_cast<int64_t>(tail_.size())) return false;
  if (loopPeak_ < 0) {
    int most = 0;
    for (int64_t i = 0; i < length; ++i) most = std::max(most, std::abs(laterPassLocked(i)));
    loopPeak_ = static_cast<float>(most) * kFromSample;
  }
  loop = {loads_, length, position_ % length, 1.0f, loopPeak_};
  return true;
}

void MidiDriver::loopSamples(uint64_t id, int64_t from, float* out, int frames) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (id != loads_ || !song_ || !song_->onePass || !tailDone_) {
    std::fill(out, out + frames, 0.0f);
    return;
  }
  for (int k = 0; k < frames; ++k)
    out[k] = static_cast<float>(laterPassLocked((from + k) % song_->length)) * kFromSample;
}

int MidiDriver::laterPassLocked(int64_t offset) const {
  int v = pass_[static_cast<size_t>(offset)];
  if (offset < static_cast<int64_t>(tail_.size())) v += tail_[static_cast<size_t>(offset)];
  return v;
}

void MidiDriver::skip(int frames) {
  std::lock_guard<std::mutex> hold(mutex_);
  listening_ = false;
  fadeAt_ = kFadeFrames;
  last_ = 0;
  if (playing_ && frames > 0) position_ += frames;
}

}  // namespace qor
