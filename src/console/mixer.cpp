/*
 * Turns the speaker's sound and an optional MIDI source into one output stream. The speaker fills
 * the buffer first, the small-speaker filter and effects volume act on it, then the scaled music
 * is added and the limiter bends the sum. The speaker is asked or rendered before mutex_ is taken;
 * mutex_ then guards the MIDI pointer, volumes, filter and limiter state. Wake-ups travel from
 * speaker to output under a mutex of their own.
 */
#include "console/mixer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "console/speaker.h"

namespace qor {

namespace {

// Butterworth sections from the usual bilinear-transform formulas.
constexpr double kQ = 0.7071067811865476;

}  // namespace

// At zero frequency the b terms and 1 + a1 + a2 both come to (2 - 2c) / a0, so a steady level
// passes at gain 1.
Biquad Biquad::lowPass(double cutoff, double sampleRate) {
  const double w = 2.0 * std::numbers::pi * cutoff / sampleRate;
  const double alpha = std::sin(w) / (2.0 * kQ), c = std::cos(w), a0 = 1.0 + alpha;
  Biquad f;
  f.b0 = (1.0 - c) / 2.0 / a0;
  f.b1 = (1.0 - c) / a0;
  f.b2 = f.b0;
  f.a1 = -2.0 * c / a0;
  f.a2 = (1.0 - alpha) / a0;
  return f;
}

// The b terms add up to zero, so a steady level is blocked; at half the sample rate the gain is 1.
Biquad Biquad::highPass(double cutoff, double sampleRate) {
  const double w = 2.0 * std::numbers::pi * cutoff / sampleRate;
  const double alpha = std::sin(w) / (2.0 * kQ), c = std::cos(w), a0 = 1.0 + alpha;
  Biquad f;
  f.b0 = (1.0 + c) / 2.0 / a0;
  f.b1 = -(1.0 + c) / a0;
  f.b2 = f.b0;
  f.a1 = -2.0 * c / a0;
  f.a2 = (1.0 - alpha) / a0;
  return f;
}

float Biquad::process(float xf) {
  const double x = xf;
  const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
  // Oldest first: writing x1 before it is copied to x2 would lose the previous input.
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = std::abs(y) < 1e-30 ? 0.0 : y;  // no denormals in long silences
  return static_cast<float>(y1);
}

Mixer::Mixer(Speaker& speaker)
    : speaker_(speaker),
      highPass_(Biquad::highPass(120.0, kSampleRate)),
      lowPass_(Biquad::lowPass(4300.0, kSampleRate)) {
  speaker_.setWakeup([this] { wake(); });
}

// The hook captures this, so it is taken out before the mixer goes; the speaker must still be
// alive here.
Mixer::~Mixer() { speaker_.setWakeup(nullptr); }

bool Mixer::resting() {
  if (!speaker_.idle()) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  return !midi_ || midi_->resting();
}

bool Mixer::musicAlone() {
  if (!speaker_.idle()) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  return midi_ && midi_->musicAlone();
}

bool Mixer::steadyLoop(Loop& loop) {
  if (!speaker_.idle()) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  if (!midi_ || limiterGain_ != 1.0f || !midi_->steadyLoop(loop)) return false;
  // The small-speaker filter still ringing after an effect adds to the sum.
  if (filter_ && (highPass_.y1 != 0 || highPass_.y2 != 0 || lowPass_.y1 != 0 || lowPass_.y2 != 0))
    return false;
  // Peak 0.8 and gain 1 at music volume 0.5 give 0.4, under the 0.6 knee, so the loop qualifies.
  // The gain is scaled even when the answer is no: use loop only after true.
  loop.gain *= musicGain_;
  return loop.peak * loop.gain <= kLimiterKnee;
}

void Mixer::loopSamples(uint64_t id, int64_t from, float* out, int frames) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (midi_)
    midi_->loopSamples(id, from, out, frames);
  else
    AudioSource::loopSamples(id, from, out, frames);
}

void Mixer::setWakeup(std::function<void()> wakeup) {
  std::lock_guard<std::mutex> hold(wakeMutex_);
  wakeup_ = std::move(wakeup);
}

void Mixer::wake() {
  // Held through the call, so setWakeup() waits for a running callback to end; the callback must
  // not call setWakeup() itself.
  std::lock_guard<std::mutex> hold(wakeMutex_);
  if (wakeup_) wakeup_();
}

void Mixer::setSpeakerFilter(bool on) {
  std::lock_guard<std::mutex> hold(mutex_);
  filter_ = on;
}

void Mixer::setVolumes(float music, float effects) {
  std::lock_guard<std::mutex> hold(mutex_);
  musicGain_ = std::clamp(music, 0.0f, 1.0f);
  effectsGain_ = std::clamp(effects, 0.0f, 1.0f);
}

void Mixer::skip(int frames) {
  speaker_.skip(frames);
  std::lock_guard<std::mutex> hold(mutex_);
  if (midi_) midi_->skip(frames);
  limiterGain_ = 1;
}

void Mixer::render(float* out, int frames) {
  speaker_.render(out, frames);
  std::lock_guard<std::mutex> hold(mutex_);
  // Filtered before the music is added, so the speaker's sound alone is shaped.
  if (filter_)
    for (int n = 0; n < frames; ++n) out[n] = lowPass_.process(highPass_.process(out[n]));
  if (effectsGain_ != 1.0f)
    for (int n = 0; n < frames; ++n) out[n] *= effectsGain_;
  if (midi_) {
    float part[512];
    for (int done = 0; done < frames;) {
      // 1200 frames go as 512, 512 and 176, so part is never overrun.
      const int k = std::min<int>(512, frames - done);
      midi_->render(part, k);
      for (int n = 0; n < k; ++n) out[done + n] += musicGain_ * part[n];
      done += k;
    }
  }
  // The soft limiter. The curve: x up to the knee, then the knee plus the
  // rest of the way to 1 along tanh, so it leaves the line with its slope.
  constexpr float knee = kLimiterKnee, room = 1.0f - kLimiterKnee;
  // The gain regained per sample: from 0.8 back to 1 takes 20 ms.
  const float release = 1.0f / (0.1f * kSampleRate);
  // At full gain a sample under the knee passes unchanged and leaves the
  // gain as it is: whole blocks of those are skipped (what sounds mostly is).
  constexpr int kBlock = 16;
  for (int n = 0; n < frames; ++n) {
    while (limiterGain_ == 1.0f && n + kBlock <= frames) {
      float peak = 0;
      for (int k = 0; k < kBlock; ++k) peak = std::max(peak, std::abs(out[n + k]));
      if (peak > knee) break;
      n += kBlock;
    }
    // Whole blocks may end exactly at frames, where out[n] would lie past the buffer.
    if (n == frames) break;
    const float a = std::abs(out[n]);
    if (a > knee) {
      // A sample of 1.0 gives 0.6 + 0.4 * tanh(1), about 0.905, as its gain; a lower gain still in
      // force is kept.
      const float wanted = (knee + room * std::tanh((a - knee) / room)) / a;
      limiterGain_ = std::min(limiterGain_, wanted);
    }
    out[n] *= limiterGain_;
    // Capped at exactly 1, which the block skip above and steadyLoop() compare against.
    limiterGain_ = std::min(1.0f, limiterGain_ + release);
  }
}

}  // namespace qor
