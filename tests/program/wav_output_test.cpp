// The real program's WAV output: the same run writes the same file, the
// speaker's filter changes it, a file that cannot be created stops the run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/wav_analysis.h"

namespace qor {
namespace {

namespace fs = std::filesystem;

using test::kSamplesPerTick;
using test::readFile;
using test::readWav;
using test::Segment;
using test::segments;
using test::TempDir;

TEST(AudioWav, ScriptedRunOfTheProgramWritesItsToneTheSameEveryTime) {
  // Start-up with the speaker chosen, then the cheat console, whose closing
  // tone is 150 Hz for 5 clock ticks (165 music ticks, 283.2 ms).
  TempDir dir;
  dir.write("W.QOR", std::string(10869, '\0'));
  auto run = [&](const std::string& name, const std::string& extra) {
    const std::string cmd =
        "cd '" + dir.str() + "' && '" QOR_BINARY_DIR "/qor' --frontend=headless " + extra +
        " --keys='X{Enter} kcny ?x{Enter}{wait 1}' --audio=wav:" + name + " W.QOR > out.txt 2>&1";
    return std::system(cmd.c_str());
  };
  ASSERT_EQ(run("a.wav", ""), 0);
  ASSERT_EQ(run("b.wav", ""), 0);
  ASSERT_EQ(run("filtered.wav", "--speaker-filter"), 0);
  const std::string a = readFile(dir.path() / "a.wav");
  EXPECT_EQ(a, readFile(dir.path() / "b.wav"));
  EXPECT_NE(a, readFile(dir.path() / "filtered.wav"));

  const std::vector<int16_t> w = readWav(dir.path() / "a.wav");
  const std::vector<Segment> seg = segments(w);
  ASSERT_EQ(seg.size(), 1u);
  EXPECT_NEAR(seg[0].frequency, 1193180.0 / 7954, 1.5);
  EXPECT_NEAR(static_cast<double>(seg[0].end - seg[0].start), 165 * kSamplesPerTick, 48);
  EXPECT_GT(w.size() - seg[0].end, 48000u);  // then silence for the second of the wait

  // A file that cannot be created stops the run before it starts.
  EXPECT_EQ(WEXITSTATUS(run("no/such/dir/c.wav", "")), 2);
  EXPECT_NE(readFile(dir.path() / "out.txt").find("cannot create the sound file no/such/dir/c.wav"),
            std::string::npos);
}

}  // namespace
}  // namespace qor
