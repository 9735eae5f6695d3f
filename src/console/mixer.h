#pragma once
// The console's sound: the speaker's note queue, the bell and the MIDI
// synthesizer mixed into one mono stream. A pure renderer: it produces N
// frames on demand and keeps no clock of its own (the speaker's music tick
// counts the rendered samples), so tests call it offline.
//
// The sum goes through a soft limiter: below kLimiterKnee (the loudest the
// demo tune and the speaker together reach) it passes unchanged; above it a
// gain that falls at once and recovers over about 100 ms bends the peaks
// onto a soft curve that never reaches 1, so loud files never clip hard.
#include <functional>
#include <mutex>

#include "console/audio_source.h"

namespace qor {

class Speaker;

// A second-order section (direct form I), for the small-speaker filter.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  static Biquad lowPass(double cutoff, double sampleRate);
  static Biquad highPass(double cutoff, double sampleRate);
  float process(float x);
};

class Mixer : public AudioSource {
 public:
  explicit Mixer(Speaker& speaker);
  ~Mixer() override;
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;
  static constexpr float kLimiterKnee = 0.6f;

  void render(float* out, int frames) override;
  // Time passes unheard: the speaker's queue and the MIDI tune move on.
  void skip(int frames) override;
  // Resting: the speaker's queue empty and its bell done, and the MIDI
  // music stopped (or none) with its fade-out played.
  bool resting() override;
  // The MIDI music plays (not the fade-out of its stop) and the speaker's
  // queue and bell are idle.
  bool musicAlone() override;
  // The MIDI music's loop while it sounds alone, at the music's volume, and
  // only while the limiter has nothing to do (the loop at that volume stays
  // under its knee, and no peak is being bent): so render() would give the
  // loop's samples exactly.
  bool steadyLoop(Loop& loop) override;
  void loopSamples(uint64_t id, int64_t from, float* out, int frames) override;
  void setWakeup(std::function<void()> wakeup) override;
  // Something starts to sound (the speaker's queue, the bell, the MIDI
  // music), or the music stops: tells the output.
  void wake();
  // Loudness of the MIDI music and of the speaker's effects (and the bell),
  // 0..1 each; 1 by default.
  void setVolumes(float music, float effects);
  // The MIDI synthesizer's output, mixed under the speaker (null: none).
  void setMidiSource(AudioSource* midi) {
    std::lock_guard<std::mutex> hold(mutex_);
    midi_ = midi;
  }
  // Shape the speaker's sound like a small PC speaker's (about 120 Hz
  // high-pass and 4.3 kHz low-pass). Off unless asked for.
  void setSpeakerFilter(bool on);
  std::mutex& mutex() { return mutex_; }

 private:
  Speaker& speaker_;
  AudioSource* midi_ = nullptr;
  bool filter_ = false;
  float musicGain_ = 1, effectsGain_ = 1;
  float limiterGain_ = 1;
  Biquad highPass_, lowPass_;
  std::mutex mutex_;
  std::mutex wakeMutex_;  // only around wakeup_, taken last
  std::function<void()> wakeup_;
};

}  // namespace qor
