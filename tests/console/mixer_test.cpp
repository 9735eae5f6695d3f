#include "console/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "console/speaker.h"

namespace qor {
namespace {

Speaker::Hooks noHooks() {
  return {[] { FAIL() << "no waiting here"; }, [] { FAIL() << "no illegal call here"; }};
}

struct ConstantSource : AudioSource {
  float value;
  explicit ConstantSource(float v) : value(v) {}
  void render(float* out, int n) override { std::fill(out, out + n, value); }
};

template <class Source>
std::vector<float> render(Source& s, int frames) {
  std::vector<float> out(static_cast<size_t>(frames));
  for (int done = 0; done < frames; done += 480)
    s.render(out.data() + done, std::min(480, frames - done));
  return out;
}

double rms(const std::vector<float>& v, size_t from, size_t to) {
  double sum = 0;
  for (size_t n = from; n < to; ++n) sum += static_cast<double>(v[n]) * v[n];
  return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(Mixer, SpeakerAloneUnchangedAndMidiMixedUnderIt) {
  Speaker a(noHooks()), b(noHooks());
  Mixer mixer(a);
  a.playMusic("MBO2L16c");
  b.playMusic("MBO2L16c");
  const std::vector<float> mixed = render(mixer, 9600), plain = render(b, 9600);
  EXPECT_EQ(mixed, plain);  // no filter unless asked for

  // Under the limiter's knee the MIDI part is simply added.
  Speaker c(noHooks());
  Mixer withMidi(c);
  ConstantSource midi(0.3f);
  withMidi.setMidiSource(&midi);
  c.playMusic("MBO2L16c");
  const std::vector<float> both = render(withMidi, 9600);
  for (size_t n = 0; n < both.size(); ++n) ASSERT_FLOAT_EQ(both[n], plain[n] + 0.3f) << n;
}

TEST(Mixer, LoudSumsAreLimitedSoftlyNeverClipped) {
  Speaker s(noHooks());
  Mixer mixer(s);
  ConstantSource midi(0.9f);
  mixer.setMidiSource(&midi);
  s.playMusic("MBO2L16c");
  const std::vector<float> loud = render(mixer, 9600);
  float most = 0;
  for (float v : loud) most = std::max(most, std::abs(v));
  EXPECT_LT(most, 1.0f);  // the sum reaches 1.15: bent under full scale, not cut at it
  EXPECT_GT(most, Mixer::kLimiterKnee);
  // Quieter again: the gain comes back to 1 within a tenth of a second.
  midi.value = 0.1f;
  const std::vector<float> after = render(mixer, 9600);
  EXPECT_FLOAT_EQ(after.back(), 0.1f);

  // The volumes scale each part.
  Speaker q(noHooks());
  Mixer quiet(q);
  ConstantSource half(0.4f);
  quiet.setMidiSource(&half);
  quiet.setVolumes(0.5f, 0.0f);
  q.playMusic("MBO2L16c");
  for (float v : render(quiet, 4800)) ASSERT_FLOAT_EQ(v, 0.2f);
}

TEST(Mixer, TimeSkippedPlaysTheQueueAsRenderingWould) {
  Speaker a(noHooks()), b(noHooks());
  Mixer rendered(a), skipped(b);
  for (Speaker* s : {&a, &b}) s->playMusic("MBO2L32cegcegceg");
  for (int frames : {1, 82, 83, 4000, 30000}) {
    render(rendered, frames);
    skipped.skip(frames);
    EXPECT_EQ(a.pending(), b.pending()) << frames;
    EXPECT_EQ(a.queuedNotes(), b.queuedNotes());
    EXPECT_EQ(a.divisor(), b.divisor());
    EXPECT_EQ(a.playing(), b.playing());
  }
  EXPECT_FALSE(b.playing());  // drained: the tick has stopped
}

TEST(Mixer, SmallSpeakerFilterThinsTheBass) {
  auto level = [](const char* music, bool filter) {
    Speaker s(noHooks());
    Mixer m(s);
    m.setSpeakerFilter(filter);
    s.playMusic(music);
    return rms(render(m, 24000), 4800, 16000);
  };
  const double low = level("MBMLO0L1c", true) / level("MBMLO0L1c", false);   // 65 Hz
  const double high = level("MBMLO4L1c", true) / level("MBMLO4L1c", false);  // 1047 Hz
  EXPECT_LT(low, 0.8);
  EXPECT_GT(high, 0.85);
  EXPECT_LT(high, 1.05);
}

// A source that says whether it rests, for the mixer's own answer.
struct RestingSource : ConstantSource {
  bool rests = true;
  RestingSource() : ConstantSource(0) {}
  bool resting() override { return rests; }
};

TEST(Mixer, RestsWhileNothingSoundsAndWakesItsOutputForEachStart) {
  Speaker speaker(noHooks());
  Mixer mixer(speaker);
  int wakeups = 0;
  mixer.setWakeup([&wakeups] { ++wakeups; });
  EXPECT_TRUE(mixer.resting());

  // A tune: the output is woken once as the queue starts, and the mixer
  // rests again once the tune's last gap has played, not before.
  speaker.playMusic("MBO2L32cc+d");  // 3 notes and gaps, 105 ticks
  EXPECT_EQ(wakeups, 1);
  EXPECT_FALSE(mixer.resting());
  render(mixer, 104 * 83);
  EXPECT_FALSE(mixer.resting());
  render(mixer, 3 * 83);
  EXPECT_TRUE(mixer.resting());

  // The bell rings without the queue; skipped time runs it down as well.
  speaker.bell();
  EXPECT_EQ(wakeups, 2);
  EXPECT_FALSE(mixer.resting());
  mixer.skip(48000);
  EXPECT_TRUE(mixer.resting());

  // MIDI music under it: the mixer rests only when that rests too.
  RestingSource midi;
  mixer.setMidiSource(&midi);
  EXPECT_TRUE(mixer.resting());
  midi.rests = false;
  EXPECT_FALSE(mixer.resting());
  mixer.wake();
  EXPECT_EQ(wakeups, 3);

  mixer.setWakeup(nullptr);
  speaker.playMusic("MBO2L32c");  // nobody to tell any more
  EXPECT_EQ(wakeups, 3);
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

// A loop of `value`s whose loudest sample is `peak`.
struct LoopSource : ConstantSource {
  float peak;
  LoopSource(float v, float p) : ConstantSource(v), peak(p) {}
  bool steadyLoop(Loop& loop) override {
    loop = {7, 100, 3, 1.0f, peak};
    return true;
  }
};

TEST(Mixer, TheMusicsLoopOnlyWhileItSoundsAloneAsRendered) {
  Speaker s(noHooks());
  Mixer mixer(s);
  AudioSource::Loop loop;
  EXPECT_FALSE(mixer.steadyLoop(loop));  // no MIDI music
  LoopSource midi(0.5f, 0.5f);
  mixer.setMidiSource(&midi);
  ASSERT_TRUE(mixer.steadyLoop(loop));
  EXPECT_EQ(loop.id, 7u);
  EXPECT_EQ(loop.offset, 3);
  // At the music's volume; not above the limiter's knee (the limiter would
  // bend it), nor while an effect sounds.
  mixer.setVolumes(0.8f, 1.0f);
  ASSERT_TRUE(mixer.steadyLoop(loop));
  EXPECT_FLOAT_EQ(loop.gain, 0.8f);
  midi.peak = 0.9f;
  EXPECT_FALSE(mixer.steadyLoop(loop));
  mixer.setVolumes(0.6f, 1.0f);
  EXPECT_TRUE(mixer.steadyLoop(loop));
  s.playMusic("MBO2L16c");
  EXPECT_FALSE(mixer.steadyLoop(loop));
  render(mixer, 9600);
  ASSERT_TRUE(s.idle());
  EXPECT_TRUE(mixer.steadyLoop(loop));
  // A peak the limiter bent: not until its gain is back.
  midi.value = 0.95f;
  mixer.setVolumes(1.0f, 1.0f);
  render(mixer, 480);
  midi.value = 0.5f;
  midi.peak = 0.5f;
  EXPECT_FALSE(mixer.steadyLoop(loop));
  render(mixer, kSampleRate / 5);
  EXPECT_TRUE(mixer.steadyLoop(loop));
}

}  // namespace
}  // namespace qor
