// The resident MIDI driver for real: FluidSynth with Debian's TimGM6mb
// SoundFont, MIDI files written by the tests, the sound taken from the
// console's mixer.
#include "frontend/midi/midi_driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "music/midi_client.h"
#include "shell/shell.h"
#include "support/screen_checks.h"

namespace qor {
namespace {

using test::HeadlessGame;
using test::TempDir;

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
  dir.write("TINY.MID", tinyMidi());
  HeadlessGame g;
  MidiDriver driver(g->console, kSoundFont);
  driver.install();
  EXPECT_EQ(peak(render(*g, 0.2)), 0.0f);  // nothing loaded yet: silence

  midiLoad(*g, (dir.path() / "tiny").string());  // ".MID" appended, found whatever the case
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
  EXPECT_TRUE(g->console.mixer().musicAlone());

  // The stop wakes the output (once: a second stop changes nothing), and
  // its fade-out is no music to keep queued: an output that holds seconds
  // of the tune drops them.
  int wakeups = 0;
  g->console.mixer().setWakeup([&wakeups] { ++wakeups; });
  midiStop(*g);
  midiStop(*g);
  g->console.mixer().setWakeup(nullptr);
  EXPECT_EQ(wakeups, 1);
  EXPECT_FALSE(driver.playing());
  EXPECT_FALSE(g->console.mixer().resting());
  EXPECT_FALSE(g->console.mixer().musicAlone());
  // The sound fades out over a few milliseconds, then nothing.
  const std::vector<float> after = render(*g, 1.0);
  EXPECT_LE(peak({after.begin(), after.begin() + MidiDriver::kFadeFrames}),
            std::abs(sound.back()) + 0.01f);
  EXPECT_EQ(peak({after.begin() + MidiDriver::kFadeFrames, after.end()}), 0.0f);

  // Started again: from the beginning.
  ASSERT_EQ(midiPlay(*g), -1);
  EXPECT_GT(rms(render(*g, 0.25), 0.0, 0.25), 0.5 * note);
}

int threads() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

TEST_F(MidiDriverTest, NoWorkerThreadsStayAfterTheSoundFontLoads) {
  dir.write("TINY.MID", tinyMidi());
  HeadlessGame g;
  MidiDriver driver(g->console, kSoundFont);
  const int before = threads();
  ASSERT_TRUE(driver.load((dir.path() / "TINY.MID").string()));
  ASSERT_TRUE(driver.start()) << driver.lastError();
  EXPECT_EQ(threads(), before);  // just in time: no thread of the driver's either
}

TEST_F(MidiDriverTest, SameSoundEveryRun) {
  dir.write("TINY.MID", tinyMidi());
  std::vector<float> runs[2];
  for (auto& run : runs) {
    HeadlessGame g;
    MidiDriver driver(g->console, kSoundFont);
    driver.install();
    midiLoad(*g, (dir.path() / "TINY.MID").string());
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

// The web page's SoundFont is the site's cut down to the presets a tune's
// notes play, with the data of only the samples they sound
// (tools/web/split_soundfont.py): the demo tune on that sounds as it does
// on the whole SoundFont, sample for sample.
TEST_F(MidiDriverTest, TheDemoTuneSoundsTheSameOnTheSoundFontCutToItsPresets) {
  std::ifstream f(kDemoTune, std::ios::binary);
  const std::string demo{std::istreambuf_iterator<char>(f), {}};
  const MidiReadResult read = readMidiFile(demo);
  ASSERT_TRUE(read.song) << read.problem;
  std::string command = "timeout 60 " + std::string(QOR_SOURCE_DIR) +
                        "/tools/web/split_soundfont.py " + kSoundFont + " " +
                        (dir.path() / "CUT.sf2").string();
  for (const MidiSound& s : soundsPlayed(*read.song))
    command += " " + std::to_string(s.bank) + ":" + std::to_string(s.program) + ":" +
               std::to_string(s.key) + ":" + std::to_string(s.velocity);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::vector<float> runs[2];
  for (int i = 0; i < 2; ++i) {
    HeadlessGame g;
    MidiDriver driver(g->console, i ? (dir.path() / "CUT.sf2").string() : kSoundFont);
    driver.install();
    midiLoad(*g, kDemoTune);
    ASSERT_EQ(midiPlay(*g), -1) << driver.lastError();
    runs[i] = render(*g, 66);  // the whole tune and the start of its next pass
  }
  EXPECT_GT(peak(runs[0]), 0.01f);
  EXPECT_TRUE(runs[0] == runs[1]) << "the cut SoundFont sounds otherwise";
}

TEST_F(MidiDriverTest, NothingPlayableAnswersFfffAndEndsWithError201) {
  dir.write("TINY.MID", tinyMidi());
  dir.write("TEXT.MID", "MThd is not enough to make a MIDI file");
  dir.write("EMPTY.MID", "");
  std::filesystem::create_directory(dir.path() / "FOLDER.MID");
  // FIFOs with no writer: opening one to read would wait for good.
  ASSERT_EQ(::mkfifo((dir.path() / "PIPE.MID").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((dir.path() / "PIPE.sf2").c_str(), 0644), 0);
  const struct {
    std::string name, soundfont, note;
  } cases[] = {
      {"MISSING", kSoundFont, "MISSING.MID was not found"},
      {"TEXT", kSoundFont, "TEXT.MID is not a standard MIDI file: its header is cut short"},
      {"EMPTY", kSoundFont,
       "EMPTY.MID is not a standard MIDI file: it does not begin with a MIDI file header (MThd)"},
      {"FOLDER", kSoundFont, "FOLDER.MID could not be read: it is not a regular file"},
      {"PIPE", kSoundFont, "PIPE.MID could not be read: it is not a regular file"},
      {"TINY", (dir.path() / "none.sf2").string(), "none.sf2 was not found"},
      {"TINY", (dir.path() / "TINY.MID").string(), "TINY.MID could not be loaded"},
      {"TINY", (dir.path() / "PIPE.sf2").string(),
       "PIPE.sf2 could not be read: it is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " with " + c.soundfont);
    HeadlessGame g;
    MidiDriver driver(g->console, c.soundfont);
    driver.install();
    g->state.musicEnabled = 1;
    midiLoad(*g, (dir.path() / c.name).string());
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

// ---- the renderer: once ahead, nothing nobody hears, the same either way ----

// The driver alone, fed straight (not through the mixer).
struct Driver {
  HeadlessGame g;
  MidiDriver d;
  explicit Driver(const std::string& file, bool realtime = false) : d(g->console, kSoundFont) {
    d.setRealtime(realtime);
    EXPECT_TRUE(d.load(file)) << d.lastError();
    EXPECT_TRUE(d.start()) << d.lastError();
  }
  std::vector<float> take(double seconds, int block = 480) {
    std::vector<float> out(static_cast<size_t>(seconds * kSampleRate));
    for (size_t at = 0; at < out.size(); at += static_cast<size_t>(block))
      d.render(out.data() + at, static_cast<int>(std::min<size_t>(block, out.size() - at)));
    return out;
  }
};

float largestJump(const std::vector<float>& v, size_t from, size_t to) {
  float most = 0;
  for (size_t i = std::max<size_t>(from, 1); i < std::min(to, v.size()); ++i)
    most = std::max(most, std::abs(v[i] - v[i - 1]));
  return most;
}

// One note held to the very end of a one-second pass.
std::string heldNoteMidi() {
  return test::hexBytes(
      "4D 54 68 64 00 00 00 06 00 00 00 01 00 60"
      "4D 54 72 6B 00 00 00 10"
      "00 C0 00 00 90 3C 64"
      "81 40 80 3C 00 00 FF 2F 00");
}

TEST_F(MidiDriverTest, OnePassRenderedOnceLaterPassesCarryItsTail) {
  // A note held to the very end of the pass (1 s): its release and the
  // reverb ring on into the next pass.
  const std::string file = dir.write("HELD.MID", heldNoteMidi());
  Driver r(file);
  EXPECT_TRUE(r.d.onePass());
  EXPECT_EQ(r.d.tuneFrames(), kSampleRate);
  const std::vector<float> sound = r.take(4.0);
  const int64_t synthesized = r.d.framesSynthesized();
  // One pass and a tail (the note's release and the reverb), then nothing.
  EXPECT_GE(synthesized, kSampleRate);
  EXPECT_LT(synthesized, 2 * kSampleRate);
  r.take(3.0);
  EXPECT_EQ(r.d.framesSynthesized(), synthesized);
  // Pass 2 is pass 1 with the tail of the one before under it; pass 3 is
  // pass 2 again.
  const auto pass = [&](int k) {
    return std::vector<float>(sound.begin() + k * kSampleRate,
                              sound.begin() + (k + 1) * kSampleRate);
  };
  EXPECT_EQ(pass(2), pass(1));
  EXPECT_NE(pass(1), pass(0));
  EXPECT_NEAR(rms(pass(1), 0.1, 0.5), rms(pass(0), 0.1, 0.5), 0.1 * rms(pass(0), 0.1, 0.5));
  // The seam: no step larger than inside the note.
  EXPECT_LE(largestJump(sound, kSampleRate - 480, kSampleRate + 480),
            largestJump(sound, 0, kSampleRate - 480) + 1e-4f);
}

TEST_F(MidiDriverTest, PastTheFirstPassTheTuneIsItsLoopAsRendered) {
  // The held note of the test above: its tail rings into every later pass.
  const std::string file = dir.write("HELD.MID", heldNoteMidi());
  Driver r(file);
  AudioSource::Loop loop;
  EXPECT_FALSE(r.d.steadyLoop(loop));  // nothing rendered yet
  r.take(1.0);
  EXPECT_FALSE(r.d.steadyLoop(loop));  // the tail not rendered yet
  r.take(0.01);
  ASSERT_TRUE(r.d.steadyLoop(loop));
  EXPECT_EQ(loop.length, kSampleRate);
  EXPECT_EQ(loop.offset, 480);
  // From here on the playback is the loop's samples, around and around.
  std::vector<float> looped(static_cast<size_t>(2.5 * kSampleRate));
  r.d.loopSamples(loop.id, loop.offset, looped.data(), static_cast<int>(looped.size()));
  const std::vector<float> played = r.take(2.5);
  EXPECT_EQ(looped, played);
  EXPECT_FLOAT_EQ(loop.peak, peak(played));
  // Started again: the first pass's start (without the tail under it) plays
  // first; past the tail it is the loop again, none synthesized anew.
  const int64_t synthesized = r.d.framesSynthesized();
  ASSERT_TRUE(r.d.start());
  EXPECT_FALSE(r.d.steadyLoop(loop));
  r.take(0.9);
  ASSERT_TRUE(r.d.steadyLoop(loop));
  EXPECT_EQ(loop.offset, static_cast<int64_t>(0.9 * kSampleRate));
  EXPECT_EQ(r.d.framesSynthesized(), synthesized);
  // Stopped: not while it fades, nor after.
  r.d.stop();
  EXPECT_FALSE(r.d.steadyLoop(loop));
  r.take(0.01);
  EXPECT_FALSE(r.d.steadyLoop(loop));
  // Another tune: the old loop's samples are gone.
  const uint64_t old = loop.id;
  ASSERT_TRUE(r.d.load(dir.write("TINY.MID", tinyMidi())));
  ASSERT_TRUE(r.d.start());
  r.take(1.1);
  ASSERT_TRUE(r.d.steadyLoop(loop));
  EXPECT_NE(loop.id, old);
  r.d.loopSamples(old, 0, looped.data(), 480);
  EXPECT_EQ(peak(std::vector<float>(looped.begin(), looped.begin() + 480)), 0.0f);
}

TEST_F(MidiDriverTest, NothingIsSynthesizedThatNobodyHears) {
  const std::string file = dir.write("TINY.MID", tinyMidi());
  Driver heard(file);
  const std::vector<float> all = heard.take(1.5);
  for (bool realtime : {false, true}) {
    SCOPED_TRACE(realtime ? "real time" : "just in time");
    Driver r(file, realtime);
    r.d.skip(kSampleRate / 2);  // half a second passes unheard
    r.d.stop();
    r.d.skip(kSampleRate);
    ASSERT_TRUE(r.d.start());
    r.d.skip(kSampleRate / 4);
    EXPECT_EQ(r.d.framesSynthesized(), 0);
    EXPECT_TRUE(r.d.playing());
    // Heard again: from where the tune has got to.
    r.take(0.01);
    r.d.waitRendered();
    const std::vector<float> later = r.take(0.5);
    const size_t offset = realtime ? kSampleRate / 4 + 0 : kSampleRate / 4 + 480;
    // Just in time: the block above played from 0.25 s. In real time it
    // found nothing rendered yet and the tune waited for it.
    const size_t from = realtime ? kSampleRate / 4 : offset;
    EXPECT_EQ(later, std::vector<float>(all.begin() + long(from),
                                        all.begin() + long(from + later.size())));
  }
}

TEST_F(MidiDriverTest, RealTimeRenderingGivesTheSameSamples) {
  const std::string file = dir.write("TINY.MID", tinyMidi());
  Driver jit(file);
  const std::vector<float> expected = jit.take(2.5);
  Driver rt(file, true);
  std::vector<float> first(480);
  rt.d.render(first.data(), 480);  // nothing rendered yet: silence, the tune waits
  EXPECT_EQ(peak(first), 0.0f);
  rt.d.waitRendered();
  EXPECT_EQ(rt.take(2.5, 512), expected);
  // Rendered whole, the tune needs the synthesizer no more (it goes with
  // its SoundFont): a start again plays the same samples, none made anew.
  const int64_t synthesized = rt.d.framesSynthesized();
  rt.d.stop();
  rt.take(0.01);  // the stop's fade
  ASSERT_TRUE(rt.d.start()) << rt.d.lastError();
  EXPECT_EQ(rt.take(2.5, 512), expected);
  EXPECT_EQ(rt.d.framesSynthesized(), synthesized);
}

TEST_F(MidiDriverTest, ARestartFadesTheOldSoundUnderTheNew) {
  const std::string file = dir.write("TINY.MID", tinyMidi());
  Driver r(file);
  std::vector<float> sound = r.take(0.1);  // inside the note
  ASSERT_TRUE(r.d.start());
  const std::vector<float> again = r.take(0.3);
  const float inside = largestJump(sound, 0, sound.size());
  sound.insert(sound.end(), again.begin(), again.end());
  EXPECT_LE(largestJump(sound, 4800 - 48, 4800 + 2 * MidiDriver::kFadeFrames), inside + 1e-4f);
}

TEST_F(MidiDriverTest, ALongTuneIsRenderedAheadInARing) {
  // A note at the start, the end of the track 4 minutes later.
  const std::string file =
      dir.write("LONG.MID", test::hexBytes("4D 54 68 64 00 00 00 06 00 00 00 01 00 60"
                                           "4D 54 72 6B 00 00 00 11"
                                           "00 C0 00 00 90 3C 64 30 80 3C 00"
                                           "82 E7 50 FF 2F 00"));  // 480 beats: 240 s
  for (bool realtime : {false, true}) {
    SCOPED_TRACE(realtime ? "real time" : "just in time");
    Driver r(file, realtime);
    EXPECT_FALSE(r.d.onePass());
    EXPECT_EQ(r.d.tuneFrames(), 240 * kSampleRate);
    r.take(0.01);
    r.d.waitRendered();
    const std::vector<float> start = r.take(0.4);
    EXPECT_GT(rms(start, 0.0, 0.25), 0.005);
    // Ahead by the ring's few seconds, not by the whole tune.
    EXPECT_LT(r.d.framesSynthesized(), int64_t((MidiDriver::kRingSeconds + 1) * kSampleRate));
    // Unheard to just before the end, then across the loop: the note again.
    r.d.skip(int(239.5 * kSampleRate - double(r.d.position())));
    r.take(0.01);
    r.d.waitRendered();
    const std::vector<float> seam = r.take(0.9);
    EXPECT_LT(rms(seam, 0.0, 0.4), 1e-3);
    EXPECT_GT(rms(seam, 0.5, 0.75), 0.005);
    EXPECT_LT(r.d.framesSynthesized(), int64_t((2 * MidiDriver::kRingSeconds + 3) * kSampleRate));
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
  HeadlessGame g;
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
    g->console.openWorldFile((dir.path() / "W.QOR").string());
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
