// Writes the demo world's background tune, a piece of our own in A minor for
// lead, strings, bass and drums, as a Standard MIDI File (format 0).
//
//   qor_make_demo_midi OUT.MID
//
// 32 bars of 4/4 at 120 beats a minute (64 seconds): A A' B A'', the last
// bar ending on E major so that the loop back to the first bar resolves.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Composes the tune from note tables and writes it as one block of bytes. build() goes bar by bar,
// letting melody(), accompaniment() and drums() add events with absolute ticks to a shared Song.
// Once the last bar is in, it sorts the events and turns the ticks into the distances between
// events that the format stores. main() then writes the result to the path it was given, returning
// 2 for wrong arguments and 1 when writing fails.
constexpr int kTicksPerBeat = 480;
constexpr int kBeatsPerBar = 4;
constexpr int kBar = kTicksPerBeat * kBeatsPerBar;
constexpr int kBpm = 120;

// Channels count from 0 here. 9 is the General MIDI percussion channel, where the pitch selects a
// drum.
constexpr int kLead = 0, kStrings = 1, kBass = 2, kDrums = 9;

struct Event {
  // Counted from the start of the tune; build() works out the delta after sorting.
  long tick;
  int order;  // at one tick: meta first, then note-offs, then the rest
  std::vector<uint8_t> bytes;
};

struct Song {
  std::vector<Event> events;
  void add(long tick, int order, std::vector<uint8_t> bytes) {
    events.push_back({tick, order, std::move(bytes)});
  }
  // Adds both ends of the note at once. The note-off gets the lower order, so when a note ends on
  // the tick where the same pitch starts again, the old one is released first and the new one is
  // not cut off.
  void note(int channel, long tick, long length, int pitch, int velocity) {
    const auto ch = static_cast<uint8_t>(channel);
    add(tick, 2,
        {static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(pitch),
         static_cast<uint8_t>(velocity)});
    add(tick + length, 1, {static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(pitch), 0});
  }
};

// One note of a melody: a pitch (0 for a rest) and its length in eighths.
struct Step {
  int pitch;
  int eighths;
};

// MIDI note numbers.
enum : int {
  G3 = 55,
  A3 = 57,
  B3 = 59,
  C4 = 60,
  D4 = 62,
  E4 = 64,
  F4 = 65,
  G4 = 67,
  Gs4 = 68,
  A4 = 69,
  B4 = 71,
  C5 = 72,
  D5 = 74,
  E5 = 76,
  F5 = 77,
  G5 = 79,
  Gs5 = 80,
  A5 = 81,
  B5 = 83,
  C6 = 84,
};

struct Chord {
  int root;                // bass note, in the second octave
  std::vector<int> tones;  // the strings' voicing
};

// The chord on E needs a tone below Gs4 that has no name in the list, so it is written as 68 - 12
// = 56.
const Chord kAm{33, {A3, C4, E4}}, kF{29, {A3, C4, F4}}, kC{36, {G3, C4, E4}}, kG{31, {G3, B3, D4}},
    kE{28, {Gs4 - 12, B3, E4}}, kDm{26, {A3, D4, F4}};

// Eight bars each; every bar's steps add up to eight eighths.
const std::vector<std::vector<Step>> kMelodyA = {
    {{E5, 2}, {A4, 1}, {C5, 1}, {E5, 2}, {D5, 1}, {C5, 1}},
    {{A4, 3}, {C5, 1}, {F5, 2}, {E5, 2}},
    {{G5, 2}, {E5, 1}, {C5, 1}, {D5, 2}, {E5, 2}},
    {{D5, 4}, {B4, 2}, {G4, 2}},
    {{E5, 2}, {A5, 2}, {G5, 1}, {E5, 1}, {C5, 2}},
    {{F5, 2}, {E5, 1}, {D5, 1}, {C5, 2}, {A4, 2}},
    {{B4, 2}, {D5, 2}, {G5, 2}, {F5, 2}},
    {{E5, 4}, {D5, 1}, {B4, 1}, {Gs4, 2}},
};
// Entry i goes with bar i of the melody. section() indexes it by the melody's length, so it needs
// at least as many entries. The chords are copied at start-up and must be defined above.
const std::vector<Chord> kChordsA = {kAm, kF, kC, kG, kAm, kF, kG, kE};

// Two bars to a source line. The first adds up as 2 + 1 + 1 + 2 + 2 = 8 eighths.
const std::vector<std::vector<Step>> kMelodyB = {
    {{F5, 2}, {E5, 1}, {D5, 1}, {A4, 2}, {D5, 2}}, {{B4, 2}, {D5, 1}, {G5, 1}, {F5, 2}, {D5, 2}},
    {{E5, 3}, {G5, 1}, {C6, 2}, {G5, 2}},          {{A5, 4}, {E5, 2}, {C5, 2}},
    {{D5, 2}, {F5, 2}, {A5, 2}, {F5, 2}},          {{Gs5, 2}, {E5, 2}, {B4, 2}, {D5, 2}},
    {{C5, 2}, {E5, 2}, {A5, 2}, {C6, 2}},          {{B5, 4}, {Gs5, 2}, {E5, 2}},
};
const std::vector<Chord> kChordsB = {kDm, kG, kC, kAm, kDm, kE, kAm, kE};

constexpr long kEighth = kTicksPerBeat / 2;

void melody(Song& s, long barTick, const std::vector<Step>& bar, int transpose, int velocity) {
  long t = barTick;
  for (const Step& st : bar) {
    const long len = st.eighths * kEighth;
    // Sounds 20 ticks short of its slot: two eighths take 480 ticks and sound for 460. A rest adds
    // no event, yet t still moves on below.
    if (st.pitch) s.note(kLead, t, len - 20, st.pitch + transpose, velocity);
    t += len;
  }
}

void accompaniment(Song& s, long barTick, const Chord& c, bool busy) {
  for (int tone : c.tones) s.note(kStrings, barTick, kBar - 10, tone, 52);
  // Bass: root, octave, fifth, octave and root.
  const int r = c.root;
  // One entry per eighth. A calm bar plays only the even ones, so a root of 33 gives 33, 45, 40,
  // 45, each held for about two eighths.
  const int line[8] = {r, r, r + 12, r, r + 7, r + 7, r + 12, r};
  for (int i = 0; i < 8; ++i) {
    if (!busy && (i % 2)) continue;
    s.note(kBass, barTick + i * kEighth, (busy ? kEighth : 2 * kEighth) - 30, line[i],
           i % 2 ? 70 : 88);
  }
}

void drums(Song& s, long barTick, bool fill, bool crash) {
  constexpr int kKick = 36, kSnare = 38, kHat = 42, kCrash = 49;
  for (int i = 0; i < 8; ++i) s.note(kDrums, barTick + i * kEighth, 60, kHat, i % 2 ? 45 : 62);
  // Kick on beats 1 and 3, snare on 2 and 4, over a hi-hat on each eighth.
  s.note(kDrums, barTick, 120, kKick, 100);
  s.note(kDrums, barTick + 4 * kEighth, 120, kKick, 90);
  s.note(kDrums, barTick + 2 * kEighth, 120, kSnare, 80);
  s.note(kDrums, barTick + 6 * kEighth, 120, kSnare, 84);
  if (fill) {
    // The fill splits the last eighth into two snare hits, at ticks 1680 and 1800 of the bar.
    s.note(kDrums, barTick + 7 * kEighth, 60, kSnare, 70);
    s.note(kDrums, barTick + 7 * kEighth + kEighth / 2, 60, kSnare, 90);
  }
  if (crash) s.note(kDrums, barTick, 400, kCrash, 80);
}

// Seven bits a byte, collected lowest first and then written in reverse, with the top bit set on
// all but the last byte. 480 is 3 * 128 + 96, so buf holds 0x60, 0x83 and the output is 0x83,
// 0x60. Five bytes hold 35 bits, so v must stay below that.
void appendVarLen(std::vector<uint8_t>& out, unsigned long v) {
  uint8_t buf[5];
  int n = 0;
  buf[n++] = static_cast<uint8_t>(v & 0x7F);
  while (v >>= 7) buf[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
  while (n) out.push_back(buf[--n]);
}

void append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

std::vector<uint8_t> build() {
  Song s;
  // 500000 microseconds, written below as the three bytes 0x07, 0xA1, 0x20.
  const uint32_t usPerBeat = 60'000'000 / kBpm;
  const std::string name = "QOR demo tune";
  // The length takes a single byte here, so the name must stay below 128 characters.
  std::vector<uint8_t> title = {0xFF, 0x03, static_cast<uint8_t>(name.size())};
  title.insert(title.end(), name.begin(), name.end());
  s.add(0, 0, title);
  s.add(0, 0,
        {0xFF, 0x51, 0x03, static_cast<uint8_t>(usPerBeat >> 16),
         static_cast<uint8_t>(usPerBeat >> 8), static_cast<uint8_t>(usPerBeat)});
  // The denominator is stored as a power of two, so 4, 2 means 4/4.
  s.add(0, 0, {0xFF, 0x58, 0x04, 4, 2, 24, 8});
  s.add(0, 0, {0xC0 | kLead, 73});     // flute
  s.add(0, 0, {0xC0 | kStrings, 48});  // string ensemble
  s.add(0, 0, {0xC0 | kBass, 33});     // fingered bass
  s.add(0, 0, {0xB0 | kLead, 7, 100});
  s.add(0, 0, {0xB0 | kStrings, 7, 70});
  s.add(0, 0, {0xB0 | kBass, 7, 100});
  s.add(0, 0, {0xB0 | kLead, 91, 50});  // a little reverb on the lead

  // Shared by the section calls, so each continues where the previous one stopped.
  long bar = 0;
  auto section = [&](const std::vector<std::vector<Step>>& tune, const std::vector<Chord>& chords,
                     int transpose, bool busy) {
    for (size_t i = 0; i < tune.size(); ++i, ++bar) {
      const long t = bar * kBar;
      melody(s, t, tune[i], transpose, busy ? 100 : 90);
      accompaniment(s, t, chords[i], busy);
      // The fill marks a section's last bar and the crash its first.
      drums(s, t, i + 1 == tune.size(), i == 0);
    }
  };
  section(kMelodyA, kChordsA, 0, false);
  section(kMelodyA, kChordsA, 0, true);
  section(kMelodyB, kChordsB, 0, true);
  // The return of the first tune is played an octave higher.
  section(kMelodyA, kChordsA, 12, true);
  // Tick 32 * 1920 = 61440. Order 3 keeps it behind anything else at that tick.
  s.add(bar * kBar, 3, {0xFF, 0x2F, 0x00});  // end of track: exactly at the last bar line

  // Stable, so events with equal tick and order stay as added: the title remains first and the
  // set-up at tick 0 precedes the first notes.
  std::stable_sort(s.events.begin(), s.events.end(), [](const Event& a, const Event& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  std::vector<uint8_t> track;
  long last = 0;
  for (const Event& e : s.events) {
    // Sorting has made the ticks ascend, so the difference is never negative.
    appendVarLen(track, static_cast<unsigned long>(e.tick - last));
    last = e.tick;
    track.insert(track.end(), e.bytes.begin(), e.bytes.end());
  }

  // Header length 6, format 0, one track, and 480 ticks a beat as 0x01, 0xE0.
  std::vector<uint8_t> file = {'M',
                               'T',
                               'h',
                               'd',
                               0,
                               0,
                               0,
                               6,
                               0,
                               0,
                               0,
                               1,
                               static_cast<uint8_t>(kTicksPerBeat >> 8),
                               static_cast<uint8_t>(kTicksPerBeat & 0xFF)};
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  // The track's length stands before its data, which is why the track is built in its own vector
  // first.
  append32(file, static_cast<uint32_t>(track.size()));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qor_make_demo_midi OUT.MID\n");
    return 2;
  }
  const std::vector<uint8_t> file = build();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // A failed open leaves the stream in a failed state and the write does nothing, so this also
  // catches a path that cannot be opened.
  if (!out) {
    std::fprintf(stderr, "qor_make_demo_midi: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
