#pragma once
// What the console hands to a host's audio output: a source that renders
// mono frames on demand. The output (a sound device, a paced dummy, a WAV
// file that follows the headless clock) decides when to pull.
#include <cstdint>
#include <functional>

namespace qor {

inline constexpr int kSampleRate = 48000;

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Render `frames` mono samples in -1..1 into `out`. May be called from the
  // audio thread; the source does its own locking.
  virtual void render(float* out, int frames) = 0;
  // Let `frames` of time pass that nobody listens to (no sound device,
  // --audio=none, a headless run without a WAV file): everything moves on
  // as if they had been rendered, but no sample need be computed.
  virtual void skip(int frames) {
    float scratch[512];
    for (int done = 0; done < frames; done += 512)
      render(scratch, frames - done < 512 ? frames - done : 512);
  }
  // True while nothing sounds and nothing will until something new is
  // played: rendering gives silence and changes nothing, so a real-time
  // output may stop pulling (and let the device rest) until the wake-up
  // below comes.
  virtual bool resting() { return false; }
  // True while what sounds needs no quick answer to a key: music alone,
  // no effect. A real-time output may then pull in large buffers.
  virtual bool musicAlone() { return false; }

  // Music alone from a tune rendered once, looping: from the next frame to
  // render on, render() gives `gain` times the loop's samples (loopSamples),
  // frame `offset` of them first, then on around the loop without end, until
  // something changes (an effect, a stop, a new volume). An output may then
  // play the loop from buffers of its own and only let time pass here
  // (skip), asking again at each wake-up.
  struct Loop {
    uint64_t id = 0;     // the same while the same samples loop
    int64_t length = 0;  // frames of the loop
    int64_t offset = 0;  // where in it the next frame is, 0..length-1
    float gain = 1;
    float peak = 0;  // the loudest of the loop's samples (at gain 1)
  };
  virtual bool steadyLoop(Loop& /*loop*/) { return false; }
  // `frames` of the samples of the loop `id` from `from` (at gain 1);
  // silence for a loop that is gone.
  virtual void loopSamples(uint64_t /*id*/, int64_t /*from*/, float* out, int frames) {
    for (int i = 0; i < frames; ++i) out[i] = 0;
  }
  // Called, from any thread, each time a resting source gets something to
  // play, and each time what it plays changes (an effect joins the music,
  // the music stops); null: nobody to tell. The call may come with the
  // source's own locks held: it must only signal, never call back into the
  // source.
  virtual void setWakeup(std::function<void()> /*wakeup*/) {}
};

}  // namespace qor
