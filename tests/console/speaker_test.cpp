#include "console/speaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "console/audio_source.h"

namespace qor {
namespace {

struct IllegalCall {};

using Entry = Speaker::Entry;

// A speaker whose waits each let one music tick pass, and whose illegal
// calls throw.
struct Rig {
  int waits = 0;
  int illegal = 0;
  Speaker speaker{Speaker::Hooks{[this] {
                                   ++waits;
                                   speaker.tick();
                                 },
                                 [this] {
                                   ++illegal;
                                   throw IllegalCall{};
                                 }}};

  // Ticks until the queue is idle: (divisor, ticks) for each stretch of the
  // speaker at one divisor.
  std::vector<std::pair<int, int>> playOut() {
    std::vector<std::pair<int, int>> runs;
    for (int guard = 0; speaker.playing() && guard < 1000000; ++guard) {
      speaker.tick();
      const int d = speaker.divisor();
      if (d == 0) break;
      if (!runs.empty() && runs.back().first == d)
        ++runs.back().second;
      else
        runs.push_back({d, 1});
    }
    return runs;
  }
};

Entry note(int ticks, int frequency) {
  return Entry{true, static_cast<uint16_t>(ticks), static_cast<uint16_t>(frequency)};
}
Entry gap(int ticks) { return Entry{false, static_cast<uint16_t>(ticks), 0}; }

TEST(SpeakerTiming, LengthsAndTonesTickForTick) {
  struct Case {
    const char* music;  // or null: a tone of `clockTicks`
    float clockTicks;
    int sounding, silent, frequency;
  };
  const Case cases[] = {
      {"MBO2L32c", 0, 31, 4, 262}, {"MBO2L16c", 0, 64, 9, 262}, {"MBO2L8c", 0, 130, 18, 262},
      {nullptr, 3, 99, 0, 150},    {nullptr, 5, 165, 0, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.music ? c.music : "tone " + std::to_string(c.clockTicks));
    Rig r;
    if (c.music) {
      r.speaker.playMusic(c.music);
      EXPECT_EQ(r.speaker.pending(),
                (std::vector<Entry>{note(c.sounding, c.frequency), gap(c.silent)}));
    } else {
      r.speaker.playMusic("MB");
      r.speaker.playTone(150, c.clockTicks);
      EXPECT_EQ(r.speaker.pending(), (std::vector<Entry>{note(c.sounding, c.frequency)}));
    }
    // The note sounds from the first tick for exactly its ticks, the gap
    // holds the generator at divisor 18, then the speaker is off.
    std::vector<std::pair<int, int>> expected{{1193180 / c.frequency, c.sounding}};
    if (c.silent) expected.push_back({18, c.silent});
    EXPECT_EQ(r.playOut(), expected);
    EXPECT_FALSE(r.speaker.playing());
    EXPECT_EQ(r.speaker.divisor(), 0);
  }
}

TEST(SpeakerMusic, GameStringsNotesAndFrequencies) {
  struct Case {
    const char* music;
    std::vector<std::pair<int, int>> notes;  // frequency, length
  };
  const Case cases[] = {
      {"MBO2L32cc+d", {{262, 32}, {277, 32}, {294, 32}}},
      {"MBO2L32>c<gec", {{523, 32}, {392, 32}, {330, 32}, {262, 32}}},
      {"MBO2L32EG<EG>EA", {{330, 32}, {392, 32}, {165, 32}, {196, 32}, {330, 32}, {440, 32}}},
      {"MBO2L32>cegcegceg>L16c",
       {{523, 32},
        {659, 32},
        {784, 32},
        {523, 32},
        {659, 32},
        {784, 32},
        {523, 32},
        {659, 32},
        {784, 32},
        {1047, 16}}},
      {"MBO2L32caL16e", {{262, 32}, {440, 32}, {330, 16}}},
      {"MBO2L32cgbcgb>L8c",
       {{262, 32}, {392, 32}, {494, 32}, {262, 32}, {392, 32}, {494, 32}, {523, 8}}},
      {"MBO2L32<<gc", {{98, 32}, {65, 32}}},
      {"MBO2L32>c<c<c", {{523, 32}, {262, 32}, {131, 32}}},
  };
  auto timing = [](int length) -> std::pair<int, int> {
    return length == 32 ? std::pair{31, 4} : length == 16 ? std::pair{64, 9} : std::pair{130, 18};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.music);
    Rig r;
    r.speaker.playMusic(c.music);
    std::vector<Entry> expected;
    for (auto [f, len] : c.notes) {
      expected.push_back(note(timing(len).first, f));
      expected.push_back(gap(timing(len).second));
    }
    EXPECT_EQ(r.speaker.pending(), expected);
    EXPECT_EQ(r.speaker.queuedNotes(), static_cast<int>(c.notes.size()));
    EXPECT_EQ(r.waits, 0);  // background: returns at once
    EXPECT_EQ(r.illegal, 0);
  }
}

TEST(SpeakerMusic, OctaveTableShiftAndRounding) {
  EXPECT_EQ(Speaker::noteFrequency(9, 6), 7040);
  EXPECT_EQ(Speaker::noteFrequency(9, 2), 440);
  EXPECT_EQ(Speaker::noteFrequency(0, 2), 262);  // 4186 / 16 = 261.6
  EXPECT_EQ(Speaker::noteFrequency(0, 0), 65);
  EXPECT_EQ(Speaker::noteFrequency(0, 4), 1047);
  EXPECT_EQ(Speaker::noteFrequency(11, 0), 123);  // 7902 / 64 = 123.47
}

TEST(SpeakerQueue, WaitingNotesCountOnlyNotesNotYetSounding) {
  Rig r;
  r.speaker.playMusic("MBO2L32cc+d");
  EXPECT_EQ(r.speaker.queuedNotes(), 3);
  EXPECT_TRUE(r.speaker.playing());
  r.speaker.tick();  // the first note starts
  EXPECT_EQ(r.speaker.queuedNotes(), 2);
  for (int t = 0; t < 34; ++t) r.speaker.tick();  // rest of the note, its gap
  EXPECT_EQ(r.speaker.queuedNotes(), 2);
  r.speaker.tick();
  EXPECT_EQ(r.speaker.queuedNotes(), 1);
  r.playOut();
  EXPECT_EQ(r.speaker.queuedNotes(), 0);
}

TEST(SpeakerQueue, ToneCountedUntilItStartsAndTunesFollowWithoutPause) {
  Rig r;
  r.speaker.playMusic("MBO2L32c");
  for (int t = 0; t < 10; ++t) r.speaker.tick();
  r.speaker.playTone(150, 3);
  EXPECT_EQ(r.speaker.queuedNotes(), 1);
  r.speaker.playMusic("MBO2L32d");
  EXPECT_EQ(r.speaker.queuedNotes(), 2);
  for (int t = 0; t < 25; ++t) r.speaker.tick();  // tick 35: the gap still sounds
  EXPECT_EQ(r.speaker.queuedNotes(), 2);
  r.speaker.tick();
  EXPECT_EQ(r.speaker.queuedNotes(), 1);
  // Straight on: the tone, then d, no silence between the tone and d.
  EXPECT_EQ(r.playOut(), (std::vector<std::pair<int, int>>{{7954, 98}, {4058, 31}, {18, 4}}));
}

TEST(SpeakerQueue, FullQueueWaitsForTheNextEntryTakenOut) {
  Rig r;
  // 19 notes fill all 38 entries; playback starts once the string is in.
  r.speaker.playMusic("MBO2L32ccccccccccccccccccc");
  EXPECT_EQ(r.speaker.pending().size(), 38u);
  EXPECT_EQ(r.waits, 0);
  r.speaker.tick();  // the first note sounds: room for one entry
  // The note goes in; its gap waits until the sounding note ends (ticks 2..32).
  r.speaker.playMusic("d");
  EXPECT_EQ(r.waits, 31);
  EXPECT_EQ(r.speaker.pending().size(), 38u);
  EXPECT_EQ(r.speaker.pending().back(), gap(4));
  EXPECT_EQ(r.speaker.pending()[36], note(31, 294));
  r.speaker.playTone(150, 3);  // waits for the gap (4 ticks) to end
  EXPECT_EQ(r.waits, 35);
  EXPECT_EQ(r.speaker.pending().back(), note(99, 150));
  EXPECT_EQ(r.speaker.queuedNotes(), 19);
}

TEST(SpeakerQueue, FullQueueStartsAnIdleQueue) {
  Rig r;
  // 20 notes: the queue fills before the string ends and must start playing.
  r.speaker.playMusic("MBO2L32cccccccccccccccccccc");
  EXPECT_EQ(r.waits, 1 + 31);  // the first take, then the first note's length
  EXPECT_EQ(r.speaker.pending().size(), 38u);
}

TEST(SpeakerMusic, SettingsCarryOverAndOctaveLimits) {
  Rig r;
  // At program start: foreground, octave 4, quarter notes, tempo 120.
  r.speaker.playMusic("c");
  EXPECT_FALSE(r.speaker.playing());  // foreground: back only once drained
  EXPECT_EQ(r.waits, 1 + 262 + 37);
  EXPECT_EQ(r.speaker.settings().octave, 4);

  r.speaker.playMusic("MBO3L16");
  r.speaker.playMusic("c");
  r.speaker.playMusic("<<<<<<c>>>>>>>>>c");  // stays at 0, then at 6
  EXPECT_EQ(r.speaker.pending(), (std::vector<Entry>{note(64, 523), gap(9), note(64, 65), gap(9),
                                                     note(64, 4186), gap(9)}));
  Speaker::Settings s = r.speaker.settings();
  EXPECT_TRUE(s.background);
  EXPECT_EQ(s.octave, 6);
  EXPECT_EQ(s.length, 16);

  Rig q;
  q.speaker.playMusic("MBO2<<c<c");
  EXPECT_EQ(q.speaker.pending()[0].frequency, 65);
  EXPECT_EQ(q.speaker.pending()[2].frequency, 65);
}

TEST(SpeakerMusic, ForegroundToneWaitsForDrainFirst) {
  Rig r;  // foreground from the start
  r.speaker.playTone(150, 3);
  EXPECT_EQ(r.waits, 0);  // returns without waiting for the tone
  EXPECT_TRUE(r.speaker.playing());
  r.speaker.playTone(150, 5);  // waits until the first has sounded
  EXPECT_EQ(r.waits, 1 + 99);
  EXPECT_EQ(r.speaker.pending(), (std::vector<Entry>{note(165, 150)}));
}

TEST(SpeakerMusic, FurtherNotation) {
  struct Case {
    const char* music;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {"mbo2l32 c\t+ ", {note(31, 277), gap(4)}},  // either case, blanks and tabs
      {"MBO2L32b-", {note(31, 466), gap(4)}},      // flat
      {"MBO2L32A#", {note(31, 466), gap(4)}},
      {"MBO2L4c32", {note(31, 262), gap(4)}},            // length after the note
      {"MBO2L32c.", {note(48, 262), gap(6)}},            // dot: b = 37
      {"MBO2L32c..", {note(73, 262), gap(10)}},          // b = 56
      {"MBP8", {gap(150)}},                              // rest of b = 100
      {"MBL16N25N0", {note(64, 262), gap(9), gap(75)}},  // note numbers, 0 is a rest
      {"MBN84", {note(262, 7902), gap(37)}},
      {"MBT240L4O2c", {note(130, 262), gap(18)}},  // tempo: b = 100
      {"MBMLO2L32c", {note(37, 262)}},             // legato: no gap
      {"MBMSO2L32c", {note(27, 262), gap(9)}},     // staccato: 3/4 sounding
      {"MBMLMNO2L32c", {note(31, 262), gap(4)}},
      {"MBT32L1P1.......", {gap(65535)}},  // capped at 65535 ticks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.music);
    Rig r;
    r.speaker.playMusic(c.music);
    EXPECT_EQ(r.speaker.pending(), c.entries);
    EXPECT_EQ(r.illegal, 0);
  }
}

TEST(SpeakerMusic, ToneTimingEdges) {
  Rig r;
  r.speaker.playMusic("MB");
  r.speaker.playTone(37, 0.0f);         // shorter than a tick: one tick
  r.speaker.playTone(32767, 65535.0f);  // capped
  r.speaker.playTone(150, 0.125f);      // 2.75 rounds to 3
  r.speaker.playTone(150, 0.1f);        // 2.2 rounds to 2
  EXPECT_EQ(r.speaker.pending(),
            (std::vector<Entry>{note(1, 37), note(65535, 32767), note(4, 150), note(3, 150)}));
}

TEST(SpeakerMusic, IllegalCalls) {
  const char* strings[] = {"MBX",  "O",    "MBO7", "L0",  "L65", "MBL",
                           "MBb+", "E#",   "C-",   "F-",  "MQ",  "M",
                           "T31",  "T256", "c0",   "c65", "P0",  "P",
                           "N85",  "N",    "MB$",  "c;d", "O-1", "L99999999999999999999"};
  for (const char* s : strings) {
    SCOPED_TRACE(s);
    Rig r;
    EXPECT_THROW(r.speaker.playMusic(s), IllegalCall);
    EXPECT_EQ(r.illegal, 1);
  }
  struct Tone {
    int frequency;
    float ticks;
  };
  const Tone tones[] = {{36, 1},
                        {32768, 1},
                        {150, -0.5f},
                        {150, 65535.5f},
                        {150, std::numeric_limits<float>::quiet_NaN()}};
  for (const Tone& t : tones) {
    SCOPED_TRACE(t.frequency);
    Rig r;
    EXPECT_THROW(r.speaker.playTone(t.frequency, t.ticks), IllegalCall);
    EXPECT_TRUE(r.speaker.pending().empty());
  }
  // What came before the fault stays queued and plays.
  Rig r;
  EXPECT_THROW(r.speaker.playMusic("MBO2L32cQ"), IllegalCall);
  EXPECT_EQ(r.speaker.queuedNotes(), 1);
  EXPECT_TRUE(r.speaker.playing());
}

// ---- the sound ----

std::vector<float> renderAll(Speaker& s, int frames, int chunk) {
  std::vector<float> out(static_cast<size_t>(frames));
  for (int done = 0; done < frames; done += chunk)
    s.render(out.data() + done, std::min(chunk, frames - done));
  return out;
}

TEST(SpeakerSound, TicksCountRenderedSamplesExactly) {
  // 82.39 samples a tick: a note of 31 ticks starts at the first tick
  // (sample 82) and ends at tick 32; the same in any chunking.
  std::vector<float> reference;
  for (int chunk : {1, 7, 480, 4800}) {
    Rig r;
    r.speaker.playMusic("MBO2L32cc");
    std::vector<float> out = renderAll(r.speaker, 9000, chunk);
    if (reference.empty()) reference = out;
    EXPECT_EQ(out, reference) << chunk;
    EXPECT_FALSE(r.speaker.playing());
  }
  auto tickSample = [](long k) { return (k * 98304000L + 1193180L - 1) / 1193180L - 1; };
  const long on = tickSample(1), off = tickSample(32), on2 = tickSample(36), off2 = tickSample(67);
  for (long n = 0; n < 9000; ++n) {
    const bool sounding = (n >= on && n < off) || (n >= on2 && n < off2);
    if (!sounding) {
      ASSERT_EQ(reference[static_cast<size_t>(n)], 0.0f) << n;  // exact silence
    }
  }
  EXPECT_GT(reference[static_cast<size_t>(on)], 0.2f);
  EXPECT_NE(reference[static_cast<size_t>(off - 1)], 0.0f);
  float peak = 0;
  for (float v : reference) peak = std::max(peak, std::abs(v));
  EXPECT_FLOAT_EQ(peak, Speaker::kLevel);
}

TEST(SpeakerSound, PhaseRunsOnFromToneToTone) {
  // Two tones back to back sound exactly like one tone of both lengths.
  Rig a, b;
  a.speaker.playMusic("MB");
  a.speaker.playTone(150, 1);
  a.speaker.playTone(150, 1);
  b.speaker.playMusic("MB");
  b.speaker.playTone(150, 2);
  EXPECT_EQ(renderAll(a.speaker, 8000, 480), renderAll(b.speaker, 8000, 480));
}

TEST(SpeakerSound, InaudibleDivisorsAreSilent) {
  Rig r;
  r.speaker.playMusic("MB");
  r.speaker.playTone(24000, 1);  // divisor 49: 24350 Hz
  r.speaker.playTone(23800, 1);  // divisor 50: 23863 Hz, just audible
  std::vector<float> out = renderAll(r.speaker, 6000, 480);
  int first = 0, second = 0;  // samples that are not silent, tone by tone
  for (size_t n = 0; n < 2800; ++n) first += out[n] != 0.0f;
  for (size_t n = 2800; n < 5520; ++n) second += out[n] != 0.0f;
  EXPECT_EQ(first, 0);
  EXPECT_GT(second, 2000);
}

TEST(SpeakerSound, BellIsAQuarterSecondBesideTheQueue) {
  Rig r;
  r.speaker.bell();
  EXPECT_EQ(r.speaker.queuedNotes(), 0);
  EXPECT_FALSE(r.speaker.playing());
  std::vector<float> out = renderAll(r.speaker, 24000, 480);
  int crossings = 0;
  for (size_t n = 1; n < 12000; ++n) crossings += (out[n - 1] < 0) != (out[n] < 0);
  EXPECT_NEAR(crossings, 400, 2);  // 800 Hz for 0.25 s
  for (size_t n = 12000; n < out.size(); ++n) ASSERT_EQ(out[n], 0.0f) << n;
}

}  // namespace
}  // namespace qor
