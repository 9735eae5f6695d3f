#pragma once
// The resident MIDI driver at software interrupt 81h: BX = 0500h loads the
// zero-terminated file name at DX:AX, 0501h starts playing it in the
// background (AX = 0, or FFFFh when nothing playable is loaded), 0502h stops,
// 0503h answers the place in the tune and 0504h starts at a place (for a
// saved game; music/midi_interface.h).
//
// Load reads the file once with our own reader (frontend/midi/midi_file.h) into a
// timed list of events. Playing is two halves that share only a short lock:
//   - the renderer, our sequencer on a synthesizer (FluidSynth's) (note on/off,
//     controllers, programs, pitch bend, pressure, sysex sent at the exact
//     sample), renders the tune ahead: a tune up to kOnePassSeconds long
//     into a buffer of one pass, once per load, with the sound that rings
//     on after the pass (its tail) kept apart and added to the start of
//     every later pass; a longer tune into a ring of kRingSeconds that
//     follows the playback;
//   - the playback (render, on the audio side) copies from that buffer.
// Nothing is synthesized that nobody hears: the renderer runs only while a
// tune plays and the audio side pulls samples (render), not while it only
// lets time pass (skip: --audio=none, no sound device, a headless run
// without a WAV file), yet the tune's position moves on all the same.
// Stop and a start while playing fade the sound out over kFadeFrames.
//
// Two ways to run the renderer: on a low-priority thread of its own (the
// real-time hosts: setRealtime(true); the playback never waits, a sample
// not rendered yet is silence and the tune waits for it), or on the caller
// of render, just in time (the default: the headless host and tests, where
// the same script gives the same samples every time).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/audio_source.h"
#include "console/register_block.h"
#include "frontend/midi/midi_file.h"
#include "frontend/midi/synthesizer.h"
#include "music/midi_interface.h"

namespace qor {

class Console;

class MidiDriver : public AudioSource {
 public:
  // The longest tune held as one pass (16-bit mono: 5.5 MB a minute).
  static constexpr double kOnePassSeconds = 180.0;
  // What a longer tune is rendered ahead by.
  static constexpr double kRingSeconds = 4.0;
  // The longest tail kept after a pass.
  static constexpr double kTailSeconds = 8.0;
  static constexpr int kFadeFrames = 240;  // 5 ms
  // The synthesizer's output is kept as 16 bits with this much room above
  // full scale, so loud files do not clip before the mixer's limiter.
  static constexpr float kHeadroom = 4.0f;

  // `soundfont`: the --soundfont choice (empty: the QOR_SOUNDFONT setting,
  // else the system's General MIDI SoundFont).
  MidiDriver(Console& console, std::string soundfont);
  ~MidiDriver() override;
  MidiDriver(const MidiDriver&) = delete;
  MidiDriver& operator=(const MidiDriver&) = delete;

  // Takes vector 81h and feeds the console's mixer.
  void install();
  // Render on a thread of its own (see above). Before the first start.
  void setRealtime(bool on) { realtime_ = on; }

  // The driver's three functions, as the interrupt reaches them.
  void handle(RegisterBlock& r);
  bool load(const std::string& name);
  bool start();
  // Starts the loaded tune at `place` (samples since its start): a saved
  // game's music goes on where it was.
  bool startAt(int64_t place);
  void stop();
  // The place to save: samples played since the start, within 32 bits.
  int64_t savedPlace() const;

  // The playback: the tune's samples (silence while nothing plays).
  void render(float* out, int frames) override;
  // Time passes and nobody listens: the position moves on, nothing is
  // synthesized.
  void skip(int frames) override;
  // Stopped (or never started) and the fade-out of the stop played.
  bool resting() override;
  // The tune plays (a stop's fade-out is not music to keep queued).
  bool musicAlone() override;
  // A tune held as one pass, its pass and tail rendered, playing past the
  // part of its first pass that differs from the later ones (the tail rings
  // into those), with no fade under way: its later pass, looping.
  bool steadyLoop(Loop& loop) override;
  void loopSamples(uint64_t id, int64_t from, float* out, int frames) override;

  bool playing() const;
  // Why the last load or start failed (empty when it did not).
  const std::string& lastError() const { return error_; }
  // The SoundFont in use, once one is loaded.
  const std::string& soundFontPath() const { return soundFontPath_; }
  // For tests and the bench: frames the synthesizer has rendered since the
  // load, the loaded tune's length in frames (0: none), whether it is held
  // as one pass.
  int64_t framesSynthesized() const { return synthesized_.load(); }
  int64_t tuneFrames() const;
  int64_t position() const;  // frames played (or skipped) since the start
  bool onePass() const;
  // Waits until the renderer has nothing left to do for now (the pass and
  // its tail done, or the ring full). For tests.
  void waitRendered();

  // The SoundFont files tried, in order, for a --soundfont choice and a
  // QOR_SOUNDFONT setting (either may be empty).
  static std::vector<std::string> soundFontCandidates(const std::string& option,
                                                      const std::string& setting);

 private:
  struct Song;
  bool ensureSynth();
  // The loaded tune is one pass, rendered whole with its tail.
  bool passDone() const;
  // With synthMutex_ held, after a render step.
  void releaseSynthWhenDone();
  void stopRenderer();
  void startRenderer();
  void renderLoop();
  // One step of the renderer (the synthesizer's lock held): false when
  // there is nothing to do.
  bool renderStep();
  bool workLocked() const;
  void fadeOutLocked();
  float sampleLocked(int64_t frame, bool& have) const;
  // A later pass's sample at `offset` (the tail rung into it), as 16 bits.
  int laterPassLocked(int64_t offset) const;

  Console& console_;
  std::string soundfontOption_;
  bool installed_ = false;
  bool realtime_ = false;

  std::shared_ptr<const Song> song_;  // the loaded tune (null: none)
  uint64_t loads_ = 0;                // tunes loaded (the loop's id)
  float loopPeak_ = -1;               // the later pass's loudest (-1: not known yet)
  std::string error_;
  std::string soundFontPath_;

  // The synthesizer and the sequencer's place: only the renderer touches
  // them, with synthMutex_ held (one chunk at a time).
  std::mutex synthMutex_;
  std::unique_ptr<Synthesizer> synth_;  // opened at the first start
  std::atomic<bool> synthReady_{false};
  size_t nextEvent_ = 0;       // the sequencer's next event in the pass
  int64_t seqFrame_ = 0;       // frames rendered in this generation
  int64_t seqPassStart_ = 0;   // where the current pass began
  int renderGeneration_ = -1;  // ring: the generation being rendered
  bool inTail_ = false;        // one pass: rendering the tail
  int quietChunks_ = 0;
  uint16_t held_[16][8] = {};  // notes sounding, a bit per key
  std::atomic<int64_t> synthesized_{0};

  // Shared with the playback; held only for a copy of a block.
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // the renderer: work may be there
  std::condition_variable done_;  // a waiter: the renderer made progress
  bool playing_ = false;
  bool listening_ = false;         // the audio side renders (not only skips)
  std::atomic<bool> quit_{false};  // the driver goes: a step under way cuts short
  int generation_ = 0;             // a new one at every start
  int64_t position_ = 0;           // playback frames since the start
  // One pass: the buffer (allocated as it is written), its tail.
  std::unique_ptr<int16_t[]> pass_;
  int64_t passRendered_ = 0;
  std::vector<int16_t> tail_;
  bool tailDone_ = false;
  // Ring: frames of generation `ringGeneration_` from ringBase_ on.
  std::unique_ptr<int16_t[]> ring_;
  int64_t ringSize_ = 0;
  int64_t ringWritten_ = 0;  // frames of the generation written
  int ringGeneration_ = -1;
  // The fade of a stop or restart.
  float fade_[kFadeFrames] = {};
  int fadeAt_ = kFadeFrames;
  float last_ = 0;  // the last sample played

  std::thread thread_;
};

}  // namespace qor
