// What a player hears: the real program on the headless host, speaker on and
// music off, takes a gem with its first step and writes the sound to a WAV.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wav_analysis.h"
#include "support/world_fixture.h"

namespace qor::test {
namespace {

using test::readFile;

TEST(DemoAudio, TheGemTuneOfAScriptedRunNoteByNoteAndTheSameEveryTime) {
  TempDir dir;
  dir.write("W.QOR", makeWorld({"@*"}));
  dir.write("keys.txt", startKeys(true) + "{Right}{wait 1}");
  auto run = [&](const std::string& wav) {
    const std::string cmd =
        "cd '" + dir.str() +
        "' && '" QOR_BINARY_DIR
        "/qor' --frontend=headless --keys-file=keys.txt --state-dump=F.json --audio=wav:" +
        wav + " W >out.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  ASSERT_EQ(run("a.wav"), 0) << dir.read("out.txt");
  ASSERT_EQ(run("b.wav"), 0) << dir.read("out.txt");
  EXPECT_NE(dir.read("F.json").find("\"gems\": 1"), std::string::npos) << "the step took the gem";
  const std::string a = readFile(dir.path() / "a.wav");
  EXPECT_EQ(a, readFile(dir.path() / "b.wav")) << "two runs, two different WAVs";

  // "MBO2L32>c<gec": C5, G4, E4, C4, each 31 ticks of tone and 4 of gap.
  const std::vector<int16_t> w = readWav(dir.path() / "a.wav");
  const std::vector<Segment> seg = segments(w);
  ASSERT_EQ(seg.size(), 4u) << "the gem tune and nothing else";
  const int notes[] = {523, 392, 330, 262};
  constexpr double kMs = 48;  // samples in 1 ms
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(notes[k]);
    const double divisorHz = 1193180.0 / std::floor(1193180.0 / notes[k]);
    EXPECT_NEAR(seg[k].frequency, divisorHz, divisorHz * 0.01);
    EXPECT_NEAR(static_cast<double>(seg[k].end - seg[k].start), 31 * kSamplesPerTick, kMs);
    if (k > 0) {
      EXPECT_NEAR(static_cast<double>(seg[k].start - seg[k - 1].end), 4 * kSamplesPerTick, kMs);
    }
  }
  // The last gap and the rest of the run's second are exact silence.
  EXPECT_GT(static_cast<double>(w.size() - seg[3].end), 48000 * 0.9);
  for (size_t n = seg[3].end; n < w.size(); ++n) ASSERT_EQ(w[n], 0) << "sound at sample " << n;
}

}  // namespace
}  // namespace qor::test
