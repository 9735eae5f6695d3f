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
};

}  // namespace qor
