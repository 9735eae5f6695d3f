// Any bytes as a MIDI file: the reader refuses them with a reason or gives
// a tune whose events are in order of time, inside the tune, of whole
// messages, and whose sysex bodies lie inside the pool.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "frontend/midi/midi_file.h"
#include "fuzz_check.h"

using namespace qor;
using qor::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MidiReadResult r = readMidiFile({reinterpret_cast<const char*>(data), size});
  if (!r.song) {
    require(!r.problem.empty(), "a refusal gives its reason");
    return 0;
  }
  const MidiSong& s = *r.song;
  require(r.problem.empty(), "no reason for a tune");
  require(s.lengthMicros > 0, "the tune lasts some time");
  require(s.events.size() <= kMidiEventLimit, "the event limit holds");
  int64_t last = 0;
  for (const MidiEvent& e : s.events) {
    require(e.micros >= last, "events in order of time");
    require(e.micros <= s.lengthMicros, "events inside the tune");
    last = e.micros;
    if (e.status == 0xF0) {
      require(e.sysexOffset <= s.sysex.size() && e.sysexLength <= s.sysex.size() - e.sysexOffset,
              "sysex inside the pool");
    } else {
      require(e.status >= 0x80 && e.status < 0xF0, "a channel message");
      require(e.data1 < 0x80 && e.data2 < 0x80, "data bytes under 80h");
    }
  }
  return 0;
}
