// The awkward MIDI files with the whole program: each plays or ends in error
// 201 with its reason, on the headless host and in the terminal host on a
// pseudo-terminal; none hangs the game, and Q after it ends the program at
// once. The demo tune's sound from a headless run matches FluidSynth's own
// rendering of the file; its stop and its loop do not click.
#include <fluidsynth.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "console/mixer.h"
#include "support/midi_files.h"
#include "support/temp_dir.h"
#include "support/terminal_pty.h"
#include "support/wav_analysis.h"

namespace qor::test {
namespace {

namespace m = midi;
const std::string kQor = std::string(QOR_BINARY_DIR) + "/qor";
const std::string kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const std::string kWorlds = std::string(QOR_BINARY_DIR) + "/worlds";

struct TuneCase {
  const char* name;
  std::string (*bytes)();
  const char* refusal;  // empty: it plays
};

const TuneCase kCases[] = {
    {"UnknownChunks", m::unknownChunk, ""},
    {"NonAsciiChunkId", m::nonAsciiChunkId, ""},
    {"F7Events", m::f7Events, ""},
    {"RunningStatusAfterMetaAndSysex", m::runningStatusAfterMetaAndSysex, ""},
    {"Tracks128", [] { return m::manyTracks(128); }, ""},
    {"Tracks300", [] { return m::manyTracks(300); }, ""},
    {"Dense10MB", [] { return m::dense(10u << 20); }, ""},
    {"PileAtOneMoment", [] { return m::pile(100000); }, ""},
    {"Over16MB", [] { return m::dense(17u << 20); },
     "the MIDI file tune.MID is too large to play: 17.0 MB (at most 16 MB)"},
    {"TempoZero",
     [] {
       return m::header(0, 1) + m::track(m::bytes({0, 0xFF, 0x51, 3, 0, 0, 0}) + m::note());
     },
     "the MIDI file tune.MID is not a standard MIDI file: track 1 sets a tempo of 0 (byte 1 of "
     "the track)"},
};

// Reads the terminal for `seconds` of real time.
void rest(pty::PtyTerminal& t, double seconds) {
  const double end = pty::monotonicSeconds() + seconds;
  while (pty::monotonicSeconds() < end) t.pump(0.05);
}

void PrintTo(const TuneCase& c, std::ostream* os) { *os << c.name; }

class MidiRun : public ::testing::TestWithParam<TuneCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kSoundFont)) << "install timgm6mb-soundfont";
    std::filesystem::copy_file(kWorlds + "/DEMO.QOR", dir.path() / "DEMO.QOR");
    dir.write("TUNE.MID", GetParam().bytes());
  }
  bool plays() const { return *GetParam().refusal == 0; }
  TempDir dir;
};

double rms(const std::vector<int16_t>& w, double from, double to) {
  const size_t a = static_cast<size_t>(from * 48000),
               b = std::min(w.size(), static_cast<size_t>(to * 48000));
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += double(w[i]) * w[i];
  return b > a ? std::sqrt(sum / double(b - a)) / 32768.0 : 0;
}

TEST_P(MidiRun, HeadlessPlaysOrEndsInError201) {
  // The tune from the first board (at about 1.1 s), M off and on, Q.
  dir.write("keys.txt", "tune{Enter}xkcyn{Enter}{wait 2}m{wait 0.5}m{wait 1}q");
  const std::string cmd = "cd '" + dir.str() + "' && timeout 60 '" + kQor +
                          "' --frontend=headless --keys-file=keys.txt --audio=wav:out.wav "
                          "--soundfont=" +
                          kSoundFont + " DEMO >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  const std::string err = dir.read("err.txt");
  if (plays()) {
    EXPECT_EQ(WEXITSTATUS(rc), 0) << err;
    EXPECT_EQ(err, "");
    const std::vector<int16_t> w = readWav(dir.path() / "out.wav");
    EXPECT_GT(rms(w, 1.2, 1.7), 0.002) << "the tune sounds from the first board";
  } else {
    // The error report waits for a key: the script's next one ends it.
    EXPECT_EQ(WEXITSTATUS(rc), 1) << err;
    EXPECT_EQ(err, "MIDI music could not start: " + std::string(GetParam().refusal) + "\n");
  }
}

TEST_P(MidiRun, TerminalPlaysOrEndsInError201AndQuitsAtOnce) {
  // A sound device that SDL has everywhere: its disk writer, in real time.
  // So the tune is rendered ahead on the driver's thread as it is for a
  // player's sound card.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir.path() / "sound.raw").c_str(), 1);
  pty::PtyTerminal t(25, 80);
  t.spawn({kQor, "--soundfont=" + kSoundFont, "DEMO"}, dir.str());
  ASSERT_TRUE(t.waitForText("Enter MIDI File Name", 10));
  t.send("tune\r");
  ASSERT_TRUE(t.waitForText("Press any key to start QOR", 10)) << t.screenText();
  t.send(" ");
  ASSERT_TRUE(t.waitForText("Game controller")) << t.screenText();
  for (const char* a : {"k", "c", "y", "n"}) {
    t.pump(0.05);
    t.send(a);
  }
  t.pump(0.05);
  t.send(" ");
  if (plays()) {
    ASSERT_TRUE(t.waitForText("Midi Time:   1 secs.", 10)) << t.screenText();
    // M stops and starts the music; the game answers at once.
    t.send("m");
    ASSERT_TRUE(t.waitForText("Midi Time:   0 secs.", 10)) << t.screenText();
    t.send("m");
    // The device is opened again for each stretch of sound (the disk
    // writer starts its file again each time), and once more after a
    // second of music alone, for its large buffers.
    ASSERT_TRUE(t.waitForText("Midi Time:   3 secs.", 10)) << t.screenText();
    // Q ends the game without waiting for the tune's thread (which renders
    // the whole tune ahead, far longer than this): well within the bound
    // also on a busy machine.
    const double q = pty::monotonicSeconds();
    t.send("q");
    EXPECT_EQ(t.waitExit(10), 0);
    EXPECT_LT(pty::monotonicSeconds() - q, 5.0);
    // It sounded (the device got the tune, not silence).
    std::ifstream f(dir.path() / "sound.raw", std::ios::binary);
    std::vector<float> raw(48000 * 4);
    f.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size() * 4));
    raw.resize(static_cast<size_t>(f.gcount()) / sizeof(float));
    float loudest = 0;
    for (float v : raw) loudest = std::max(loudest, std::abs(v));
    EXPECT_GT(loudest, 0.01f);
  } else {
    ASSERT_TRUE(t.waitForText("Hit any key to return to system", 10)) << t.screenText();
    EXPECT_NE(t.screenText().find("Unprintable error in module QOR"), std::string::npos);
    rest(t, 0.7);  // the report's pause swallows keys typed at once
    t.send(" ");
    EXPECT_EQ(t.waitExit(3), 1);
    // The reason, on the restored terminal.
    EXPECT_NE(t.screenText().find("MIDI music could not start"), std::string::npos)
        << t.screenText();
  }
}

INSTANTIATE_TEST_SUITE_P(AwkwardFiles, MidiRun, ::testing::ValuesIn(kCases),
                         [](const auto& tune) { return std::string(tune.param.name); });

// One Ctrl-C while a tune plays (and a dense one renders) ends the game.
TEST(MidiRunSignals, CtrlCWhileATunePlaysEndsTheGameAtOnce) {
  TempDir dir;
  std::filesystem::copy_file(kWorlds + "/DEMO.QOR", dir.path() / "DEMO.QOR");
  dir.write("TUNE.MID", m::dense(2u << 20));
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  pty::PtyTerminal t(25, 80);
  t.spawn({kQor, "--soundfont=" + kSoundFont, "DEMO"}, dir.str());
  ASSERT_TRUE(t.waitForText("Enter MIDI File Name", 10));
  t.send("tune\r");
  ASSERT_TRUE(t.waitForText("Press any key to start QOR", 10)) << t.screenText();
  t.send(" ");
  ASSERT_TRUE(t.waitForText("Game controller")) << t.screenText();
  for (const char* a : {"k", "c", "y", "n", " "}) {
    t.pump(0.05);
    t.send(a);
  }
  ASSERT_TRUE(t.waitForText("Midi Time:   1 secs.", 10)) << t.screenText();
  const double c = pty::monotonicSeconds();
  t.send("\x03");
  EXPECT_EQ(t.waitExit(3), 130);
  EXPECT_LT(pty::monotonicSeconds() - c, 1.0);
}

// A SoundFont that libinstpatch chokes on: its GLib messages wait until the
// terminal is restored.
TEST(MidiRunMessages, LibraryMessagesComeAfterTheTerminalIsRestored) {
  TempDir dir;
  std::filesystem::copy_file(kWorlds + "/DEMO.QOR", dir.path() / "DEMO.QOR");
  std::filesystem::copy_file(kWorlds + "/DEMO.MID", dir.path() / "DEMO.MID");
  dir.write("BAD.SF2", "");
  pty::PtyTerminal t(25, 80);
  t.spawn({kQor, "--audio=none", "--soundfont=BAD.SF2", "DEMO"}, dir.str());
  ASSERT_TRUE(t.waitForText("Enter MIDI File Name", 10));
  t.send("demo\r");
  ASSERT_TRUE(t.waitForText("Press any key to start QOR", 10));
  t.send(" ");
  ASSERT_TRUE(t.waitForText("Game controller"));
  for (const char* a : {"k", "c", "y", "n", " "}) {
    t.pump(0.05);
    t.send(a);
  }
  ASSERT_TRUE(t.waitForText("Hit any key to return to system", 10)) << t.screenText();
  EXPECT_EQ(t.screenText().find("CRITICAL"), std::string::npos) << t.screenText();
  EXPECT_EQ(t.screenText().find("fluidsynth"), std::string::npos) << t.screenText();
  rest(t, 0.7);
  t.send(" ");
  EXPECT_EQ(t.waitExit(3), 1);
  const std::string after = t.screenText();
  EXPECT_NE(after.find("MIDI music could not start: the SoundFont BAD.SF2 could not be loaded"),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("qor: GLib-CRITICAL: "), std::string::npos) << after;
}

// ---- the demo tune's sound ----

// FluidSynth's own rendering of the file: its file player on a synthesizer
// set up as the driver sets up its own, mixed to mono.
std::vector<float> fluidSynthRendering(const std::string& file, double seconds) {
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", 48000);
  fluid_settings_setnum(settings, "synth.gain", 0.5);
  fluid_settings_setint(settings, "synth.cpu-cores", 1);
  fluid_settings_setstr(settings, "player.timing-source", "sample");
  fluid_synth_t* synth = new_fluid_synth(settings);
  fluid_synth_sfload(synth, kSoundFont.c_str(), 1);
  fluid_player_t* player = new_fluid_player(synth);
  fluid_player_add(player, file.c_str());
  fluid_player_play(player);
  std::vector<float> out(static_cast<size_t>(seconds * 48000));
  std::vector<float> l(480), r(480);
  for (size_t at = 0; at < out.size(); at += 480) {
    fluid_synth_write_float(synth, 480, l.data(), 0, 1, r.data(), 0, 1);
    for (size_t i = 0; i < 480 && at + i < out.size(); ++i) out[at + i] = 0.5f * (l[i] + r[i]);
  }
  fluid_player_stop(player);
  delete_fluid_player(player);
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  return out;
}

double bandLevel(const std::vector<float>& v, double low, double high) {
  Biquad hp = Biquad::highPass(low, 48000), lp = Biquad::lowPass(high, 48000);
  double sum = 0;
  for (float x : v) {
    const double y = lp.process(hp.process(x));
    sum += y * y;
  }
  return 10 * std::log10(sum / double(v.size()) + 1e-20);
}

double level(const std::vector<float>& v, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
  return 10 * std::log10(sum / double(to - from) + 1e-20);
}

float largestJump(const std::vector<float>& v, size_t from, size_t to) {
  float most = 0;
  for (size_t i = std::max<size_t>(from, 1); i < to && i < v.size(); ++i)
    most = std::max(most, std::abs(v[i] - v[i - 1]));
  return most;
}

TEST(DemoTuneSound, MatchesFluidSynthAndNeitherLoopNorStopClicks) {
  ASSERT_TRUE(std::filesystem::exists(kSoundFont)) << "install timgm6mb-soundfont";
  TempDir dir;
  std::filesystem::copy_file(kWorlds + "/DEMO.QOR", dir.path() / "DEMO.QOR");
  std::filesystem::copy_file(kWorlds + "/DEMO.MID", dir.path() / "DEMO.MID");
  // Music from the first board, over the loop at 64 s, M at about 70 s.
  dir.write("keys.txt", "demo{Enter}xkcyn{Enter}{wait 69}m{wait 1}");
  const std::string cmd = "cd '" + dir.str() + "' && '" + kQor +
                          "' --frontend=headless --keys-file=keys.txt --audio=wav:out.wav "
                          "--soundfont=" +
                          kSoundFont + " DEMO >out.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << dir.read("out.txt");
  const std::vector<int16_t> raw = readWav(dir.path() / "out.wav");
  std::vector<float> wav(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) wav[i] = raw[i] / 32767.0f;
  size_t start = 0;
  while (start < wav.size() && raw[start] == 0) ++start;
  ASSERT_LT(start, size_t(2 * 48000)) << "the tune starts with the first board";
  ASSERT_GT(wav.size(), start + size_t(70 * 48000));

  // Level and spectrum against FluidSynth's own rendering of the file:
  // each second of the first pass within 0.5 dB, each octave band from
  // 62.5 Hz to 16 kHz over the pass within 0.5 dB (they differ by less than
  // 0.01 dB: the same synthesizer, the events at the same samples).
  const size_t pass = 64 * 48000;
  const std::vector<float> ref = fluidSynthRendering(dir.str() + "/DEMO.MID", 64);
  const std::vector<float> ours(wav.begin() + long(start), wav.begin() + long(start + pass));
  double worstSecond = 0, worstBand = 0;
  for (size_t s = 0; s < 64; ++s) {
    const double a = level(ours, s * 48000, (s + 1) * 48000),
                 b = level(ref, s * 48000, (s + 1) * 48000);
    EXPECT_NEAR(a, b, 0.5) << "second " << s;
    worstSecond = std::max(worstSecond, std::abs(a - b));
  }
  for (double low = 62.5; low < 16000; low *= 2) {
    const double a = bandLevel(ours, low, 2 * low), b = bandLevel(ref, low, 2 * low);
    EXPECT_NEAR(a, b, 0.5) << low << " Hz";
    worstBand = std::max(worstBand, std::abs(a - b));
  }
  std::printf(
      "against FluidSynth's rendering: seconds within %.3f dB, octave bands within %.3f dB\n",
      worstSecond, worstBand);

  // No step in the waveform at the loop (64 s after the start) or at the
  // stop larger than the largest one inside the tune.
  const float inside = largestJump(wav, start + 48000, start + pass - 48000);
  const float seam = largestJump(wav, start + pass - 4800, start + pass + 4800);
  EXPECT_LE(seam, inside);
  size_t quiet = wav.size();  // the stop: the end of the sound
  while (quiet > 0 && raw[quiet - 1] == 0) --quiet;
  ASSERT_LT(quiet, wav.size() - 48000 / 2) << "silence after M";
  const float stop = largestJump(wav, quiet - 4800, quiet + 10);
  EXPECT_LE(stop, inside);
  std::printf("largest step: %.4f inside the tune, %.4f at the loop, %.4f at the stop\n", inside,
              seam, stop);
  // After the seam the tune goes on as at its start (with the tail of the
  // pass before under it).
  EXPECT_NEAR(level(wav, start + pass + 4800, start + pass + 48000),
              level(wav, start + 4800, start + 48000), 3.0);
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

TEST(MusicVolume, TheOptionScalesTheMusicAndBadValuesAreRefused) {
  TempDir dir;
  std::filesystem::copy_file(kWorlds + "/DEMO.QOR", dir.path() / "DEMO.QOR");
  std::filesystem::copy_file(kWorlds + "/DEMO.MID", dir.path() / "DEMO.MID");
  dir.write("keys.txt", "demo{Enter}xkcyn{Enter}{wait 3}");
  auto run = [&](const std::string& options) {
    const std::string cmd = "cd '" + dir.str() + "' && '" + kQor +
                            "' --frontend=headless --keys-file=keys.txt --audio=wav:out.wav "
                            "--soundfont=" +
                            kSoundFont + " " + options + " DEMO >out.txt 2>err.txt";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  ASSERT_EQ(run(""), 0);
  const double full = rms(readWav(dir.path() / "out.wav"), 1.5, 3.5);
  ASSERT_EQ(run("--music-volume=50"), 0);
  EXPECT_NEAR(rms(readWav(dir.path() / "out.wav"), 1.5, 3.5) / full, 0.5, 0.01);
  ASSERT_EQ(run("--music-volume=0"), 0);
  EXPECT_EQ(rms(readWav(dir.path() / "out.wav"), 0, 4), 0);
  for (const char* bad : {"--music-volume=101", "--effects-volume=-1", "--effects-volume=x"}) {
    EXPECT_EQ(run(bad), 2) << bad;
    EXPECT_NE(dir.read("err.txt").find("a whole number from 0 to 100"), std::string::npos) << bad;
  }
}

}  // namespace
}  // namespace qor::test
