#pragma once
// What the console hands to a host's audio output: a source that renders
// mono frames on demand. The output (a sound device, a paced dummy, a WAV
// file that follows the headless clock) decides when to pull.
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
};

}  // namespace qor
