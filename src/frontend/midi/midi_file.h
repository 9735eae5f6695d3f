#pragma once
// The MIDI file reader: the bytes of a Standard MIDI File in, the timed list
// of events that the driver's sequencer plays out (or the reason the file is
// refused). A pure function: it reads nothing else and keeps no state.
//
// What it takes:
//   - formats 0 and 1 (all tracks at once, merged by time) and 2 (each track
//     a pattern of its own, played one after another, each from tempo 120),
//   - ticks-per-beat timing with tempo changes from any track, and SMPTE
//     timing (frames per second x ticks per frame, tempo events ignored),
//   - running status after any event, also after a meta or sysex event,
//   - system exclusive as F0 packets, continued by F7 packets, and F7 escapes
//     (bytes sent as they are: the channel messages and sysex they hold),
//   - any number of tracks; chunks of other kinds (a vendor's, an id of any
//     bytes) skipped by their length; a RIFF (RMID) wrapper,
//   - files up to kMidiFileLimit bytes holding up to kMidiEventLimit events.
// Meta events other than the tempo and the end of track are read and
// dropped. The tune lasts until its last event (the end of track included),
// so a loop starts its next pass at that moment.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

inline constexpr size_t kMidiFileLimit = 16u << 20;       // 16 MB
inline constexpr size_t kMidiEventLimit = 4u << 20;       // events kept
inline constexpr double kMidiLongestTune = 100 * 3600.0;  // seconds

struct MidiEvent {
  int64_t micros = 0;  // from the start of the tune
  // 0x80..0xEF: a channel message with its data bytes; 0xF0: system
  // exclusive, its body (without F0 and the closing F7) in MidiSong::sysex.
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint32_t sysexOffset = 0;
  uint32_t sysexLength = 0;
};

struct MidiSong {
  std::vector<MidiEvent> events;  // in order of time; at one time, as in the file
  std::vector<uint8_t> sysex;
  int64_t lengthMicros = 0;  // > 0
  int format = 0;
  int tracks = 0;
};

struct MidiReadResult {
  std::optional<MidiSong> song;
  std::string problem;  // why the file is refused, e.g. "track 2 ends inside an event"
};

MidiReadResult readMidiFile(std::string_view bytes);

// A note a tune sounds on a SoundFont preset (bank 128 is the drum kits of
// channel 10): a synthesizer picks the preset's samples by its key and
// velocity.
struct MidiSound {
  int bank = 0;
  int program = 0;
  int key = 0;
  int velocity = 0;
  auto operator<=>(const MidiSound&) const = default;
};

// The notes the tune can sound, in order, each once: on each channel with
// the program in force (a program change's, else 0) and the bank select's
// bank (controller 0; always 128 on channel 10).
// When the tune loops, a channel's notes before its first program change
// may sound with the last program of the pass before; a system exclusive
// message may reset a channel to program 0: both are counted.
std::vector<MidiSound> soundsPlayed(const MidiSong& song);

}  // namespace qor
