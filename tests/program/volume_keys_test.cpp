// F7..F10 in play: on the headless host the key script presses them, the
// WAV's levels follow, and the game never sees them (its state and screen
// are those of the same run with the keys left out).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/wav_analysis.h"

namespace qor {
namespace {

using test::readFile;
using test::readWav;
using test::TempDir;

struct WavRun {
  std::vector<int16_t> wav;
  std::string state, screen;
};

WavRun run(const TempDir& dir, const std::string& args, const std::string& keys) {
  dir.write("keys.txt", keys);
  const std::string cmd = "cd '" + dir.str() +
                          "' && '" QOR_BINARY_DIR
                          "/qor' --frontend=headless --keys-file=keys.txt --audio=wav:out.wav "
                          "--state-dump=F.json --screen-dump=F.cells " +
                          args + " >out.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << dir.read("out.txt");
  return {readWav(dir.path() / "out.wav"), dir.read("F.json"), dir.read("F.cells")};
}

// The same key script with each volume key left out (its time kept).
std::string without(std::string keys) {
  for (const char* k : {"{F5}", "{F6}", "{F7}", "{F8}", "{F9}", "{F10}"})
    for (size_t at; (at = keys.find(k)) != std::string::npos;)
      keys.replace(at, std::string(k).size(), "{wait 0.1}");
  return keys;
}

double peak(const std::vector<int16_t>& w, size_t from, size_t to) {
  int most = 0;
  for (size_t i = from; i < to && i < w.size(); ++i) most = std::max(most, std::abs(int(w[i])));
  return most;
}

TEST(VolumeKeys, F7AndF8SetTheEffectsOfTheWavAndTheGameNeverSeesThem) {
  // The cheat console's closing tone three times: at 100, after five F7
  // at 50, after two F8 at 70; then a pause, which any key the game saw
  // would end.
  TempDir dir;
  dir.write("W.QOR", std::string(10869, '\0'));
  const std::string keys =
      "X{Enter} kcny ?x{Enter}{wait 1}{F7}{F7}{F7}{F7}{F7}?x{Enter}{wait 1}"
      "{F8}{F8}?x{Enter}{wait 1}p{wait 1}{F10}{F9}{wait 1}";
  const WavRun with = run(dir, "W", keys), plain = run(dir, "W", without(keys));
  EXPECT_EQ(with.state, plain.state);
  EXPECT_EQ(with.screen, plain.screen);
  EXPECT_NE(with.state.find("\"paused\": 1"), std::string::npos) << "still paused";
  const std::vector<test::Segment> seg = test::segments(with.wav), ref = test::segments(plain.wav);
  ASSERT_EQ(seg.size(), 3u);
  ASSERT_EQ(ref.size(), 3u);
  const double levels[] = {1.0, 0.5, 0.7};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(double(seg[k].start), double(ref[k].start), 2) << "the tones at the same times";
    EXPECT_NEAR(
        peak(with.wav, seg[k].start, seg[k].end) / peak(plain.wav, ref[k].start, ref[k].end),
        levels[k], 0.01);
  }
}

// F5 and F6 are the music's keys as well as F9 and F10.
TEST(VolumeKeys, F9AndF10SetTheMusicOfTheWav) {
  const std::string soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(std::filesystem::exists(soundFont)) << "install timgm6mb-soundfont";
  TempDir dir;
  for (const char* f : {"DEMO.QOR", "DEMO.MID"})
    std::filesystem::copy_file(std::string(QOR_BINARY_DIR "/worlds/") + f, dir.path() / f);
  // From 50: three raises make 80 from 3 s on, six lowerings then 20 from
  // 6 s on.
  const std::string keys = "demo{Enter}xkcyn{Enter}{wait 3}{F10}{F6}{F10}{wait 2.7}" +
                           std::string("{F9}{F5}{F9}{F9}{F5}{F9}{wait 2.4}");
  const std::string args = "--soundfont=" + soundFont + " --music-volume=50 DEMO";
  const WavRun with = run(dir, args, keys), plain = run(dir, args, without(keys));
  EXPECT_EQ(with.state, plain.state);
  ASSERT_EQ(with.wav.size(), plain.wav.size());
  size_t start = 0;
  while (start < plain.wav.size() && plain.wav[start] == 0) ++start;
  // Levels in dB against the run at 50 throughout, over a second well
  // inside each stretch.
  auto gain = [&](double from) {
    double a = 0, b = 0;
    for (size_t i = start + size_t(from * 48000); i < start + size_t((from + 1) * 48000); ++i) {
      a += double(with.wav.at(i)) * with.wav.at(i);
      b += double(plain.wav.at(i)) * plain.wav.at(i);
    }
    return 10 * std::log10(a / b);
  };
  EXPECT_NEAR(gain(1.0), 0, 0.05) << "at 50 before the keys";
  EXPECT_NEAR(gain(5.0), 20 * std::log10(0.8 / 0.5), 0.5) << "at 80";
  EXPECT_NEAR(gain(8.5), 20 * std::log10(0.2 / 0.5), 0.5) << "at 20";
}

}  // namespace
}  // namespace qor
