// The client of the MIDI driver against a resident handler at 81h that
// records each call: the name rules, the state table, the answer in
// keyInput, and the start judged by its ax field.
#include "music/midi_client.h"

#include <gtest/gtest.h>

#include "support/screen_checks.h"

namespace qor {
namespace {

using test::HeadlessGame;

struct Call {
  uint16_t bx, ax, dx;
  std::string name;  // for load: the bytes at DX:AX up to and with the zero
};

struct RecordingDriver {
  std::vector<Call> calls;
  uint16_t startAx = 0;  // what start answers in AX
  explicit RecordingDriver(Game& g) {
    g.console.setInterruptHandler(0x81, [this, &g](RegisterBlock& r) {
      Call c{r.bx, r.ax, r.dx, {}};
      if (r.bx == kMidiLoad) {
        c.name = g.console.cpu().readBytes(r.dx, r.ax, 12);
      }
      calls.push_back(c);
      if (r.bx == kMidiStart) r.ax = startAx;
      r.bx = r.cx = r.dx = r.si = r.di = r.bp = 0xEEEE;  // a driver may change anything
    });
  }
};

TEST(MidiClient, NameRules) {
  const struct {
    std::string typed, handed;
  } cases[] = {
      {"SONG", std::string("SONG.MID\0", 9)},
      {"song.mid", std::string("song.mid\0", 9)},
      {"..\\TUNES\\SONG", std::string("..\\TUNES\\SONG\0", 14)},  // the dots count
      {std::string("A.MID\0", 6), std::string("A.MID\0", 6)},
      {"", std::string(".MID\0", 5)},
      {".MID", std::string(".MID\0", 5)},
      // The rules run in order: no dot, so ".MID" first, then the zero.
      {std::string("SONG\0", 5), std::string("SONG\0.MID\0", 10)},
  };
  for (const auto& c : cases) EXPECT_EQ(midiDriverName(c.typed), c.handed) << c.typed;
}

TEST(MidiClient, LoadHandsTheNameInTheDataSegmentAsDxAx) {
  HeadlessGame g;
  RecordingDriver d(*g);
  g->state.keyInput = "x";
  midiLoad(*g, "TUNE");
  ASSERT_EQ(d.calls.size(), 1u);
  EXPECT_EQ(d.calls[0].bx, kMidiLoad);
  EXPECT_EQ(d.calls[0].dx, kDataSegment);
  EXPECT_EQ(d.calls[0].name.substr(0, 9), std::string("TUNE.MID\0", 9));
  EXPECT_EQ(g->state.midiLoaded, -1);
  EXPECT_EQ(g->state.keyInput.size(), 52u);
  EXPECT_EQ(g->state.keyInput.substr(0, 3), "81,");
}

TEST(MidiClient, StateTable) {
  HeadlessGame g("{wait 20}");
  RecordingDriver d(*g);
  GameState& s = g->state;
  s.midiVector = 0;  // every call sets it to 81h first

  // Nothing loaded: no driver call, keyInput as it was.
  s.keyInput = "m";
  EXPECT_EQ(midiPlay(*g), 0);
  EXPECT_TRUE(d.calls.empty());
  EXPECT_EQ(s.keyInput, "m");

  // Stop before any load still calls the driver.
  midiStop(*g);
  ASSERT_EQ(d.calls.size(), 1u);
  EXPECT_EQ(d.calls[0].bx, kMidiStop);
  EXPECT_EQ(s.midiVector, 0x81);
  EXPECT_EQ(s.midiStartTime, 0);

  midiLoad(*g, "A");
  EXPECT_EQ(s.midiLoaded, -1);
  EXPECT_EQ(s.midiStartTime, 0);

  // Started: the clock at the start; the answer stands in keyInput.
  g.host->waitUntil(5.0);
  EXPECT_EQ(midiPlay(*g), -1);
  EXPECT_EQ(d.calls.back().bx, kMidiStart);
  EXPECT_EQ(s.midiStartTime, g->console.readClock());
  EXPECT_EQ(s.keyInput, "81,0002,0000,EEEE,EEEE,EEEE,EEEE,EEEE,EEEE,1000,1000");
  const float firstStart = s.midiStartTime;

  // Any AX but FFFFh is a start; FFFFh fails and keeps the time.
  g.host->waitUntil(7.0);
  d.startAx = 0xFFFE;
  EXPECT_EQ(midiPlay(*g), -1);
  EXPECT_GT(s.midiStartTime, firstStart);
  const float secondStart = s.midiStartTime;
  d.startAx = 0xFFFF;
  EXPECT_EQ(midiPlay(*g), 0) << s.keyInput;
  EXPECT_EQ(s.midiStartTime, secondStart);
  EXPECT_EQ(s.keyInput.substr(8, 4), "FFFF");

  midiStop(*g);
  EXPECT_EQ(s.midiStartTime, 0);
  EXPECT_EQ(s.midiLoaded, -1);  // stop leaves it
  // After the stop the music clock leaves its target alone again.
  float target = 57.3f;
  musicClock(g->console, s.midiStartTime, target);
  EXPECT_EQ(target, 57.3f);
}

TEST(MidiClient, StartMusicChecked) {
  {
    HeadlessGame g("{wait 20}");
    RecordingDriver d(*g);
    g->state.musicEnabled = 1;
    midiLoad(*g, "A");
    g.host->waitUntil(3.0);
    startMusicChecked(*g);
    EXPECT_NE(g->state.midiStartTime, 0);
    EXPECT_EQ(g->state.midiTimeShown, 0);  // the clock just started
    EXPECT_EQ(g->musicStartClock, 0);
  }
  {
    // A failed start with music disabled does nothing more.
    HeadlessGame g;
    RecordingDriver d(*g);
    d.startAx = 0xFFFF;
    midiLoad(*g, "A");
    g->musicStartClock = 4;
    startMusicChecked(*g);
    EXPECT_EQ(g->state.midiTimeShown, 0);
    EXPECT_EQ(g->musicStartClock, 4);
  }
  {
    // Enabled, nothing loaded: error 201, no message of its own.
    HeadlessGame g;
    RecordingDriver d(*g);
    g->state.musicEnabled = 1;
    test::expectFatal(
        *g, [&] { startMusicChecked(*g); }, "Unprintable error");
    EXPECT_TRUE(d.calls.empty());
    EXPECT_FALSE(g->console.exitNote().empty());
  }
}

}  // namespace
}  // namespace qor
