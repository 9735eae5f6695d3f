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

  Speaker c(noHooks());
  Mixer withMidi(c);
  ConstantSource midi(0.9f);
  withMidi.setMidiSource(&midi);
  c.playMusic("MBO2L16c");
  const std::vector<float> both = render(withMidi, 9600);
  for (size_t n = 0; n < both.size(); ++n) {
    ASSERT_FLOAT_EQ(both[n], std::min(1.0f, plain[n] + 0.9f)) << n;  // clipped at full scale
  }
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

}  // namespace
}  // namespace qor
