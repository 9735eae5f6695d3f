/*
 * Parses music strings into a ring of timed entries on the game's thread and turns that ring into
 * square-wave samples on the audio side. parse feeds queueNote and queueRest, which append;
 * startIfIdle sets the queue running, and render or skip then call tickLocked at each music tick
 * to count down the current entry and take the next. The tone now on the speaker is held in
 * divisor_, where 0 means off. Methods ending in Locked expect mutex_ to be held already, since it
 * is not recursive.
 */
#include "console/speaker.h"

#include <algorithm>
#include <cmath>

#include "console/audio_source.h"
#include "console/rounding.h"

namespace qor {

namespace {

// Equal-tempered octave 6 rounded to whole hertz, A = 7040 Hz, from C.
constexpr uint16_t kOctave6[12] = {4186, 4435, 4699, 4978, 5274, 5588,
                                   5920, 6272, 6645, 7040, 7459, 7902};
// Semitones of the letters A..G above C.
constexpr int kLetterSemitone[7] = {9, 11, 0, 2, 4, 5, 7};

// Samples per music tick, as an exact ratio: a tick passes each time the
// phase, raised by the timer clock every sample, reaches this.
constexpr uint32_t kTickPhaseWrap = Speaker::kTickDivisor * static_cast<uint32_t>(kSampleRate);

constexpr int kBellSamples = static_cast<int>(Speaker::kBellSeconds * kSampleRate);

uint16_t cap16(uint64_t v) { return static_cast<uint16_t>(std::min<uint64_t>(v, 65535)); }

// A duration of n ticks as queued: n + floor(n / 2), at most 65535.
uint16_t queuedTicks(uint64_t n) { return cap16(n + n / 2); }

// The periodic antiderivative of a square wave of period 1 that is +1 on
// the first half-cycle and -1 on the second.
double squareIntegral(double x) { return x < 0.5 ? x : 1.0 - x; }

}  // namespace

Speaker::Speaker(Hooks hooks) : hooks_(std::move(hooks)) {}

// Shifts the table value down once per octave below 6 and adds the last bit shifted out, which
// rounds to the nearest hertz. Semitone 1 in octave 4: 4435 >> 2 is 1108, the last bit out is 1,
// so 1109. Octave 6 returns early because a shift by -1 is undefined.
uint16_t Speaker::noteFrequency(int semitone, int octave) {
  const unsigned v = kOctave6[semitone];
  const int shift = 6 - octave;
  if (shift <= 0) return static_cast<uint16_t>(v);
  return static_cast<uint16_t>((v >> shift) + ((v >> (shift - 1)) & 1u));
}

uint16_t Speaker::divisorFor(int frequency) {
  if (frequency <= 0) return 0;
  return cap16(kTimerClock / static_cast<uint32_t>(frequency));
}

// ---------------------------------------------------------------- game side

void Speaker::playMusic(std::string_view music) {
  // Whatever happens in the string, what it queued gets played.
  struct StartAtEnd {
    Speaker& s;
    ~StartAtEnd() { s.startIfIdle(); }
  } startAtEnd{*this};
  if (!parse(music)) return;
  // Playback must be running before the wait below, as waitUntilDrained returns at once when
  // running_ is false.
  startIfIdle();
  if (!settings_.background) waitUntilDrained();
}

int16_t Speaker::queuedNotes() {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<int16_t>(waitingNotes_);
}

void Speaker::playTone(int frequency, float clockTicks) {
  if (frequency < 37 || frequency > 32767 || !(clockTicks >= 0.0f && clockTicks <= 65535.0f)) {
    hooks_.illegalCall();
    return;
  }
  if (!settings_.background) waitUntilDrained();
  // 18.2 clock ticks make 400.4, rounded to 400, and queuedTicks turns that into 600 music ticks,
  // about 1.03 s.
  const long u = std::min(roundHalfEven(static_cast<double>(clockTicks) * 22.0), 65535L);
  // A tone too short to last one tick still sounds for one.
  const uint16_t ticks = std::max<uint16_t>(1, queuedTicks(static_cast<uint64_t>(u)));
  append(Entry{true, ticks, static_cast<uint16_t>(frequency)});
  startIfIdle();
}

void Speaker::bell() {
  std::lock_guard<std::mutex> hold(mutex_);
  // The wake-up is due only when nothing at all was sounding. A bell rung during a bell restarts
  // the count but keeps its phase, so the wave runs on unbroken.
  if (!running_ && divisor_ == 0 && bellLeft_ == 0 && wakeup_) wakeup_();
  if (bellLeft_ == 0) bellPhase_ = 0;
  bellLeft_ = kBellSamples;
}

// Puts the entry at the tail, or waits until tickLocked has taken one out and tries again. taken_
// is read under the same lock that found the queue full, so an entry taken before the first wait
// is still noticed.
void Speaker::append(const Entry& entry) {
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (count_ < kQueueSize) {
        queue_[(head_ + count_) % kQueueSize] = entry;
        ++count_;
        if (entry.note) ++waitingNotes_;
        return;
      }
      // A full queue plays even before its string has been read to the end.
      if (!running_) startLocked();
      seen = taken_;
    }
    for (;;) {
      // Called without mutex_, which render needs to take an entry; holding it here would wait for
      // ever.
      hooks_.waitForRoom();
      std::lock_guard<std::mutex> hold(mutex_);
      if (taken_ != seen) break;
    }
  }
}

void Speaker::startIfIdle() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!running_ && count_ > 0) startLocked();
}

// Needs mutex_ held. wakeup_ runs inside the lock, so it must not call a method that locks again.
// No entry is taken yet: the first tick does that.
void Speaker::startLocked() {
  running_ = true;
  tickPhase_ = 0;  // the first tick comes one full tick after the start
  if (wakeup_) wakeup_();
}

void Speaker::waitUntilDrained() {
  while (playing()) hooks_.waitForRoom();
}

// Works left to right and acts at once: when a later command is refused, the settings changed and
// the notes queued before it stay.
bool Speaker::parse(std::string_view s) {
  size_t i = 0;
  auto peek = [&]() -> int {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) return -1;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  };
  // Blanks may come before a number but not inside it: in "L1 6" the 6 is taken for a command and
  // refused. Holding v at 1000000 prevents overflow and still fails each range check.
  auto number = [&](long& v) {
    const int c = peek();
    if (c < '0' || c > '9') return false;
    v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      v = std::min(v * 10 + (s[i] - '0'), 1000000L);
      ++i;
    }
    return true;
  };
  // A length with its dots as the ratio num / den of b = 96000 / (T x L),
  // each dot adding half as much again. Beyond 29 dots every duration is
  // at its cap already.
  auto lengthRatio = [&](long length, uint64_t& num, uint64_t& den) {
    // At tempo 120 and length 4 this is 96000 / 480 = 200; one dot makes it 288000 / 960 = 300.
    // The division comes once, when the entry is queued, so no fraction is lost between dots. With
    // 29 dots num is about 6.6e18; a thirtieth would overflow 64 bits.
    num = 96000;
    den = static_cast<uint64_t>(settings_.tempo) * static_cast<uint64_t>(length);
    int dots = 0;
    while (peek() == '.') {
      ++i;
      if (++dots <= 29) {
        num *= 3;
        den *= 2;
      }
    }
  };
  auto fail = [&] {
    hooks_.illegalCall();
    return false;
  };

  for (int c = peek(); c >= 0; c = peek()) {
    ++i;
    long v = 0;
    uint64_t num = 0, den = 1;
    switch (c) {
      case 'M': {
        const int m = peek();
        ++i;
        switch (m) {
          case 'B':
            settings_.background = true;
            break;
          case 'F':
            settings_.background = false;
            break;
          case 'N':
            settings_.articulation = Articulation::normal;
            break;
          case 'L':
            settings_.articulation = Articulation::legato;
            break;
          case 'S':
            settings_.articulation = Articulation::staccato;
            break;
          default:
            return fail();
        }
        break;
      }
      case 'O':
        if (!number(v) || v > 6) return fail();
        settings_.octave = static_cast<int>(v);
        break;
      case 'L':
        if (!number(v) || v < 1 || v > 64) return fail();
        settings_.length = static_cast<int>(v);
        break;
      case 'T':
        if (!number(v) || v < 32 || v > 255) return fail();
        settings_.tempo = static_cast<int>(v);
        break;
      case '<':
        if (settings_.octave > 0) --settings_.octave;
        break;
      case '>':
        if (settings_.octave < 6) ++settings_.octave;
        break;
      case 'P':
        if (!number(v) || v < 1 || v > 64) return fail();
        lengthRatio(v, num, den);
        queueRest(num, den);
        break;
      case 'N':
        // Note 46 gives 45 % 12 = 9 and 45 / 12 = 3, the A of octave 3 at 880 Hz; the current
        // octave is neither used nor changed.
        if (!number(v) || v > 84) return fail();
        lengthRatio(settings_.length, num, den);
        if (v == 0)
          queueRest(num, den);
        else
          queueNote(noteFrequency(static_cast<int>((v - 1) % 12), static_cast<int>((v - 1) / 12)),
                    num, den);
        break;
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'G': {
        int semitone = kLetterSemitone[c - 'A'];
        const int accidental = peek();
        if (accidental == '+' || accidental == '#') {
          // These refusals also keep semitone in 0..11: B sharp would be 12 and C flat -1, both
          // outside kOctave6.
          if (c == 'B' || c == 'E') return fail();  // no note lies between
          ++semitone;
          ++i;
        } else if (accidental == '-') {
          if (c == 'C' || c == 'F') return fail();
          --semitone;
          ++i;
        }
        long length = settings_.length;
        const int next = peek();
        if (next >= '0' && next <= '9') {
          number(length);
          if (length < 1 || length > 64) return fail();
        }
        lengthRatio(length, num, den);
        queueNote(noteFrequency(semitone, settings_.octave), num, den);
        break;
      }
      default:
        return fail();
    }
  }
  return true;
}

// Splits the length into sound and silence. With b = 200, normal gives 175 and 25, queued as 262
// and 37 ticks; legato gives one entry of 300. At tempo 255 and length 64, b is 5 and b / 8 is 0,
// so no gap is queued.
void Speaker::queueNote(uint16_t frequency, uint64_t num, uint64_t den) {
  const uint64_t b = num / den;
  uint64_t sounding = b, silent = 0;
  switch (settings_.articulation) {
    case Articulation::normal:
      sounding = 7 * b / 8;
      silent = b / 8;
      break;
    case Articulation::legato:
      break;
    case Articulation::staccato:
      sounding = 3 * b / 4;
      silent = b / 4;
      break;
  }
  append(Entry{true, queuedTicks(std::max<uint64_t>(sounding, 1)), frequency});
  if (silent > 0) append(Entry{false, queuedTicks(silent), 0});
}

void Speaker::queueRest(uint64_t num, uint64_t den) {
  append(Entry{false, std::max<uint16_t>(1, queuedTicks(num / den)), 0});
}

// ---------------------------------------------------------------- playback

void Speaker::tick() {
  std::lock_guard<std::mutex> hold(mutex_);
  tickLocked();
}

// Needs mutex_ held. When an entry runs out, the next is taken in the same tick, so entries follow
// each other without a pause.
void Speaker::tickLocked() {
  if (!running_) return;
  if (sounding_) {
    // remaining_ must be at least 1 here, as 0 would wrap to 65535. That is why the queueing code
    // and restore keep entries of zero ticks out.
    if (--remaining_ > 0) return;
    sounding_ = false;
  }
  if (count_ == 0) {
    divisor_ = 0;  // speaker off, the tick stops
    running_ = false;
    return;
  }
  const Entry e = queue_[head_];
  head_ = (head_ + 1) % kQueueSize;
  --count_;
  ++taken_;
  if (e.note) --waitingNotes_;
  sounding_ = true;
  remaining_ = e.ticks;
  divisor_ = e.note ? divisorFor(e.frequency) : kGapDivisor;
}

// Divides the change of the integral between the sample's two ends by dt. From phase 0.4 with dt
// 0.2 both ends give 0.4, so the average is 0: half the sample is high, half low. The integral is
// 0 after a full cycle, so wrapping the end needs no correction. divisor must not be 0.
float Speaker::squareSample(double& phase, uint16_t divisor) const {
  const double frequency = static_cast<double>(kTimerClock) / divisor;
  if (frequency >= kSampleRate / 2.0) return 0.0f;  // inaudible: exact silence
  // The exact average of the square wave over this sample.
  const double dt = frequency / kSampleRate;
  double end = phase + dt;
  end -= std::floor(end);
  const double average = (squareIntegral(end) - squareIntegral(phase)) / dt;
  phase = end;
  return static_cast<float>(average * kLevel);
}

void Speaker::render(float* out, int frames) {
  constexpr uint16_t kBellDivisor = kTimerClock / kBellFrequency;
  std::lock_guard<std::mutex> hold(mutex_);
  if (!running_ && divisor_ == 0 && bellLeft_ == 0) {  // idle: silence, nothing to count
    std::fill(out, out + std::max(frames, 0), 0.0f);
    return;
  }
  for (int n = 0; n < frames; ++n) {
    if (running_) {
      // After a start the first tick falls on sample 83: 82 steps give 97840760, still under
      // 98304000. Subtracting the wrap instead of clearing the phase carries the rest, 729940,
      // into the next tick.
      tickPhase_ += kTimerClock;
      if (tickPhase_ >= kTickPhaseWrap) {
        tickPhase_ -= kTickPhaseWrap;
        tickLocked();
      }
    }
    float v = divisor_ != 0 ? squareSample(phase_, divisor_) : 0.0f;
    if (bellLeft_ > 0) {
      v += squareSample(bellPhase_, kBellDivisor);
      --bellLeft_;
    }
    out[n] = v;
  }
}

void Speaker::skip(int frames) {
  if (frames <= 0) return;
  std::lock_guard<std::mutex> hold(mutex_);
  bellLeft_ = std::max(0, bellLeft_ - frames);
  // One tick each time the phase passes the wrap, as render counts them;
  // once the queue has drained the tick stops and so does the phase.
  uint64_t phase = tickPhase_ + static_cast<uint64_t>(frames) * kTimerClock;
  // phase is 64 bits wide because 3600 frames already pass 2^32. When the queue drains midway the
  // rest of the time is dropped, and startLocked clears tickPhase_ before the next start.
  while (running_ && phase >= kTickPhaseWrap) {
    phase -= kTickPhaseWrap;
    tickLocked();
  }
  if (running_) tickPhase_ = static_cast<uint32_t>(phase);
}

// ---------------------------------------------------------------- queries

Speaker::Settings Speaker::settings() const { return settings_; }

std::vector<Speaker::Entry> Speaker::pending() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<Entry> out;
  out.reserve(static_cast<size_t>(count_));
  for (int k = 0; k < count_; ++k) out.push_back(queue_[(head_ + k) % kQueueSize]);
  return out;
}

bool Speaker::playing() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return running_;
}

bool Speaker::idle() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return !running_ && divisor_ == 0 && bellLeft_ == 0;
}

void Speaker::setWakeup(std::function<void()> wakeup) {
  std::lock_guard<std::mutex> hold(mutex_);
  wakeup_ = std::move(wakeup);
}

uint16_t Speaker::divisor() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return divisor_;
}

}  // namespace qor

namespace qor {

// restore reads in this same order. The queue goes out oldest first, so head_ need not be saved;
// the number of waiting notes is left out too and counted again on the way back.
void Speaker::save(ByteWriter& out) const {
  std::lock_guard<std::mutex> hold(mutex_);
  out.flag(settings_.background);
  out.u8(static_cast<uint8_t>(settings_.octave));
  out.u8(static_cast<uint8_t>(settings_.length));
  out.u8(static_cast<uint8_t>(settings_.tempo));
  out.u8(static_cast<uint8_t>(settings_.articulation));
  out.u8(static_cast<uint8_t>(count_));
  for (int i = 0; i < count_; ++i) {
    const Entry& e = queue_[(head_ + i) % kQueueSize];
    out.flag(e.note);
    out.u16(e.ticks);
    out.u16(e.frequency);
  }
  out.flag(running_);
  out.flag(sounding_);
  out.u16(remaining_);
  out.u16(divisor_);
  out.u32(tickPhase_);
  out.f64(phase_);
  out.f64(bellPhase_);
  out.i32(bellLeft_);
}

// Everything is read into locals and checked before the lock is taken, so a refusal at any point
// changes nothing.
bool Speaker::restore(ByteReader& in, bool apply) {
  Settings settings;
  settings.background = in.flag();
  settings.octave = in.u8();
  settings.length = in.u8();
  settings.tempo = in.u8();
  const uint8_t articulation = in.u8();
  const int count = in.u8();
  // The count must be checked before the loop below fills the local queue of 38. Tempo needs no
  // upper test, since a byte stops at 255.
  if (in.failed || settings.octave > 6 || settings.length < 1 || settings.length > 64 ||
      settings.tempo < 32 || articulation > 2 || count > kQueueSize)
    return false;
  settings.articulation = static_cast<Articulation>(articulation);
  Entry queue[kQueueSize];
  int notes = 0;
  for (int i = 0; i < count; ++i) {
    queue[i].note = in.flag();
    queue[i].ticks = in.u16();
    queue[i].frequency = in.u16();
    if (queue[i].ticks == 0 || (queue[i].note && queue[i].frequency == 0)) return false;
    if (queue[i].note) ++notes;
  }
  const bool running = in.flag(), sounding = in.flag();
  const uint16_t remaining = in.u16(), divisor = in.u16();
  const uint32_t tickPhase = in.u32();
  const double phase = in.f64(), bellPhase = in.f64();
  const int32_t bellLeft = in.i32();
  // The negated ranges refuse NaN as well; squareIntegral relies on a phase from 0 up to but not
  // including 1.
  if (in.failed || !(phase >= 0 && phase < 1) || !(bellPhase >= 0 && bellPhase < 1) ||
      bellLeft < 0 || tickPhase >= kTickPhaseWrap || (sounding && remaining == 0))
    return false;
  if (!apply) return true;
  std::lock_guard<std::mutex> hold(mutex_);
  settings_ = settings;
  for (int i = 0; i < count; ++i) queue_[i] = queue[i];
  head_ = 0;
  count_ = count;
  waitingNotes_ = notes;
  running_ = running;
  sounding_ = sounding;
  remaining_ = remaining;
  divisor_ = divisor;
  tickPhase_ = tickPhase;
  phase_ = phase;
  bellPhase_ = bellPhase;
  bellLeft_ = bellLeft;
  return true;
}

}  // namespace qor
