// The resident MIDI driver for real: FluidSynth with Debian's TimGM6mb
// SoundFont, MIDI files written by the tests, the sound taken from the
// console's mixer.
#include "frontend/midi_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "music/midi_client.h"
#include "music/music_fixture.h"
#include "shell/shell.h"

namespace qor {
namespace {

using test::TempDir;
using test::TestGame;

const std::string kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const std::string kDemoTune = std::string(QOR_BINARY_DIR) + "/worlds/DEMO.MID";

// A format 0 file at 120 beats a minute, 96 ticks a beat: one piano C for
// a quarter of a second, then silence up to the end of the track at 1 s.
std::string tinyMidi() {
  return test::hexBytes(
      "4D 54 68 64 00 00 00 06 00 00 00 01 00 60"
      "4D 54 72 6B 00 00 00 10"
      "00 C0 00"
      "00 90 3C 64"
      "30 80 3C 00"
      "81 10 FF 2F 00");
}

std::vector<float> render(Game& g, double seconds) {
  std::vector<float> out(static_cast<size_t>(seconds * kSampleRate));
  g.console.mixer().render(out.data(), static_cast<int>(out.size()));
  return out;
}

double rms(const std::vector<float>& v, double from, double to) {
  const size_t a = static_cast<size_t>(from * kSampleRate),
               b = static_cast<size_t>(to * kSampleRate);
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += double(v[i]) * v[i];
  return std::sqrt(sum / double(b - a));
}

float peak(const std::vector<float>& v) {
  float p = 0;
  for (float x : v) p = std::max(p, std::abs(x));
  return p;
}

class MidiDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kSoundFont)) << "install timgm6mb-soundfont";
  }
  TempDir dir;
};

TEST_F(MidiDriverTest, PlaysInTheBackgroundLoopsAndStops) {
  dir.file("TINY.MID", tinyMidi());
  TestGame g;
  MidiDriver driver(g->console, kSoundFont);
  driver.install();
  EXPECT_EQ(peak(render(*g, 0.2)), 0.0f);  // nothing loaded yet: silence

  midiLoad(*g, (dir.path / "tiny").string());  // ".MID" appended, found whatever the case
  g->state.keyInput.clear();
  ASSERT_EQ(midiPlay(*g), -1) << driver.lastError();
  EXPECT_EQ(g->state.keyInput.substr(8, 4), "0000");
  EXPECT_TRUE(driver.playing());
  EXPECT_EQ(driver.soundFontPath(), kSoundFont);

  const std::vector<float> sound = render(*g, 1.3);
  const double note = rms(sound, 0.0, 0.25);
  EXPECT_GT(note, 0.005);
  // The track ends at 1 s and starts again from the beginning.
  EXPECT_GT(rms(sound, 1.0, 1.25), 0.5 * note);
  EXPECT_LT(rms(sound, 0.85, 0.98), 0.5 * note);

  midiStop(*g);
  EXPECT_FALSE(driver.playing());
  // The sound fades out over a few milliseconds, then nothing.
  const std::vector<float> after = render(*g, 1.0);
  EXPECT_LE(peak({after.begin(), after.begin() + MidiDriver::kFadeFrames}),
            std::abs(sound.back()) + 0.01f);
  EXPECT_EQ(peak({after.begin() + MidiDriver::kFadeFrames, after.end()}), 0.0f);

  // Started again: from the beginning.
  ASSERT_EQ(midiPlay(*g), -1);
  EXPECT_GT(rms(render(*g, 0.25), 0.0, 0.25), 0.5 * note);
}

TEST_F(MidiDriverTest, SameSoundEveryRun) {
  dir.file("TINY.MID", tinyMidi());
  std::vector<float> runs[2];
  for (auto& run : runs) {
    TestGame g;
    MidiDriver driver(g->console, kSoundFont);
    driver.install();
    midiLoad(*g, (dir.path / "TINY.MID").string());
    ASSERT_EQ(midiPlay(*g), -1);
    // In uneven pieces, as an output would pull them.
    for (int n : {100, 4800, 7, 2000, 33333}) {
      std::vector<float> part(static_cast<size_t>(n));
      g->console.mixer().render(part.data(), n);
      run.insert(run.end(), part.begin(), part.end());
    }
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_GT(peak(runs[0]), 0.01f);
}

TEST_F(MidiDriverTest, NothingPlayableAnswersFfffAndEndsWithError201) {
  dir.file("TINY.MID", tinyMidi());
  dir.file("TEXT.MID", "MThd is not enough to make a MIDI file");
  dir.file("EMPTY.MID", "");
  std::filesystem::create_directory(dir.path / "FOLDER.MID");
  const struct {
    std::string name, soundfont, note;
  } cases[] = {
      {"MISSING", kSoundFont, "MISSING.MID was not found"},
      {"TEXT", kSoundFont, "TEXT.MID is not a standard MIDI file: its header is cut short"},
      {"EMPTY", kSoundFont,
       "EMPTY.MID is not a standard MIDI file: it does not begin with a MIDI file header (MThd)"},
      {"FOLDER", kSoundFont, "FOLDER.MID could not be read"},
      {"TINY", (dir.path / "none.sf2").string(), "none.sf2 was not found"},
      {"TINY", (dir.path / "TINY.MID").string(), "TINY.MID could not be loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " with " + c.soundfont);
    TestGame g;
    MidiDriver driver(g->console, c.soundfont);
    driver.install();
    g->state.musicEnabled = 1;
    midiLoad(*g, (dir.path / c.name).string());
    EXPECT_EQ(g->state.midiLoaded, -1);  // the game does not look at the load's answer
    EXPECT_EQ(midiPlay(*g), 0);
    EXPECT_EQ(g->state.keyInput.substr(8, 4), "FFFF");
    EXPECT_EQ(g->state.midiStartTime, 0);
    test::expectFatal(
        *g, [&] { startMusicChecked(*g); }, "Unprintable error");
    EXPECT_NE(g->console.exitNote().find("MIDI music could not start: "), std::string::npos);
    EXPECT_NE(g->console.exitNote().find(c.note), std::string::npos) << g->console.exitNote();
    EXPECT_EQ(peak(render(*g, 0.1)), 0.0f);
  }
}

TEST(MidiDriverSoundFont, ChoiceThenSettingThenTheSystemsOwn) {
  EXPECT_EQ(MidiDriver::soundFontCandidates("a.sf2", "b.sf2"), std::vector<std::string>{"a.sf2"});
  EXPECT_EQ(MidiDriver::soundFontCandidates("", "b.sf2"), std::vector<std::string>{"b.sf2"});
  const auto system = MidiDriver::soundFontCandidates("", "");
  ASSERT_GE(system.size(), 3u);
  EXPECT_EQ(system[0], "/usr/share/sounds/sf2/default-GM.sf2");
  EXPECT_EQ(system[1], "/usr/share/sounds/sf3/default-GM.sf3");
  EXPECT_NE(std::find(system.begin(), system.end(), kSoundFont), system.end());
}

// ---- the game with music enabled, on the headless clock ----

struct MusicRun {
  TempDir dir;
  TestGame g;
  MidiDriver driver;
  std::vector<float> sound;

  explicit MusicRun(const std::string& script, const std::string& tune = kDemoTune,
                    const std::string& soundfont = kSoundFont)
      : g(script), driver(g->console, soundfont) {
    driver.install();
    g.host->setAudioSink([this](const float* s, int n) { sound.insert(sound.end(), s, s + n); });
    GameState& s = g->state;
    s.midiVector = 129;
    s.health = 100;
    s.worldLoadPending = 1;
    s.helpTop = 4;
    s.boardNumber = 1;
    s.musicEnabled = 1;  // as the configuration screen sets it
    g->console.openWorldFile((dir.path / "W.QOR").string());
    midiLoad(*g, tune);
    setupVideo(*g);
    try {
      mainLoop(*g);
    } catch (const ScriptEnded&) {
    }
  }
  std::string midiTime() { return test::screenRow(g->console, 5).substr(60, 20); }
};

TEST(MidiMusicInTheGame, DemoTunePlaysFromTheFirstDrawAndTheSidebarCountsSeconds) {
  MusicRun run("{wait 3}");  // the run ends at 4 virtual seconds
  EXPECT_EQ(run.midiTime(), "Midi Time:   4 secs.");
  EXPECT_TRUE(run.driver.playing());
  ASSERT_GE(run.sound.size(), size_t(3.5 * kSampleRate));
  EXPECT_GT(rms(run.sound, 0.0, 0.5), 0.005);
  EXPECT_GT(rms(run.sound, 3.0, 3.5), 0.005);

  MusicRun again("{wait 3}");
  EXPECT_EQ(run.sound, again.sound);  // the headless sound is the same every run
}

TEST(MidiMusicInTheGame, MStopsAndStartsTheMusic) {
  MusicRun stopped("{wait 2}m{wait 2}");  // m at 2.1 s, the end at 5.1 s
  EXPECT_EQ(stopped.midiTime(), "Midi Time:   0 secs.");
  EXPECT_EQ(stopped.g->state.musicStopped, 1);
  EXPECT_EQ(stopped.g->state.midiStartTime, 0);
  EXPECT_FALSE(stopped.driver.playing());
  const float playing =
      peak({stopped.sound.begin(), stopped.sound.begin() + long(2.0 * kSampleRate)});
  EXPECT_LT(peak({stopped.sound.begin() + long(2.6 * kSampleRate), stopped.sound.end()}),
            0.01 * playing);

  MusicRun restarted("{wait 2}m{wait 2}m{wait 2}");  // again at 4.2 s, the end at 7.2 s
  EXPECT_EQ(restarted.midiTime(), "Midi Time:   3 secs.");
  EXPECT_EQ(restarted.g->state.musicStopped, 0);
  EXPECT_TRUE(restarted.driver.playing());
  EXPECT_GT(rms(restarted.sound, 4.3, 4.8), 0.005);
  // The player did not move: "m" toggles instead of stepping.
  EXPECT_EQ(restarted.g->state.moveWord, "");
}

TEST(MidiMusicInTheGame, AStartThatFailsEndsTheRunWithError201) {
  const struct {
    std::string tune, soundfont, note;
  } cases[] = {
      {"/nonexistent/TUNE", kSoundFont, "the MIDI file /nonexistent/TUNE.MID was not found"},
      {kDemoTune, "/nonexistent/GM.sf2", "the SoundFont /nonexistent/GM.sf2 was not found"},
  };
  for (const auto& c : cases) {
    MusicRun run("", c.tune, c.soundfont);
    EXPECT_TRUE(run.g->console.inErrorReportWait());
    const std::string screen = test::screenText(run.g->console);
    EXPECT_NE(screen.find("Unprintable error in module QOR      at address "), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Hit any key to return to system"), std::string::npos);
    EXPECT_EQ(run.g->console.exitNote(), "MIDI music could not start: " + c.note);
  }
}

}  // namespace
}  // namespace qor
