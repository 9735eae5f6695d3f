// The MIDI file reader: what it makes of the awkward files players trip on,
// its timing, and the reasons it gives for the files it refuses.
#include "frontend/midi/midi_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/midi_files.h"

namespace qor {
namespace {

namespace m = test::midi;
using m::bytes;

// One event cut down to what the tests compare. The defaulted == lets EXPECT_EQ compare whole
// vectors, so a wrong order fails as well as a wrong value.
struct Played {
  int64_t micros;
  int status, data1, data2;
  bool operator==(const Played&) const = default;
};
// gtest prints a failed comparison through this. The time is decimal and the message bytes are
// hex; std::dec at the end keeps the stream from printing later numbers in hex.
std::ostream& operator<<(std::ostream& o, const Played& p) {
  return o << "{" << p.micros << ", " << std::hex << p.status << " " << p.data1 << " " << p.data2
           << std::dec << "}";
}

// Keeps the order of the song's events. A sysex shows here by its status and data bytes alone; its
// payload has to be checked through MidiSong::sysex.
std::vector<Played> played(const MidiSong& s) {
  std::vector<Played> out;
  for (const MidiEvent& e : s.events) out.push_back({e.micros, e.status, e.data1, e.data2});
  return out;
}

// A refusal fails the calling test with the reader's own reason but does not stop it: the caller
// goes on with a default MidiSong.
MidiSong read(const std::string& bytes) {
  MidiReadResult r = readMidiFile(bytes);
  EXPECT_TRUE(r.song) << r.problem;
  return r.song ? std::move(*r.song) : MidiSong{};
}

TEST(MidiFile, TheAwkwardFilesPlay) {
  // The RIFF size is written as 0, so the wrapped file plays only if the reader does without it.
  // The data size is little-endian with its three upper bytes 0, which holds as long as tiny() is
  // shorter than 256 bytes.
  const struct {
    const char* what;
    std::string bytes;
    int notes;  // note-ons with a velocity
  } cases[] = {
      {"unknown chunks before and between the tracks", m::unknownChunk(), 2},
      {"a chunk id of non-ASCII bytes", m::nonAsciiChunkId(), 1},
      {"F7 escapes and a sysex in packets", m::f7Events(), 1},
      {"running status after meta and sysex", m::runningStatusAfterMetaAndSysex(), 3},
      {"128 tracks", m::manyTracks(128), 128},
      {"300 tracks", m::manyTracks(300), 300},
      {"a RIFF wrapper",
       "RIFF" + m::be(0, 4) + "RMID" + "data" +
           bytes({static_cast<int>(m::tiny().size()), 0, 0, 0}) + m::tiny(),
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MidiSong s = read(c.bytes);
    int notes = 0;
    // The mask drops the channel, so note-ons of all 16 channels count. A note-on of velocity 0 is
    // a note-off in MIDI and adds nothing.
    for (const MidiEvent& e : s.events) notes += (e.status & 0xF0) == 0x90 && e.data2 > 0;
    EXPECT_EQ(notes, c.notes);
    EXPECT_GT(s.lengthMicros, 0);
  }
}

// The sysex at time 0 is followed by another 0x90 message, so running status has to survive it.
// The three releases come as note-ons of velocity 0 and stay 0x90 in the list instead of turning
// into 0x80.
TEST(MidiFile, RunningStatusAndEscapesGiveTheirMessages) {
  EXPECT_EQ(played(read(m::runningStatusAfterMetaAndSysex())), (std::vector<Played>{
                                                                   {0, 0xC0, 0, 0},
                                                                   {0, 0x90, 0x3C, 0x64},
                                                                   {0, 0x90, 0x40, 0x64},
                                                                   {0, 0xF0, 0, 0},
                                                                   {0, 0x90, 0x43, 0x64},
                                                                   {250000, 0x90, 0x3C, 0},
                                                                   {250000, 0x90, 0x40, 0},
                                                                   {250000, 0x90, 0x43, 0},
                                                               }));
  const MidiSong f7 = read(m::f7Events());
  // Has to stop the test when it fails, because events 0, 2 and 3 are indexed below.
  ASSERT_EQ(f7.events.size(), 4u);
  // The two packets make one sysex: GM system on.
  EXPECT_EQ(f7.events[0].status, 0xF0);
  // Payloads lie together in one byte vector and an event holds its offset and length in it. The
  // leading F0 and the closing F7 are not stored, which leaves four bytes here.
  EXPECT_EQ(
      std::vector<uint8_t>(f7.sysex.begin() + f7.events[0].sysexOffset,
                           f7.sysex.begin() + f7.events[0].sysexOffset + f7.events[0].sysexLength),
      (std::vector<uint8_t>{0x7E, 0x7F, 0x09, 0x01}));
  EXPECT_EQ(played(f7)[2], (Played{0, 0x90, 0x3C, 0x64}));  // the escaped note on
  EXPECT_EQ(played(f7)[3], (Played{250000, 0x80, 0x3C, 0}));
  // The last event is at 250000, so silence after the last message counts towards the length.
  EXPECT_EQ(f7.lengthMicros, 1000000);
}

TEST(MidiFile, TimingFollowsTheTempoAndTheFormat) {
  // Format 1: the tempo of the first track (60 beats a minute from beat 1)
  // times the notes of the second.
  const std::string tempo = bytes({0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}) + m::kEnd;
  // 81 40 is a time of 1 * 128 + 64 = 192 ticks, two beats of 96. In format 1 the first beat takes
  // 500000 and the second, after the tempo change, 1000000: the note-off falls at 1500000.
  const std::string notes = bytes({0x00, 0x90, 60, 100, 0x81, 0x40, 0x80, 60, 0}) + m::kEnd;
  const MidiSong f1 = read(m::header(1, 2) + m::track(tempo) + m::track(notes));
  EXPECT_EQ(played(f1), (std::vector<Played>{{0, 0x90, 60, 100}, {1500000, 0x80, 60, 0}}));
  EXPECT_EQ(f1.lengthMicros, 1500000);  // the end of the last event

  // Format 2: one pattern after the other, each from tempo 120.
  const MidiSong f2 = read(m::header(2, 2) + m::track(tempo) + m::track(notes));
  // The first pattern is 96 ticks long, so the second starts at 500000. Its 192 ticks at 120 a
  // minute take 1000000; had the first pattern's tempo carried over, the note-off would be at
  // 2500000.
  EXPECT_EQ(played(f2), (std::vector<Played>{{500000, 0x90, 60, 100}, {1500000, 0x80, 60, 0}}));
  EXPECT_EQ(f2.lengthMicros, 1500000);

  // Format 0 and a tempo change in the middle; SMPTE: 25 frames of 40 ticks.
  EXPECT_EQ(
      read(m::header(0, 1) +
           m::track(bytes({0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x60, 0x90, 60, 1}) + m::kEnd))
          .events[0]
          .micros,
      1500000);
  // E7h is -25 as a signed byte, the frame rate, and 28h is 40 ticks a frame, which makes 1000
  // ticks a second whatever the tempo. 81 48 is 128 + 72 = 200 ticks.
  EXPECT_EQ(read(m::header(0, 1, 0xE728) + m::track(bytes({0x81, 0x48, 0x90, 60, 1}) + m::kEnd))
                .events[0]
                .micros,
            200000);  // 200 ticks of 1 ms
}

TEST(MidiFile, TracksMergeByTimeThenTrackThenPlaceInTheTrack) {
  // Events of three tracks at the same ticks, and a tempo change of the
  // second track between them (from tick 48 a beat is 1 s).
  const std::string a = bytes({0x00, 0x90, 60, 1, 0x60, 0x90, 61, 1, 0x00, 0x90, 62, 1}) + m::kEnd;
  // 30h is 48 ticks, half a beat: 250000 at the starting tempo. The 48 ticks after the change take
  // 500000, so tick 96 falls at 750000 for the other tracks too.
  const std::string b = bytes({0x00, 0x90, 70, 1, 0x30, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00,
                               0x90, 71, 1, 0x30, 0x90, 72, 1}) +
                        m::kEnd;
  const std::string c = bytes({0x60, 0x90, 80, 1}) + m::kEnd;
  // At 750000 the first track's two notes come before those of the second and third, and 61 stays
  // before 62, which follows it with a time of 0. The tempo change itself leaves no entry in the
  // list.
  EXPECT_EQ(played(read(m::header(1, 3) + m::track(a) + m::track(b) + m::track(c))),
            (std::vector<Played>{{0, 0x90, 60, 1},
                                 {0, 0x90, 70, 1},
                                 {250000, 0x90, 71, 1},
                                 {750000, 0x90, 61, 1},
                                 {750000, 0x90, 62, 1},
                                 {750000, 0x90, 72, 1},
                                 {750000, 0x90, 80, 1}}));
}

TEST(MidiFile, RefusedFilesSayWhy) {
  const std::string h = m::header(0, 1);
  // Byte numbers count from the start of the track's data, so an event after a one-byte time is at
  // byte 1 and a bad first time at byte 0. The cut at 30 leaves 8 bytes of track after the 14 of
  // the header and 8 of the chunk header. In the longest tune, FF FF FF 7F is 268435455 ticks; the
  // first such wait alone takes about 388 hours at 120 a minute.
  const struct {
    const char* what;
    std::string bytes, problem;
  } cases[] = {
      {"empty", "", "it does not begin with a MIDI file header (MThd)"},
      {"text", "MThd is not enough to make a MIDI file", "its header is cut short"},
      {"format 3", m::header(3, 1) + m::track(m::kEnd),
       "its format 3 is unknown (0, 1 or 2 expected)"},
      {"0 ticks a beat", m::header(0, 1, 0) + m::track(m::kEnd), "its timing is 0 ticks a beat"},
      {"23 frames a second", m::header(0, 1, 0xE928) + m::track(m::kEnd),
       "its SMPTE timing is not 24, 25, 29.97 or 30 frames a second"},
      {"no tracks", h + m::chunk("XXXX", ""), "it has no tracks"},
      {"no time at all", h + m::track(bytes({0x00, 0x90, 60, 100, 0x00, 0x80, 60, 0}) + m::kEnd),
       "its tune lasts no time (every event is at its start)"},
      {"track cut short", (h + m::track(m::note())).substr(0, 30),
       "track 1 runs past the end of the file"},
      {"chunk header cut short", h + m::track(m::note()) + "MTr", "it ends inside a chunk header"},
      {"data without status", h + m::track(bytes({0x00, 0x3C, 0x64}) + m::kEnd),
       "track 1 has a data byte where an event should begin (byte 1 of the track)"},
      {"tempo of two bytes", h + m::track(bytes({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}) + m::kEnd),
       "track 1 has a tempo event of 2 bytes (3 expected) (byte 1 of the track)"},
      {"tempo 0", h + m::track(bytes({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}) + m::kEnd),
       "track 1 sets a tempo of 0 (byte 1 of the track)"},
      {"time of five bytes", h + m::track(bytes({0x81, 0x81, 0x81, 0x81, 0x01}) + m::kEnd),
       "track 1 has a time or length of more than four bytes (byte 0 of the track)"},
      {"system common message", h + m::track(bytes({0x00, 0xF2, 0, 0}) + m::kEnd),
       "track 1 holds a system message F2h that a MIDI file cannot hold (byte 1 of the track)"},
      {"event cut by its chunk", h + m::track(bytes({0x60, 0x90, 0x3C})),
       "track 1 ends inside an event"},
      {"data byte of 80h", h + m::track(bytes({0x00, 0x90, 0x3C, 0x80}) + m::kEnd),
       "track 1 has a channel event with a data byte of 80h or more (byte 1 of the track)"},
      {"over the size limit", m::dense(kMidiFileLimit + 100), "it is larger than 16 MB"},
      {"a century long",
       h + m::track(bytes({0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}) +
                    bytes({0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1}) + m::kEnd),
       "its tune lasts longer than 100 hours"},
  };
  for (const auto& c : cases) {
    // Called directly because read() would count the refusal as a failure. The reason is compared
    // whole, so a change of wording in the reader needs the same change here.
    const MidiReadResult r = readMidiFile(c.bytes);
    EXPECT_FALSE(r.song) << c.what;
    EXPECT_EQ(r.problem, c.problem) << c.what;
  }
}

// The notes a tune sounds on each preset: the program and bank at each
// note, the drum kits of channel 10, and what a loop or a reset may leave
// in force.
// clang-format off
TEST(MidiFile, SoundsPlayedAreTheNotesOnTheirPresets) {
  const std::string notes = bytes({
      0x00, 0x90, 60, 100,                // channel 1 before its program: 0, and 5 on the next pass
      0x00, 0xC0, 5,
      0x00, 0xB1, 0, 8, 0x00, 0xC1, 16,   // bank 8, program 16
      0x00, 0x91, 60, 100,
      0x00, 0xC1, 20, 0x00, 0x91, 61, 0,  // a note on of velocity 0 sounds nothing
      0x00, 0xC1, 16,
      0x00, 0x99, 36, 90,                 // drums: kit 0, then kit 25 (also on the next pass)
      0x00, 0xC9, 25, 0x00, 0x99, 38, 100,
      0x00, 0xC2, 30,                     // a program never played
      0x00, 0xC3, 40,                     // a reset may put channel 4 back on program 0
      0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
      0x60, 0x93, 62, 100});
  const std::vector<MidiSound> want = {
      {0, 0, 60, 100}, {0, 0, 62, 100}, {0, 5, 60, 100}, {0, 40, 62, 100},
      {8, 16, 60, 100}, {128, 0, 36, 90}, {128, 25, 36, 90}, {128, 25, 38, 100}};
  // clang-format on
  EXPECT_EQ(soundsPlayed(read(m::header(0, 1) + m::track(notes + m::kEnd))), want);
}

TEST(MidiFile, TheDemoTuneAndABigFile) {
  // The tune has to be in the build directory. If it cannot be opened the string stays empty, and
  // read() reports a missing header.
  std::ifstream f(std::string(QOR_BINARY_DIR) + "/worlds/DEMO.MID", std::ios::binary);
  std::stringstream demo;
  demo << f.rdbuf();
  const MidiSong s = read(demo.str());
  // 32 bars of 4 beats are 128 beats of 500000 microseconds.
  EXPECT_EQ(s.lengthMicros, 64000000);  // 32 bars of 4/4 at 120
  // 10 MB of dense events: read whole, well under the event limit.
  const MidiSong big = read(m::dense(10u << 20));
  // 10 MB is 10485760 bytes, so more than 2000000 events means little over 5 bytes an event at
  // most. A reader that stopped early would fall short of this or of the quarter of an hour below.
  EXPECT_GT(big.events.size(), 2000000u);
  EXPECT_GT(big.lengthMicros, 15 * 60 * 1000000LL);
}

}  // namespace
}  // namespace qor
