#include "frontend/midi/midi_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <queue>
#include <set>
#include <utility>

namespace qor {

namespace {

constexpr uint32_t kDefaultTempo = 500000;  // microseconds a beat: 120 beats a minute

std::string hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02Xh", v);
  return buf;
}

uint32_t be(std::string_view b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

// An event of one track before the tracks are merged: the event itself
// with its tick where its time goes (`micros`), or a tempo change (status
// 0xFF, the tempo in sysexOffset). The same record as the song's events, so
// a single track becomes the song's list in place.
using Raw = MidiEvent;
uint64_t tickOf(const Raw& r) { return static_cast<uint64_t>(r.micros); }

class TrackReader {
 public:
  TrackReader(std::string_view body, int number, std::vector<uint8_t>& sysex, std::string& problem)
      : b_(body), number_(number), sysex_(sysex), problem_(problem) {}

  // Appends the track's events to `out`; its last tick in `end`.
  bool read(std::vector<Raw>& out, uint64_t& end) {
    uint64_t tick = 0;
    uint8_t running = 0;
    bool sysexOpen = false;
    size_t sysexStart = 0;
    while (pos_ < b_.size()) {
      uint32_t delta;
      if (!varLen(delta)) return false;
      tick += delta;
      end = tick;
      if (pos_ >= b_.size()) return fail("ends inside an event");
      const size_t eventAt = pos_;
      uint8_t status = byte();
      if (status < 0x80) {
        if (!running) return fail("has a data byte where an event should begin", eventAt);
        status = running;
        --pos_;  // the byte is the event's first data byte
      }
      if (status < 0xF0) {
        running = status;
        if (sysexOpen) {  // a sysex that never ended is dropped
          sysex_.resize(sysexStart);
          sysexOpen = false;
        }
        const int n = (status & 0xE0) == 0xC0 ? 1 : 2;
        if (b_.size() - pos_ < static_cast<size_t>(n)) return fail("ends inside an event");
        const uint8_t d1 = byte(), d2 = n == 2 ? byte() : 0;
        if (d1 >= 0x80 || d2 >= 0x80)
          return fail("has a channel event with a data byte of 80h or more", eventAt);
        if (!push(out, tick, status, d1, d2)) return false;
        continue;
      }
      if (status == 0xF0 || status == 0xF7) {
        uint32_t len;
        if (!varLen(len)) return false;
        if (b_.size() - pos_ < len) return fail("ends inside a system exclusive event");
        std::string_view data = b_.substr(pos_, len);
        pos_ += len;
        if (status == 0xF0 || sysexOpen) {
          if (status == 0xF0) {
            if (sysexOpen) sysex_.resize(sysexStart);
            sysexStart = sysex_.size();
          }
          const bool closed = !data.empty() && static_cast<uint8_t>(data.back()) == 0xF7;
          if (closed) data.remove_suffix(1);
          sysex_.insert(sysex_.end(), data.begin(), data.end());
          sysexOpen = !closed;
          if (closed && !pushSysex(out, tick, sysexStart)) return false;
        } else if (!escape(out, tick, data)) {
          return false;
        }
        continue;
      }
      if (status != 0xFF)
        return fail("holds a system message " + hex(status) + " that a MIDI file cannot hold",
                    eventAt);
      if (pos_ >= b_.size()) return fail("ends inside a meta event");
      const uint8_t type = byte();
      uint32_t len;
      if (!varLen(len)) return false;
      if (b_.size() - pos_ < len) return fail("ends inside a meta event");
      if (type == 0x51) {
        if (len != 3)
          return fail("has a tempo event of " + std::to_string(len) + " bytes (3 expected)",
                      eventAt);
        const uint32_t tempo = be(b_, pos_, 3);
        if (tempo == 0) return fail("sets a tempo of 0", eventAt);
        Raw r{};
        r.micros = static_cast<int64_t>(tick);
        r.status = 0xFF;
        r.sysexOffset = tempo;
        out.push_back(r);
      }
      pos_ += len;
      if (type == 0x2F) break;  // the end of the track; anything after it is not played
    }
    if (sysexOpen) sysex_.resize(sysexStart);
    return true;
  }

 private:
  uint8_t byte() { return static_cast<uint8_t>(b_[pos_++]); }

  bool varLen(uint32_t& v) {
    const size_t at = pos_;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= b_.size()) return fail("ends inside an event");
      const uint8_t x = byte();
      v = (v << 7) | (x & 0x7Fu);
      if (!(x & 0x80)) return true;
    }
    return fail("has a time or length of more than four bytes", at);
  }

  bool push(std::vector<Raw>& out, uint64_t tick, uint8_t status, uint8_t d1, uint8_t d2) {
    if (out.size() >= kMidiEventLimit) {
      problem_ = "it holds more than " + std::to_string(kMidiEventLimit) + " events";
      return false;
    }
    Raw r{};
    r.micros = static_cast<int64_t>(tick);
    r.status = status;
    r.data1 = d1;
    r.data2 = d2;
    out.push_back(r);
    return true;
  }

  bool pushSysex(std::vector<Raw>& out, uint64_t tick, size_t start) {
    if (!push(out, tick, 0xF0, 0, 0)) return false;
    out.back().sysexOffset = static_cast<uint32_t>(start);
    out.back().sysexLength = static_cast<uint32_t>(sysex_.size() - start);
    return true;
  }

  // The bytes of an F7 escape as the wire would carry them: complete channel
  // messages (with running status) and sysex messages are played, real-time
  // and other system bytes are passed over.
  bool escape(std::vector<Raw>& out, uint64_t tick, std::string_view data) {
    uint8_t running = 0;
    for (size_t i = 0; i < data.size();) {
      const uint8_t s = static_cast<uint8_t>(data[i]);
      if (s == 0xF0) {
        const size_t close = data.find(static_cast<char>(0xF7), i + 1);
        if (close == std::string_view::npos) return true;
        const size_t start = sysex_.size();
        sysex_.insert(sysex_.end(), data.begin() + static_cast<std::ptrdiff_t>(i + 1),
                      data.begin() + static_cast<std::ptrdiff_t>(close));
        if (!pushSysex(out, tick, start)) return false;
        i = close + 1;
        continue;
      }
      if (s >= 0xF0) {
        ++i;
        continue;
      }
      uint8_t status = running;
      if (s >= 0x80) {
        status = running = s;
        ++i;
      } else if (!running) {
        ++i;
        continue;
      }
      const size_t n = (status & 0xE0) == 0xC0 ? 1 : 2;
      if (data.size() - i < n) return true;
      const uint8_t d1 = static_cast<uint8_t>(data[i]);
      const uint8_t d2 = n == 2 ? static_cast<uint8_t>(data[i + 1]) : 0;
      if (d1 >= 0x80 || d2 >= 0x80) {
        running = 0;
        continue;
      }
      if (!push(out, tick, status, d1, d2)) return false;
      i += n;
    }
    return true;
  }

  bool fail(const std::string& what, size_t at = std::string::npos) {
    problem_ = "track " + std::to_string(number_) + " " + what;
    if (at != std::string::npos) problem_ += " (byte " + std::to_string(at) + " of the track)";
    return false;
  }

  std::string_view b_;
  size_t pos_ = 0;
  int number_;
  std::vector<uint8_t>& sysex_;
  std::string& problem_;
};

MidiReadResult refuse(std::string problem) { return {std::nullopt, std::move(problem)}; }

// A RIFF MIDI file (RMID) holds the standard file in its "data" chunk.
std::string_view unwrapRiff(std::string_view b) {
  if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "RMID") return b;
  for (size_t at = 12; b.size() - at >= 8;) {
    const uint32_t len = static_cast<uint32_t>(static_cast<uint8_t>(b[at + 4])) |
                         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 5])) << 8 |
                         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 6])) << 16 |
                         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 7])) << 24;
    if (b.substr(at, 4) == "data")
      return b.substr(at + 8, std::min<size_t>(len, b.size() - at - 8));
    if (b.size() - at - 8 < len) break;
    at += 8 + len + (len & 1);
  }
  return {};
}

}  // namespace

MidiReadResult readMidiFile(std::string_view bytes) {
  if (bytes.size() > kMidiFileLimit)
    return refuse("it is larger than " + std::to_string(kMidiFileLimit >> 20) + " MB");
  const std::string_view b = unwrapRiff(bytes);
  if (b.size() < 8 || b.substr(0, 4) != "MThd")
    return refuse("it does not begin with a MIDI file header (MThd)");
  const uint32_t headerLength = be(b, 4, 4);
  if (headerLength < 6 || b.size() - 8 < headerLength) return refuse("its header is cut short");
  const uint32_t format = be(b, 8, 2);
  const uint32_t division = be(b, 12, 2);
  if (format > 2)
    return refuse("its format " + std::to_string(format) + " is unknown (0, 1 or 2 expected)");
  double microsPerTick = 0;  // SMPTE timing; 0: ticks per beat
  if (division & 0x8000) {
    const int fps = -static_cast<int8_t>(division >> 8);
    const unsigned perFrame = division & 0xFFu;
    if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0)
      return refuse("its SMPTE timing is not 24, 25, 29.97 or 30 frames a second");
    microsPerTick = 1e6 / ((fps == 29 ? 29.97 : fps) * perFrame);
  } else if (division == 0) {
    return refuse("its timing is 0 ticks a beat");
  }

  MidiSong song;
  song.format = static_cast<int>(format);
  std::vector<std::vector<Raw>> tracks;
  std::vector<uint64_t> ends;
  std::string problem;
  for (size_t at = 8 + headerLength; at < b.size();) {
    if (b.size() - at < 8) return refuse("it ends inside a chunk header");
    const uint32_t length = be(b, at + 4, 4);
    if (b.size() - at - 8 < length) {
      const std::string what =
          b.substr(at, 4) == "MTrk" ? "track " + std::to_string(tracks.size() + 1) : "a chunk";
      return refuse(what + " runs past the end of the file");
    }
    if (b.substr(at, 4) == "MTrk") {
      std::vector<Raw> events;
      // Room for as many events as the track could hold (each takes two
      // bytes at least), so the list never moves as it grows: only the
      // pages it fills take memory, and no second copy is made.
      events.reserve(std::min<size_t>(length / 2 + 1, kMidiEventLimit + 1));
      uint64_t end = 0;
      TrackReader reader(b.substr(at + 8, length), static_cast<int>(tracks.size() + 1), song.sysex,
                         problem);
      if (!reader.read(events, end)) return refuse(problem);
      tracks.push_back(std::move(events));
      ends.push_back(end);
    }
    at += 8 + length;  // other chunks are passed over
  }
  if (tracks.empty()) return refuse("it has no tracks");
  song.tracks = static_cast<int>(tracks.size());

  size_t total = 0;
  for (const auto& t : tracks) total += t.size();
  if (total > kMidiEventLimit)
    return refuse("it holds more than " + std::to_string(kMidiEventLimit) + " events");

  // Ticks to microseconds along the tempo changes met in order.
  struct Clock {
    double perTick;  // SMPTE: fixed
    double division;
    uint64_t lastTick = 0;
    double lastMicros = 0;
    double tempo = kDefaultTempo;
    double at(uint64_t tick) {
      lastMicros +=
          static_cast<double>(tick - lastTick) * (perTick > 0 ? perTick : tempo / division);
      lastTick = tick;
      return lastMicros;
    }
  };
  const double longest = kMidiLongestTune * 1e6;
  // One event in order of time (a tempo change moves the clock on): false
  // when the tune runs too long; `out` unchanged for a tempo change.
  auto timed = [&](const Raw& r, Clock& clock, Raw& out) -> int {
    const double t = clock.at(tickOf(r));
    if (t > longest) return -1;
    if (r.status == 0xFF) {
      clock.tempo = r.sysexOffset;
      return 0;
    }
    out = r;
    out.micros = static_cast<int64_t>(std::llround(t));
    return 1;
  };
  auto finish = [&](Clock& clock, uint64_t endTick) -> bool {
    const double end = clock.at(endTick);
    if (end > longest) return false;
    song.lengthMicros = static_cast<int64_t>(std::llround(end));
    return true;
  };
  const std::string tooLong = "its tune lasts longer than " +
                              std::to_string(static_cast<int>(kMidiLongestTune / 3600)) + " hours";
  Clock clock{microsPerTick, static_cast<double>(division)};
  if (tracks.size() == 1) {
    // One track: its list becomes the song's, timed in place.
    std::vector<Raw>& t = tracks.front();
    size_t kept = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      const int r = timed(t[i], clock, t[kept]);
      if (r < 0) return refuse(tooLong);
      kept += static_cast<size_t>(r);
    }
    t.resize(kept);
    if (!finish(clock, ends.front())) return refuse(tooLong);
    song.events = std::move(t);
  } else if (format == 2) {
    // One pattern after another, each at tempo 120 until it sets its own.
    song.events.reserve(total);
    for (size_t i = 0; i < tracks.size(); ++i) {
      clock.tempo = kDefaultTempo;
      for (const Raw& r : tracks[i]) {
        MidiEvent e;
        const int got = timed(r, clock, e);
        if (got < 0) return refuse(tooLong);
        if (got > 0) song.events.push_back(e);
      }
      if (!finish(clock, ends[i])) return refuse(tooLong);
      // The next pattern starts where this one ends.
      const uint64_t base = clock.lastTick;
      if (i + 1 < tracks.size())
        for (Raw& r : tracks[i + 1]) r.micros += static_cast<int64_t>(base);
      if (i + 1 < ends.size()) ends[i + 1] += base;
      std::vector<Raw>().swap(tracks[i]);
    }
  } else {
    // Each track is in order of time already: the tracks are merged as they
    // are read out, by tick and, at one tick, in the order of the tracks
    // and within a track; a track goes as soon as it is used up.
    song.events.reserve(total);
    using Head = std::pair<uint64_t, size_t>;  // the next tick of a track, the track
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    std::vector<size_t> next(tracks.size(), 0);
    for (size_t i = 0; i < tracks.size(); ++i)
      if (!tracks[i].empty()) heads.emplace(tickOf(tracks[i][0]), i);
    while (!heads.empty()) {
      const auto [tick, i] = heads.top();
      heads.pop();
      const std::vector<Raw>& t = tracks[i];
      size_t& k = next[i];
      for (; k < t.size() && tickOf(t[k]) == tick; ++k) {
        MidiEvent e;
        const int got = timed(t[k], clock, e);
        if (got < 0) return refuse(tooLong);
        if (got > 0) song.events.push_back(e);
      }
      if (k < t.size())
        heads.emplace(tickOf(t[k]), i);
      else
        std::vector<Raw>().swap(tracks[i]);
    }
    if (!finish(clock, *std::max_element(ends.begin(), ends.end()))) return refuse(tooLong);
  }
  if (song.lengthMicros <= 0) return refuse("its tune lasts no time (every event is at its start)");
  return {std::move(song), {}};
}

std::vector<MidiSound> soundsPlayed(const MidiSong& song) {
  constexpr int kDrums = 9;
  struct Channel {
    std::set<int> programs{0};  // what a note may sound with now
    int bank = 0;
    int last = 0;                        // the last program change of the pass
    bool changed = false;                // a program change came
    std::set<std::array<int, 3>> early;  // notes before the first change: bank, key, velocity
  };
  std::array<Channel, 16> channels;
  std::set<MidiSound> out;
  for (const MidiEvent& e : song.events) {
    if (e.status == 0xF0) {
      for (Channel& c : channels) c.programs.insert(0);
      continue;
    }
    Channel& c = channels[e.status & 0x0F];
    const int bank = (e.status & 0x0F) == kDrums ? 128 : c.bank;
    switch (e.status & 0xF0) {
      case 0xB0:
        if (e.data1 == 0) c.bank = e.data2;
        break;
      case 0xC0:
        c.programs = {e.data1};
        c.last = e.data1;
        c.changed = true;
        break;
      case 0x90:
        if (e.data2 == 0) break;
        for (int program : c.programs) out.insert({bank, program, e.data1, e.data2});
        if (!c.changed) c.early.insert({bank, e.data1, e.data2});
        break;
    }
  }
  for (const Channel& c : channels)
    for (const auto& [bank, key, velocity] : c.early) out.insert({bank, c.last, key, velocity});
  return {out.begin(), out.end()};
}

}  // namespace qor
