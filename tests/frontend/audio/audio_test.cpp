#include "frontend/audio/audio_output.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/mixer.h"
#include "console/speaker.h"
#include "frontend/host/headless/headless_host.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "support/wav_analysis.h"

namespace qor {
namespace {

namespace fs = std::filesystem;

using test::kSamplesPerTick;
using test::readWav;
using test::Segment;
using test::segments;
using test::TempDir;

TEST(AudioWav, GemTuneNotesLengthsAndSilenceOnTheHeadlessClock) {
  TempDir dir;
  const fs::path wav = dir.path() / "gem.wav";
  HeadlessHost host(12 * 3600.0, KeyScript{});
  AudioConfig o;
  o.mode = AudioMode::Wav;
  o.wavFile = wav.string();
  std::string error;
  std::unique_ptr<AudioOutput> out = openHeadlessAudio(o, host, error);
  ASSERT_TRUE(out) << error;
  {
    Console console(host);
    console.playMusic("MBO2L32>c<gec");
    EXPECT_EQ(console.queuedNotes(), 4);  // background: back at once
    console.idleFor(0.6);
    EXPECT_EQ(console.queuedNotes(), 0);
    ASSERT_TRUE(out->finish(error)) << error;
  }
  const std::vector<int16_t> w = readWav(wav);
  EXPECT_EQ(w.size(), 28800u);  // 0.6 s of virtual time

  const std::vector<Segment> seg = segments(w);
  const int expected[] = {523, 392, 330, 262};
  ASSERT_EQ(seg.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const double divisorHz = 1193180.0 / std::floor(1193180.0 / expected[k]);
    EXPECT_NEAR(seg[k].frequency, divisorHz, divisorHz * 0.01);
    // Each note starts at its tick: 1, 36, 71, 106 (35 ticks a note).
    EXPECT_NEAR(static_cast<double>(seg[k].start),
                (1 + 35.0 * static_cast<double>(k)) * kSamplesPerTick, 48);
    EXPECT_NEAR(static_cast<double>(seg[k].end - seg[k].start), 31 * kSamplesPerTick,
                48);  // 53.2 ms
    if (k > 0) {
      EXPECT_NEAR(static_cast<double>(seg[k].start - seg[k - 1].end), 4 * kSamplesPerTick, 48);
    }
  }
  // Nothing after the last note: exact silence to the end.
  for (size_t n = seg[3].end; n < w.size(); ++n) ASSERT_EQ(w[n], 0) << n;
}

TEST(AudioWav, ConsoleWaitsOnTheHostClock) {
  HeadlessHost host(12 * 3600.0, KeyScript{{}, 10.0});
  Console console(host);
  // 25 notes, 50 entries: the last 12 go in as entries are taken out, the
  // twelfth (the sixth gap) at tick 32 + 5 x 35 = 207.
  console.playMusic("MBO2L32" + std::string(25, 'c'));
  EXPECT_NEAR(host.now(), 207 / 582.6, 2 / 582.6);
  EXPECT_EQ(console.queuedNotes(), 19);
  console.idleFor(2.0);
  // Foreground: back once the note and its gap have sounded (36 ticks).
  const double t0 = host.now();
  console.playMusic("MFO2L32c");
  EXPECT_NEAR(host.now() - t0, 36 / 582.6, 2 / 582.6);
  EXPECT_EQ(console.queuedNotes(), 0);
}

TEST(AudioWav, BellAndFilterOnTheSameOutput) {
  TempDir dir;
  HeadlessHost host(12 * 3600.0, KeyScript{});
  AudioConfig o;
  o.mode = AudioMode::Wav;
  o.wavFile = (dir.path() / "bell.wav").string();
  std::string error;
  std::unique_ptr<AudioOutput> out = openHeadlessAudio(o, host, error);
  ASSERT_TRUE(out) << error;
  {
    Console console(host);
    console.writeText("\a");
    console.idleFor(0.5);
    out.reset();
  }
  const std::vector<Segment> seg = segments(readWav(dir.path() / "bell.wav"));
  ASSERT_EQ(seg.size(), 1u);
  EXPECT_EQ(seg[0].start, 0u);
  EXPECT_NEAR(static_cast<double>(seg[0].end), 12000, 48);
  EXPECT_NEAR(seg[0].frequency, 800, 8);
}

// ---- real time ----

struct CountingSource : AudioSource {
  std::atomic<long> frames{0};
  void render(float* out, int n) override {
    std::fill(out, out + n, 0.0f);
    frames += n;
  }
};

TEST(AudioRealtime, PacedOutputPullsAtTheSampleRate) {
  for (const AudioMode mode : {AudioMode::None, AudioMode::Auto}) {
    SCOPED_TRACE(mode == AudioMode::None ? "none" : "auto");
    CountingSource source;
    AudioConfig o;
    o.mode = mode;
    std::string error;
    std::unique_ptr<AudioOutput> out = openRealtimeAudio(o, source, error);
    ASSERT_TRUE(out) << error;
    // The device opens on a thread of its own: the pace counts from the
    // first frames it pulls.
    for (int i = 0; i < 500 && source.frames == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const long before = source.frames;
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long pulled = source.frames - before;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out.reset();
    // Some device buffers ahead; a paced thread keeps to its clock.
    EXPECT_GT(pulled, static_cast<long>((elapsed - 0.2) * 48000));
    EXPECT_LT(pulled, static_cast<long>((elapsed + 0.2) * 48000));
    if (mode == AudioMode::None) {
      EXPECT_EQ(source.frames % 480, 0);
    }
  }
}

TEST(AudioRealtime, QueuePlaysInRealTimeWithoutADevice) {
  std::unique_ptr<Speaker> speaker;
  speaker = std::make_unique<Speaker>(Speaker::Hooks{
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, [] { FAIL(); }});
  Mixer mixer(*speaker);
  TempDir dir;
  AudioConfig o;
  o.mode = AudioMode::Wav;
  o.wavFile = (dir.path() / "rt.wav").string();
  std::string error;
  std::unique_ptr<AudioOutput> out = openRealtimeAudio(o, mixer, error);
  ASSERT_TRUE(out) << error;
  const auto t0 = std::chrono::steady_clock::now();
  speaker->playMusic("MFO2L32cc+d");  // foreground: back once drained, 105 ticks
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GT(elapsed, 105 / 582.6 - 0.011);
  EXPECT_LT(elapsed, 2.0);
  ASSERT_TRUE(out->finish(error)) << error;
  const std::vector<Segment> seg = segments(readWav(dir.path() / "rt.wav"));
  ASSERT_EQ(seg.size(), 3u);
  EXPECT_NEAR(seg[1].frequency, 1193180.0 / 4307, 3);
}

// Silence while it rests; a sound (frames counted) once woken.
struct WakingSource : AudioSource {
  std::atomic<bool> rests{true};
  std::atomic<long> sounded{0};
  std::mutex mutex;
  std::function<void()> wakeup;
  void render(float* out, int n) override {
    std::fill(out, out + n, 0.0f);
    if (!rests) sounded += n;
  }
  bool resting() override { return rests; }
  void setWakeup(std::function<void()> w) override {
    std::lock_guard<std::mutex> hold(mutex);
    wakeup = std::move(w);
  }
  void start() {
    rests = false;
    std::lock_guard<std::mutex> hold(mutex);
    if (wakeup) wakeup();
  }
};

// An output stops pulling while its source rests (the bench counts the
// wake-ups); what matters here is that it comes back for the next sound,
// whether SDL's device (its dummy driver) or the paced thread plays it.
TEST(AudioRealtime, OutputAtRestPullsAgainOnceTheSourceWakesIt) {
  for (const AudioMode mode : {AudioMode::None, AudioMode::Auto}) {
    SCOPED_TRACE(mode == AudioMode::None ? "none" : "auto (SDL's dummy device)");
    if (mode == AudioMode::Auto) ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    WakingSource source;
    AudioConfig o;
    o.mode = mode;
    std::string error;
    std::unique_ptr<AudioOutput> out = openRealtimeAudio(o, source, error);
    ASSERT_TRUE(out) << error;
    // Long enough to come to rest (a fifth of a second of silence).
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    source.start();
    for (int i = 0; i < 1000 && source.sounded < 4800; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(source.sounded, 4800) << out->description();
    ASSERT_TRUE(out->finish(error)) << error;
    if (mode == AudioMode::Auto) {
      // (A build without a real-time host has no sound device at all.)
      if (QOR_HAVE_TERMINAL || QOR_HAVE_WINDOW) {
        EXPECT_EQ(out->description(), "SDL device (dummy)");
      }
      ::unsetenv("SDL_AUDIODRIVER");
    }
  }
}

// Music, an effect or nothing, switched by the test as the game switches
// its sound, the wake-ups given as the mixer gives them. Every frame of
// music or effect has a value of its own (music 0.25.., effects 0.5..), so
// what reaches the sink is counted once even where the server mixes a
// stretch twice (its null sink rewinds when a stream comes or goes, and its
// monitor then gives the stretch again).
struct LevelSource : AudioSource {
  // Stopping: the music's fade-out (silence here), then Rest.
  enum State { Rest, Music, Effect, Stopping };
  std::atomic<int> state{Rest};
  std::atomic<long> musicFrames{0};  // music rendered
  std::atomic<long> frames{0};       // everything rendered
  long effectFrames = 0;             // the renderer's
  long fadeFrames = 0;
  std::mutex mutex;
  std::function<void()> wakeup;
  void render(float* out, int n) override {
    const int s = state;
    for (int i = 0; i < n; ++i)
      out[i] = s == Music    ? 0.25f + std::ldexp(static_cast<float>(musicFrames + i), -25)
               : s == Effect ? 0.5f + std::ldexp(static_cast<float>(effectFrames + i), -24)
                             : 0.0f;
    if (s == Music) musicFrames += n;
    if (s == Effect) effectFrames += n;
    if (s == Stopping && (fadeFrames += n) >= 480) state = Rest;
    frames += n;
  }
  bool resting() override { return state == Rest; }
  bool musicAlone() override { return state == Music; }
  void setWakeup(std::function<void()> w) override {
    std::lock_guard<std::mutex> hold(mutex);
    wakeup = std::move(w);
  }
  void set(State s) {
    state = s;
    std::lock_guard<std::mutex> hold(mutex);
    if (wakeup) wakeup();
  }
};

// The different frames of `raw` (mono floats) in from..to.
long framesIn(const fs::path& raw, float from, float to) {
  std::ifstream in(raw, std::ios::binary);
  std::set<float> seen;
  for (float x; in.read(reinterpret_cast<char*>(&x), sizeof x);)
    if (x >= from && x < to) seen.insert(x);
  return static_cast<long>(seen.size());
}

bool waitFor(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The sound server's own stream, on a pulseaudio of the test's own: an
// effect and music reach its sink, at rest no stream of ours is left, the
// music's queue (seconds) is dropped when it stops rather than played out,
// and when the server goes away the source is still pulled in real time.
TEST(AudioPulse, PlaysOnTheServerAndLeavesItAtRest) {
  if (!(QOR_HAVE_TERMINAL || QOR_HAVE_WINDOW)) GTEST_SKIP() << "no sound device in this build";
  TempDir dir;
  test::PulseServer server;
  std::string why;
  if (!server.start(dir.path() / "pulse", 60, why)) GTEST_SKIP() << why;
  ::setenv("PULSE_SERVER", server.address().c_str(), 1);
  ::unsetenv("SDL_AUDIODRIVER");
  ASSERT_TRUE(server.keepAwake());
  ASSERT_TRUE(server.record(dir.path() / "heard.raw"));
  LevelSource source;
  AudioConfig o;
  std::string error;
  std::unique_ptr<AudioOutput> out = openRealtimeAudio(o, source, error);
  ASSERT_TRUE(out) << error;
  ASSERT_TRUE(waitFor([&] { return out->noDevice().has_value(); }, 10));
  EXPECT_EQ(out->description(), "pulse sound server");
  EXPECT_EQ(server.sinkInputs(), 0);  // nothing sounds yet

  // An effect of a tenth of a second, then rest.
  source.set(LevelSource::Effect);
  EXPECT_TRUE(waitFor([&] { return server.sinkInputs() == 1; }, 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  source.set(LevelSource::Rest);
  EXPECT_TRUE(waitFor([&] { return server.sinkInputs() == 0; }, 5)) << "a stream left at rest";

  // Music for a second and a half, then stopped (M).
  source.set(LevelSource::Music);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  source.set(LevelSource::Stopping);
  const long rendered = source.musicFrames;
  EXPECT_TRUE(waitFor([&] { return server.sinkInputs() == 0; }, 5)) << "a stream left at rest";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.stopRecording();
  const long effect = framesIn(dir.path() / "heard.raw", 0.5f, 1.0f);
  const long music = framesIn(dir.path() / "heard.raw", 0.25f, 0.5f);
  EXPECT_GT(effect, kSampleRate / 20) << "the effect was not heard";
  EXPECT_GT(music, kSampleRate / 2) << "the music was not heard";
  // The output rendered its queue ahead; what it still held went unheard.
  EXPECT_GT(rendered, kSampleRate * 5 / 2) << "music was not queued in seconds";
  EXPECT_LT(music, rendered - kSampleRate / 2) << "the queued music played out after its stop";

  // The server goes: the game's sound goes on, silently, in real time.
  source.set(LevelSource::Effect);
  EXPECT_TRUE(waitFor([&] { return server.sinkInputs() == 1; }, 5));
  server.stop();
  const long before = source.frames;
  EXPECT_TRUE(waitFor([&] { return source.frames > before + kSampleRate / 2; }, 5));
  ASSERT_TRUE(out->finish(error)) << error;
  ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace qor
