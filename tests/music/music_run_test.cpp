// The whole program on the headless host with MIDI music chosen on the
// configuration screen: the demo tune sounds from the first board draw, the
// sidebar counts its seconds, and the WAV is the same on every run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/app/run.h"
#include "support/screen_checks.h"

namespace qor {
namespace {

struct ProgramRun {
  int status = -1;
  std::string screen;
  std::string wav;
};

// Runs the program in `dir` (it looks for its files in the current folder).
ProgramRun runIn(const std::filesystem::path& dir, const std::string& keys,
                 const std::string& soundfont) {
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  Options o;
  o.frontend = "headless";
  o.keys = keys;
  o.audio = AudioMode::Wav;
  o.audioFile = "out.wav";
  o.soundfont = soundfont;
  o.screenDumps = {"screen.txt"};
  o.args = {"W"};
  ProgramRun r;
  r.status = runProgram(o);
  std::filesystem::current_path(before);
  const auto slurp = [&](const char* name) {
    std::ifstream f(dir / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  r.screen = slurp("screen.txt");
  r.wav = slurp("out.wav");
  return r;
}

// RMS of 16-bit mono samples from second `from` to `to` of a plain WAV.
double wavRms(const std::string& wav, double from, double to) {
  const size_t a = 44 + 2 * static_cast<size_t>(from * kSampleRate);
  const size_t b = std::min(wav.size(), 44 + 2 * static_cast<size_t>(to * kSampleRate));
  double sum = 0;
  size_t n = 0;
  for (size_t i = a; i + 1 < b; i += 2, ++n) {
    const auto v = static_cast<int16_t>(static_cast<uint8_t>(wav[i]) |
                                        (static_cast<uint8_t>(wav[i + 1]) << 8));
    sum += double(v) * v;
  }
  return n ? std::sqrt(sum / double(n)) / 32768.0 : 0.0;
}

TEST(MusicRun, DemoTuneWithTheGame) {
  test::TempDir dir;
  std::filesystem::copy_file(std::string(QOR_BINARY_DIR) + "/worlds/DEMO.MID",
                             dir.path() / "DEMO.MID");
  // The MIDI name, the title key, K C Y(music) N(speaker), the last key of
  // the configuration screen: the first board is drawn at 1.1 s.
  const std::string keys = "demo{Enter}xkcyn{Enter}{wait 3}";
  const ProgramRun run = runIn(dir.path(), keys, "/usr/share/sounds/sf2/TimGM6mb.sf2");
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.wav.substr(0, 4), "RIFF");
  EXPECT_NE(run.screen.find("Midi Time:   4 secs."), std::string::npos) << run.screen;
  EXPECT_LT(wavRms(run.wav, 0.0, 1.0), 1e-4);   // nothing before the board
  EXPECT_GT(wavRms(run.wav, 1.15, 1.6), 0.01);  // the tune from the first draw
  EXPECT_GT(wavRms(run.wav, 4.0, 5.0), 0.01);

  EXPECT_EQ(runIn(dir.path(), keys, "/usr/share/sounds/sf2/TimGM6mb.sf2").wav, run.wav);
}

}  // namespace
}  // namespace qor
