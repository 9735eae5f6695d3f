#include "music/midi_client.h"

#include <cstdlib>

#include "music/interrupt_bridge.h"
#include "world/game.h"

namespace qor {

namespace {

std::string driverCall(Game& g, BridgeValues values) {
  if (g.state.midiVector == 0) g.state.midiVector = kMidiVector;
  std::string answer = callInterrupt(g.console, g.state.midiVector, values);
  g.state.keyInput = answer;
  return answer;
}

// The ax field of an answer (after the number and the flags field; for
// vector 81h characters 9 to 12), as a signed 16-bit number.
int16_t answerAx(const std::string& answer) {
  size_t comma = answer.find(',');
  if (comma != std::string::npos) comma = answer.find(',', comma + 1);
  if (comma == std::string::npos || comma + 5 > answer.size()) return 0;
  const unsigned long v = std::strtoul(answer.substr(comma + 1, 4).c_str(), nullptr, 16);
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

}  // namespace

std::string midiDriverName(std::string name) {
  if (name.find('.') == std::string::npos) name += ".MID";
  if (name.empty() || name.back() != '\0') name += '\0';
  return name;
}

void midiLoad(Game& g, const std::string& name) {
  const std::string zname = midiDriverName(name);
  // The name lies in the program's data segment while the driver reads it.
  Console& c = g.console;
  const uint16_t at = c.allocateString(static_cast<uint32_t>(zname.size()));
  c.cpu().writeBytes(kDataSegment, at, zname);
  BridgeValues v;
  v.ax = at;
  v.bx = kMidiLoad;
  v.dx = kDataSegment;
  try {
    driverCall(g, v);
  } catch (...) {
    c.releaseString(at);
    throw;
  }
  c.releaseString(at);
  g.state.midiLoaded = -1;  // the answer is not examined
}

int16_t midiPlay(Game& g) {
  if (g.state.midiLoaded == 0) return 0;
  BridgeValues v;
  v.bx = kMidiStart;
  const std::string answer = driverCall(g, v);
  if (answerAx(answer) == -1) return 0;
  g.state.midiStartTime = g.console.readClock();
  return -1;
}

void midiStop(Game& g) {
  BridgeValues v;
  v.bx = kMidiStop;
  driverCall(g, v);
  g.state.midiStartTime = 0;
}

void startMusicChecked(Game& g) {
  GameState& s = g.state;
  const int16_t ok = midiPlay(g);
  if (s.musicEnabled == 1 && ok == 0) {
    if (g.console.exitNote().empty()) g.console.setExitNote("MIDI music could not start");
    g.console.fatalError(201);
  }
  if (s.musicEnabled == 1) {
    musicClock(g.console, s.midiStartTime, g.musicStartClock);
    s.midiTimeShown = g.musicStartClock;
  }
}

}  // namespace qor
