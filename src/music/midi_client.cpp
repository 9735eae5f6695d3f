/*
 * Talks to the music driver through software interrupts, with the function number in BX and the
 * result read back out of the answer's text. Every request goes through driverCall, which also
 * leaves the answer in the game's keyInput. A tune has to be loaded before it can be started,
 * placed or resumed; midiLoaded records that.
 */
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

// Field `n` of an answer (0 the number, 1 flags, 2 ax, 3 bx, 4 cx, 5 dx).
uint16_t answerField(const std::string& answer, int n) {
  size_t comma = 0;
  for (int i = 0; i < n; ++i) {
    // In "81,0202,0000" field 2 stops at the comma at index 7, and its four digits start at 8.
    comma = answer.find(',', i == 0 ? 0 : comma + 1);
    if (comma == std::string::npos) return 0;
  }
  if (comma + 5 > answer.size()) return 0;
  return static_cast<uint16_t>(std::strtoul(answer.substr(comma + 1, 4).c_str(), nullptr, 16));
}

// The ax field of an answer (after the number and the flags field; for
// vector 81h characters 9 to 12), as a signed 16-bit number.
int16_t answerAx(const std::string& answer) { return static_cast<int16_t>(answerField(answer, 2)); }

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
  // The name's string is released on both ways out, since the call may throw to end the program.
  try {
    driverCall(g, v);
  } catch (...) {
    c.releaseString(at);
    throw;
  }
  c.releaseString(at);
  g.state.midiLoaded = -1;  // the answer is not examined
}

// The start time is taken after the driver accepts, so a refused start leaves the old one.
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

int64_t midiPlace(Game& g) {
  if (g.state.midiLoaded == 0) return -1;
  // driverCall overwrites keyInput, so it is kept here and put back afterwards.
  const std::string keyInput = g.state.keyInput;
  BridgeValues v;
  v.bx = kMidiPlace;
  const std::string answer = driverCall(g, v);
  g.state.keyInput = keyInput;
  if (answerField(answer, 4) != 0xFFFF) return -1;
  // DX = 0001h and AX = 7700h give 96000 samples, two seconds at 48 kHz.
  return static_cast<int64_t>(answerField(answer, 5)) << 16 | answerField(answer, 2);
}

int16_t midiResume(Game& g, int64_t place) {
  // The place must fit the 32 bits of DX:AX; the -1 midiPlace gives for no tune is refused too.
  if (g.state.midiLoaded == 0 || place < 0 || place > 0xFFFFFFFF) return 0;
  const std::string keyInput = g.state.keyInput;
  BridgeValues v;
  v.bx = kMidiStartAt;
  v.ax = static_cast<uint16_t>(place & 0xFFFF);
  v.dx = static_cast<uint16_t>(place >> 16);
  const std::string answer = driverCall(g, v);
  g.state.keyInput = keyInput;
  return answerAx(answer) == -1 ? 0 : -1;
}

// The start is tried whatever the setting, but a failure ends the program only when musicEnabled
// is 1. An exit note already set is kept.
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
