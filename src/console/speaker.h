#pragma once
// The PC speaker: music strings, the background note queue, tones and the
// bell.
//
// The game thread appends entries (playMusic, playTone); the audio side
// (render) plays them. The music tick (1193180 / 2048 Hz) is derived from
// the rendered samples themselves, so every entry lasts exactly its ticks'
// worth of samples and nothing drifts. Both sides share one mutex: an entry
// and the waiting-notes count change together, never half an entry.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "console/byte_stream.h"
#include "console/catches.h"

namespace qor {

class Speaker {
 public:
  struct Hooks {
    std::function<void()> waitForRoom;  // let a little time pass (queue full, foreground mode)
    std::function<void()> illegalCall;  // ends the game with error 5; does not return
  };

  // The interval timer's input clock, the music tick's divisor and the
  // divisor a gap leaves the tone generator at (66 kHz, far above hearing).
  static constexpr uint32_t kTimerClock = 1193180;
  static constexpr uint32_t kTickDivisor = 2048;
  static constexpr uint16_t kGapDivisor = 18;
  static constexpr int kQueueSize = 38;
  static constexpr float kLevel = 0.25f;      // peak of the square wave
  static constexpr int kBellFrequency = 800;  // the bell of control code 7
  static constexpr double kBellSeconds = 0.25;

  enum class Articulation : uint8_t { normal, legato, staccato };

  // The player settings that carry over from one music string to the next.
  struct Settings {
    bool background = false;
    int octave = 4;
    int length = 4;
    int tempo = 120;
    Articulation articulation = Articulation::normal;
  };

  // One queue entry: a note (of a string, or a tone) or the silent gap
  // after a note. `frequency` is 0 for a gap.
  struct Entry {
    bool note = false;
    uint16_t ticks = 1;
    uint16_t frequency = 0;
    bool operator==(const Entry&) const = default;
  };

  explicit Speaker(Hooks hooks);
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // ---- the game's side ----
  QOR_CATCHES void playMusic(std::string_view music);
  int16_t queuedNotes();
  // `frequency` in Hz (37..32767), `clockTicks` in ticks of the time-of-day
  // clock (0..65535).
  void playTone(int frequency, float clockTicks);
  // The bell: a short tone mixed over the queue, not queued.
  void bell();

  // ---- the audio side ----
  // Render `frames` samples (overwriting `out`): the queue's square wave and
  // the bell. Every 48000 * 2048 / 1193180 samples (82.39) is one music tick,
  // counted with an exact integer phase.
  void render(float* out, int frames);
  // The same time passing without the sound: the queue plays and the bell
  // runs down exactly as render would make them, no sample is computed.
  void skip(int frames);

  // ---- for tests and tools ----
  // One playback tick by hand (what render does at each tick boundary).
  void tick();
  Settings settings() const;
  std::vector<Entry> pending() const;  // the entries not yet taken out
  bool playing() const;                // the music tick is running
  // Nothing sounds (the queue drained, the tone generator off, the bell
  // done): rendering gives silence and changes nothing.
  bool idle() const;
  // Called, with the speaker's lock held, each time the speaker leaves
  // idle: the queue starts to play or the bell rings (the mixer's wake-up).
  void setWakeup(std::function<void()> wakeup);
  // The tone generator's divisor while the speaker is on, 0 while it is off.
  uint16_t divisor() const;

  // The whole speaker (settings, queue, the note sounding and its place in
  // the music tick, the bell) as bytes, and back; restore refuses bytes
  // that no speaker could hold and then leaves the speaker as it was, and
  // with `apply` false only checks them.
  void save(ByteWriter& out) const;
  bool restore(ByteReader& in, bool apply = true);

  // The octave-6 table with the shift and the rounding: `semitone` 0..11
  // from C, `octave` 0..6.
  static uint16_t noteFrequency(int semitone, int octave);
  // The divisor the timer gets for a frequency: floor(1193180 / f).
  static uint16_t divisorFor(int frequency);

 private:
  // Append one entry, waiting for room while the queue is full (playback is
  // started first when it is idle).
  void append(const Entry& entry);
  void startIfIdle();
  void startLocked();
  void tickLocked();
  void waitUntilDrained();
  bool parse(std::string_view music);
  // A note or a rest whose whole length b is num / den ticks.
  void queueNote(uint16_t frequency, uint64_t num, uint64_t den);
  void queueRest(uint64_t num, uint64_t den);
  float squareSample(double& phase, uint16_t divisor) const;

  Hooks hooks_;
  Settings settings_;
  std::function<void()> wakeup_;  // under mutex_

  mutable std::mutex mutex_;
  Entry queue_[kQueueSize];
  int head_ = 0;
  int count_ = 0;
  int waitingNotes_ = 0;
  uint64_t taken_ = 0;  // entries taken out so far (the full queue waits on it)
  bool running_ = false;
  bool sounding_ = false;
  uint16_t remaining_ = 0;
  uint16_t divisor_ = 0;  // 0: speaker off
  uint32_t tickPhase_ = 0;
  double phase_ = 0;  // of the queue's square wave, in cycles
  double bellPhase_ = 0;
  int bellLeft_ = 0;  // samples
};

}  // namespace qor
