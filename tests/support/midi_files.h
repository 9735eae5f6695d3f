#pragma once
// MIDI files for the tests, built from their parts: the awkward kinds that
// players have trouble with (an unknown chunk, F7 escapes, running status
// after a meta or sysex event, many tracks, a chunk id of any bytes, a big
// file of dense events).
#include <cstdint>
#include <string>
#include <vector>

namespace qor::test::midi {

inline std::string be(uint32_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

inline std::string varLen(uint32_t v) {
  std::string s(1, static_cast<char>(v & 0x7F));
  while (v >>= 7) s.insert(s.begin(), static_cast<char>(0x80 | (v & 0x7F)));
  return s;
}

inline std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += static_cast<char>(x);
  return s;
}

inline std::string header(int format, int tracks, int division = 96) {
  return "MThd" + be(6, 4) + be(static_cast<uint32_t>(format), 2) +
         be(static_cast<uint32_t>(tracks), 2) + be(static_cast<uint32_t>(division), 2);
}

inline std::string chunk(const std::string& id, const std::string& body) {
  return id + be(static_cast<uint32_t>(body.size()), 4) + body;
}

inline std::string track(const std::string& events) { return chunk("MTrk", events); }

inline const std::string kEnd = bytes({0x00, 0xFF, 0x2F, 0x00});

// One note on channel `ch` lasting `ticks` (of 96 a beat), then silence to
// the end of track `rest` ticks later.
inline std::string note(int ch = 0, int key = 60, int ticks = 48, int rest = 144) {
  return bytes({0x00, 0xC0 | ch, 0x00, 0x00, 0x90 | ch, key, 100}) +
         varLen(static_cast<uint32_t>(ticks)) + bytes({0x80 | ch, key, 0x00}) +
         varLen(static_cast<uint32_t>(rest)) + bytes({0xFF, 0x2F, 0x00});
}

// Format 0, one beat at 120: a note of half a second, the track ending at
// 2 seconds.
inline std::string tiny() { return header(0, 1) + track(note()); }

// A vendor's chunk before the track and one of another name after it.
inline std::string unknownChunk() {
  return header(1, 2) + chunk("XFIH", std::string(10, 'x')) + track(note()) +
         chunk("Vndr", "anything") + track(note(1, 67));
}

// A chunk id of bytes above 7Fh (and a zero) before the track.
inline std::string nonAsciiChunkId() {
  return header(0, 1) + chunk(bytes({0xE9, 0x00, 0xFF, 0x80}), "\x01\x02\x03") + track(note());
}

// F7 events: a sysex sent in two packets (F0 ... then F7 ... F7) and an
// escape carrying a note on as raw bytes, its note off as running status.
inline std::string f7Events() {
  const std::string events = bytes({0x00, 0xF0, 0x03, 0x7E, 0x7F, 0x09}) +  // GM on, part 1
                             bytes({0x00, 0xF7, 0x02, 0x01, 0xF7}) +        // part 2 and the end
                             bytes({0x00, 0xC0, 0x00}) +
                             bytes({0x00, 0xF7, 0x03, 0x90, 0x3C, 0x64}) +  // an escaped note on
                             bytes({0x30, 0x80, 0x3C, 0x00}) + bytes({0x81, 0x10}) +
                             bytes({0xFF, 0x2F, 0x00});
  return header(0, 1) + track(events);
}

// Running status carried over a meta event and over a sysex event.
inline std::string runningStatusAfterMetaAndSysex() {
  const std::string events = bytes({0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64}) +
                             bytes({0x00, 0xFF, 0x01, 0x02, 'h', 'i'}) +  // a text event
                             bytes({0x00, 0x40, 0x64}) +                  // 90 40 64
                             bytes({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}) +
                             bytes({0x00, 0x43, 0x64}) +  // 90 43 64
                             bytes({0x30, 0x3C, 0x00, 0x00, 0x40, 0x00, 0x00, 0x43, 0x00}) +
                             bytes({0x81, 0x10, 0xFF, 0x2F, 0x00});
  return header(0, 1) + track(events);
}

// Format 1 with `n` tracks, each a short note on a channel of its own.
inline std::string manyTracks(int n) {
  std::string s = header(1, n);
  for (int i = 0; i < n; ++i) s += track(note(i % 16, 48 + i % 36, 24, 168));
  return s;
}

// A file of dense events of about `size` bytes in one track: at every tick
// (192 a second) six short notes start on six channels and the six of the
// tick before end (10 MB last about 19 minutes).
inline std::string dense(size_t size) {
  std::string events;
  events.reserve(size + 64);
  for (int ch = 0; ch < 6; ++ch) events += bytes({0x00, 0xC0 | ch, ch * 8});
  for (int t = 0; events.size() < size; ++t) {
    for (int ch = 0; ch < 6; ++ch)
      events += bytes({ch == 0 ? 1 : 0, 0x90 | ch, 40 + (t * 5 + ch * 7) % 48, 40});
    if (t > 0)
      for (int ch = 0; ch < 6; ++ch)
        events += bytes({0, 0x90 | ch, 40 + ((t - 1) * 5 + ch * 7) % 48, 0});
  }
  events += kEnd;
  return header(0, 1) + track(events);
}

// `n` notes started and ended all at the very start, the track ending a
// beat later: a pile of events at one moment.
inline std::string pile(int n) {
  std::string events = bytes({0x00, 0xC0, 0x00});
  for (int i = 0; i < n; ++i)
    events += bytes({0x00, 0x90, 36 + i % 48, 64, 0x00, 0x90, 36 + i % 48, 0});
  return header(0, 1) + track(events + bytes({0x60, 0xFF, 0x2F, 0x00}));
}

// A dense tune of about `seconds`: six instruments (piano, guitar,
// strings, brass, reed, pad) and the drums, a chord of six notes and a drum
// hit every eighth of a beat at 120 beats a minute.
inline std::string denseTune(double seconds) {
  std::string events;
  const int programs[6] = {0, 24, 48, 61, 65, 89};
  for (int ch = 0; ch < 6; ++ch) events += bytes({0x00, 0xC0 | ch, programs[ch]});
  const int steps = static_cast<int>(seconds / 0.0625);
  for (int t = 0; t < steps; ++t) {
    for (int ch = 0; ch < 6; ++ch)
      events += bytes({ch == 0 && t > 0 ? 12 : 0, 0x90 | ch, 40 + (t * 5 + ch * 7) % 48, 80});
    events += bytes({0, 0x99, 35 + t % 12, 90});
    if (t > 0)
      for (int ch = 0; ch < 6; ++ch)
        events += bytes({0, 0x90 | ch, 40 + ((t - 1) * 5 + ch * 7) % 48, 0});
  }
  events += bytes({12, 0xFF, 0x2F, 0x00});
  return header(0, 1) + track(events);
}

}  // namespace qor::test::midi
