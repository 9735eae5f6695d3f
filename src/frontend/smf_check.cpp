/*
 * Walks the bytes of a MIDI file and gives back the text of the first problem met, or an empty
 * string. The header is read first, then the chunks in file order until as many tracks as the
 * header announces have been found. Each track body gets a Reader of its own, so its events cannot
 * run on into the next chunk. The track lengths in ticks come back to the caller, which keeps the
 * longest.
 */
#include "frontend/smf_check.h"

#include <algorithm>
#include <cstdint>

namespace qor {

namespace {

// A cursor over part of the bytes. It keeps pos_ at or below end_, which the unsigned subtractions
// in skip and tag rely on.
class Reader {
 public:
  Reader(std::string_view bytes, size_t begin, size_t end) : b_(bytes), pos_(begin), end_(end) {}
  bool atEnd() const { return pos_ >= end_; }
  size_t pos() const { return pos_; }
  bool byte(uint8_t& v) {
    if (pos_ >= end_) return false;
    v = static_cast<uint8_t>(b_[pos_++]);
    return true;
  }
  bool number(int bytes, uint32_t& v) {
    v = 0;
    for (int i = 0; i < bytes; ++i) {
      uint8_t x;
      if (!byte(x)) return false;
      v = (v << 8) | x;
    }
    return true;
  }
  // A variable-length quantity of at most four bytes.
  bool varLen(uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t x;
      if (!byte(x)) return false;
      // Each byte adds seven bits, high part first: 81h 48h gives (1 << 7) | 48h = 200.
      v = (v << 7) | (x & 0x7Fu);
      if (!(x & 0x80)) return true;
    }
    return false;
  }
  bool skip(uint32_t n) {
    // Comparing with what is left, not with pos_ + n, keeps a huge length from wrapping round.
    if (end_ - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  bool tag(std::string_view t) {
    if (end_ - pos_ < t.size() || b_.substr(pos_, t.size()) != t) return false;
    pos_ += t.size();
    return true;
  }

 private:
  std::string_view b_;
  size_t pos_, end_;
};

bool fail(std::string& problem, const char* text) {
  problem = text;
  return false;
}

// The ticks one track lasts; false with the problem set when it is broken.
bool readTrack(Reader& r, uint64_t& ticks, std::string& problem) {
  ticks = 0;
  uint8_t running = 0;
  while (!r.atEnd()) {
    uint32_t delta;
    if (!r.varLen(delta)) return fail(problem, "a track has a bad event time");
    ticks += delta;
    uint8_t status;
    if (!r.byte(status)) return fail(problem, "a track ends inside an event");
    if (status < 0x80) {
      // Zero means that no channel event has come yet, so there is no status to reuse.
      if (!running) return fail(problem, "a track has data without a status");
      // The byte read is the first data byte of a running-status event.
      const int more = (running & 0xE0) == 0xC0 ? 0 : 1;
      uint8_t d;
      for (int i = 0; i < more; ++i)
        if (!r.byte(d) || d >= 0x80) return fail(problem, "a track has a bad channel event");
      continue;
    }
    // Status bytes C0h to DFh carry one data byte, the other channel events two.
    if (status < 0xF0) {
      running = status;
      const int n = (status & 0xE0) == 0xC0 ? 1 : 2;
      uint8_t d;
      for (int i = 0; i < n; ++i)
        if (!r.byte(d) || d >= 0x80) return fail(problem, "a track has a bad channel event");
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      uint32_t len;
      if (!r.varLen(len) || !r.skip(len))
        return fail(problem, "a track has a bad system exclusive event");
      continue;
    }
    if (status != 0xFF) return fail(problem, "a track has an event the player cannot read");
    uint8_t type;
    uint32_t len;
    if (!r.byte(type) || !r.varLen(len)) return fail(problem, "a track has a bad meta event");
    // The tempo length is settled here, so the three-byte read below takes exactly the event's
    // data.
    const bool badLength = (type == 0x51 && len != 3) || (type == 0x54 && len != 5) ||
                           (type == 0x58 && len != 4) || (type == 0x59 && len != 2) ||
                           (type == 0x2F && len != 0);
    if (badLength) return fail(problem, "a track has a bad meta event");
    if (type == 0x51) {
      uint32_t tempo;  // microseconds a beat; 0 would play the whole tune at once
      if (!r.number(3, tempo) || tempo == 0) return fail(problem, "a track has a bad tempo");
    } else if (!r.skip(len)) {
      return fail(problem, "a track has a bad meta event");
    }
    if (type == 0x2F) return true;  // end of track
  }
  // Running out of bytes between two events also counts as a good end; the end mark is not
  // required.
  return true;
}

}  // namespace

std::string smfProblem(std::string_view bytes) {
  Reader r(bytes, 0, bytes.size());
  uint32_t headerLength, format, tracks, division;
  if (!r.tag("MThd") || !r.number(4, headerLength) || headerLength != 6 || !r.number(2, format) ||
      !r.number(2, tracks) || !r.number(2, division))
    return "it has no MIDI file header";
  if (format > 2) return "its MIDI file format is unknown";
  if (tracks == 0) return "it has no tracks";
  // With the high bit set the division counts frames of a second instead of ticks per beat.
  if (division == 0 || (division & 0x8000)) return "its timing is not in ticks per beat";

  uint64_t longest = 0;
  size_t at = r.pos();
  for (uint32_t t = 0; t < tracks; ++t) {
    // Chunks of other kinds between the tracks are passed over.
    for (;;) {
      Reader chunk(bytes, at, bytes.size());
      uint32_t length;
      const bool isTrack = chunk.tag("MTrk");
      // A failed tag leaves the cursor in place, so the unknown four-byte name is skipped here.
      // With fewer than four bytes left, an announced track cannot follow.
      if (!isTrack && !chunk.skip(4)) return "a track is missing";
      if (!chunk.number(4, length) || !chunk.skip(length))
        return "a chunk runs past the end of the file";
      // Name and length take four bytes each. A first chunk at 14 with length 20 has its body at
      // 22 and the next chunk at 42, wherever the track's events stop.
      const size_t body = at + 8;
      at = body + length;
      if (!isTrack) continue;
      Reader track(bytes, body, at);
      uint64_t ticks = 0;
      std::string problem;
      if (!readTrack(track, ticks, problem)) return problem;
      longest = std::max(longest, ticks);
      break;
    }
  }
  if (longest == 0) return "its tune lasts no time";
  return {};
}

}  // namespace qor
