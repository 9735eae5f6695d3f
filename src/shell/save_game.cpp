// A saved game: the whole game as bytes (the machine, the record, the world
// map, the answers given ahead, the main loop's own values and the tune's
// place), the S key that hands them to the save store, and the start of a
// continued game. Clock readings are kept as their distance from the moment
// of the save, so a game continued at another time of day goes on as if no
// time had passed.
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "console/byte_stream.h"
#include "music/midi_client.h"
#include "shell/shell.h"
#include "world/game.h"

namespace qor {

namespace {

constexpr float kNoticeSeconds = 1.0f;
constexpr size_t kLongestText = 4096;

// The seconds from clock reading `then` to `now`, over midnight too.
double since(float then, float now) {
  double d = static_cast<double>(now) - static_cast<double>(then);
  if (d < 0) d += 86400.0;
  return d;
}

// The clock reading `age` seconds before `now`.
float before(float now, double age) {
  double t = static_cast<double>(now) - age;
  while (t < 0) t += 86400.0;
  while (t >= 86400.0) t -= 86400.0;
  return static_cast<float>(t);
}

// A clock reading of the record: 0 stays 0 (nothing in flight, no music),
// any other value is kept as its age.
void putReading(ByteWriter& out, float reading, float now) {
  out.flag(reading != 0);
  out.f64(reading != 0 ? since(reading, now) : 0.0);
}

bool getReading(ByteReader& in, float now, float& reading) {
  const bool set = in.flag();
  const double age = in.f64();
  if (!set) {
    reading = 0;
    return age == 0;
  }
  if (!(age >= 0 && age < 86400.0)) return false;
  reading = before(now, age);
  return true;
}

void putState(ByteWriter& out, const GameState& s, float now) {
  out.f32(s.musicEnabled);
  out.f32(s.speakerEnabled);
  out.f32(s.boardNumber);
  out.text(s.keyInput);
  out.f32(s.drawCursor);
  out.f32(s.playerRow);
  out.f32(s.playerCol);
  out.f32(s.prevRow);
  out.f32(s.prevCol);
  out.f32(s.playerGlyph);
  out.f32(s.playerFg);
  out.f32(s.playerBg);
  out.f32(s.gems);
  out.f32(s.health);
  out.f32(s.ammo);
  out.f32(s.torches);
  out.f32(s.score);
  for (float k : s.keyHeld) out.f32(k);
  out.f32(s.boardDrawn);
  out.f32(s.quietMode);
  out.f32(s.paused);
  out.f32(s.worldLoadPending);
  out.f32(s.musicStopped);
  out.f32(s.helpTop);
  out.f32(s.helpTopPrev);
  out.text(s.moveWord);
  out.text(s.shotWord);
  out.f32(s.shotStep);
  out.f32(s.shotRow);
  out.f32(s.shotCol);
  out.f32(s.exitNorth);
  out.f32(s.exitSouth);
  out.f32(s.exitEast);
  out.f32(s.exitWest);
  out.text(s.exitWord);
  putReading(out, s.shotTime, now);
  out.f32(s.midiTimeShown);
  out.f32(s.shotHit);
  out.f32(s.restoreLeftCell);
  out.f32(s.shotBreaks);
  out.text(s.midiFileName);
  for (const RegisterBlock* r : {&s.inRegs, &s.outRegs})
    for (uint16_t v : {r->ax, r->bx, r->cx, r->dx, r->bp, r->si, r->di, r->flags, r->ds, r->es})
      out.u16(v);
  out.u16(static_cast<uint16_t>(s.midiLoaded));
  putReading(out, s.midiStartTime, now);
  out.u16(static_cast<uint16_t>(s.midiVector));
  out.text(s.worldFileName);
}

bool getState(ByteReader& in, GameState& s, float now) {
  s.musicEnabled = in.f32();
  s.speakerEnabled = in.f32();
  s.boardNumber = in.f32();
  s.keyInput = in.text(kLongestText);
  s.drawCursor = in.f32();
  s.playerRow = in.f32();
  s.playerCol = in.f32();
  s.prevRow = in.f32();
  s.prevCol = in.f32();
  s.playerGlyph = in.f32();
  s.playerFg = in.f32();
  s.playerBg = in.f32();
  s.gems = in.f32();
  s.health = in.f32();
  s.ammo = in.f32();
  s.torches = in.f32();
  s.score = in.f32();
  for (float& k : s.keyHeld) k = in.f32();
  s.boardDrawn = in.f32();
  s.quietMode = in.f32();
  s.paused = in.f32();
  s.worldLoadPending = in.f32();
  s.musicStopped = in.f32();
  s.helpTop = in.f32();
  s.helpTopPrev = in.f32();
  s.moveWord = in.text(kLongestText);
  s.shotWord = in.text(kLongestText);
  s.shotStep = in.f32();
  s.shotRow = in.f32();
  s.shotCol = in.f32();
  s.exitNorth = in.f32();
  s.exitSouth = in.f32();
  s.exitEast = in.f32();
  s.exitWest = in.f32();
  s.exitWord = in.text(kLongestText);
  bool ok = getReading(in, now, s.shotTime);
  s.midiTimeShown = in.f32();
  s.shotHit = in.f32();
  s.restoreLeftCell = in.f32();
  s.shotBreaks = in.f32();
  s.midiFileName = in.text(kLongestText);
  for (RegisterBlock* r : {&s.inRegs, &s.outRegs})
    for (uint16_t* v :
         {&r->ax, &r->bx, &r->cx, &r->dx, &r->bp, &r->si, &r->di, &r->flags, &r->ds, &r->es})
      *v = in.u16();
  s.midiLoaded = static_cast<int16_t>(in.u16());
  ok = getReading(in, now, s.midiStartTime) && ok;
  s.midiVector = static_cast<int16_t>(in.u16());
  s.worldFileName = in.text(kLongestText);
  return ok && !in.failed;
}

void putMap(ByteWriter& out, const WorldMap& m) {
  for (const auto* a : {&m.glyph, &m.fg, &m.bg, &m.marker})
    for (float v : *a) out.f32(v);
}

// The map as play leaves it: whole numbers in the loader's ranges.
bool getMap(ByteReader& in, WorldMap& m) {
  const std::pair<std::array<float, kMapSize>*, float> arrays[] = {
      {&m.glyph, 255}, {&m.fg, 31}, {&m.bg, 15}, {&m.marker, 255}};
  bool ok = true;
  for (const auto& [a, most] : arrays)
    for (float& v : *a) {
      v = in.f32();
      ok = ok && v >= 0 && v <= most && v == std::floor(v);
    }
  return ok && !in.failed;
}

// Every real of the record a number (a flag or counter that is not one is
// no game's).
bool finiteReals(const GameState& s) {
  const float reals[] = {s.musicEnabled, s.speakerEnabled,
                         s.boardNumber,  s.drawCursor,
                         s.playerRow,    s.playerCol,
                         s.prevRow,      s.prevCol,
                         s.playerGlyph,  s.playerFg,
                         s.playerBg,     s.gems,
                         s.health,       s.ammo,
                         s.torches,      s.score,
                         s.boardDrawn,   s.quietMode,
                         s.paused,       s.worldLoadPending,
                         s.musicStopped, s.helpTop,
                         s.helpTopPrev,  s.shotStep,
                         s.shotRow,      s.shotCol,
                         s.exitNorth,    s.exitSouth,
                         s.exitEast,     s.exitWest,
                         s.shotTime,     s.midiTimeShown,
                         s.shotHit,      s.restoreLeftCell,
                         s.shotBreaks,   s.midiStartTime};
  for (float v : reals)
    if (!std::isfinite(v)) return false;
  for (float k : s.keyHeld)
    if (!std::isfinite(k)) return false;
  return true;
}

// The record's places and looks as play leaves them: the player on a cell
// of board 1 or 2, a glyph and colours the screen takes, the help page one
// of its seven, the tune's vector the driver's. A crafted save with a good
// checksum is refused here rather than ending in the game's error report.
bool playable(const GameState& s) {
  auto whole = [](float v, float lo, float hi) { return v >= lo && v <= hi && v == std::floor(v); };
  return whole(s.boardNumber, 1, 2) && whole(s.playerRow, 1, kBoardRows) &&
         whole(s.playerCol, 1, kBoardCols) && whole(s.prevRow, 0, kBoardRows + 1) &&
         whole(s.prevCol, 0, kBoardCols + 1) && whole(s.shotRow, 0, kBoardRows + 1) &&
         whole(s.shotCol, 0, kBoardCols + 1) && whole(s.playerGlyph, 0, 255) &&
         whole(s.playerFg, 0, 31) && whole(s.playerBg, 0, 15) && whole(s.helpTop, 1, 7) &&
         whole(s.helpTopPrev, 0, 7) && (s.midiVector == 0 || s.midiVector == kMidiVector);
}

void putAnswers(ByteWriter& out, const StartupAnswers& a) {
  for (const auto& keys : a.keys) {
    out.u32(static_cast<uint32_t>(keys.size()));
    for (const std::string& k : keys) out.text(k);
  }
}

bool getAnswers(ByteReader& in, StartupAnswers& a) {
  for (auto& keys : a.keys) {
    const uint32_t n = in.u32();
    if (in.failed || n > 256) return false;
    keys.clear();
    for (uint32_t i = 0; i < n; ++i) keys.push_back(in.text(kLongestText));
  }
  return !in.failed;
}

// The notice at the pause notice's place, in its colours.
void showNotice(Console& c, std::string_view text) {
  c.moveCursor(4, 66);
  c.setColour(30, 1);
  c.writeLine(text);
}

void eraseNotice(Console& c) {
  c.moveCursor(4, 66);
  c.setColour(1, 1);
  c.writeLine("         ");
}

}  // namespace

std::string saveGameBytes(Game& g) {
  const float now = g.console.readClock();
  ByteWriter out;
  putState(out, g.state, now);
  putMap(out, g.map);
  putAnswers(out, g.answers);
  out.f32(g.loopMusicTime);
  out.f32(g.musicStartClock);
  out.i64(midiPlace(g));
  g.console.saveMachine(out);
  return out.take();
}

bool restoreGameBytes(Game& g, std::string_view bytes, int64_t& musicPlace) {
  const float now = g.console.readClock();
  ByteReader in(bytes);
  // Everything into copies first; the machine, read last, goes into the
  // console only when it is whole, so a refused save changes nothing.
  auto state = std::make_unique<GameState>();
  auto map = std::make_unique<WorldMap>();
  StartupAnswers answers;
  if (!getState(in, *state, now) || !finiteReals(*state) || !playable(*state)) return false;
  if (!getMap(in, *map)) return false;
  if (!getAnswers(in, answers)) return false;
  const float loopMusicTime = in.f32();
  const float musicStartClock = in.f32();
  const int64_t place = in.i64();
  if (in.failed || !std::isfinite(loopMusicTime) || !std::isfinite(musicStartClock) || place < -1 ||
      place > 0xFFFFFFFFLL)
    return false;
  ByteReader check = in;
  if (!g.console.restoreMachine(check, false) || !check.done()) return false;
  g.console.restoreMachine(in);
  g.state = std::move(*state);
  g.map = *map;
  g.answers = std::move(answers);
  g.loopMusicTime = loopMusicTime;
  g.musicStartClock = musicStartClock;
  musicPlace = place;
  return true;
}

void saveGame(Game& g) {
  Console& c = g.console;
  const std::string why = c.storeSave(saveGameBytes(g));
  showNotice(c, why.empty() ? "Saved..." : "Not saved");
  // The notice stands a moment while the game holds, then goes as the
  // pause notice goes. A shot in flight waits out the moment with the game.
  const float from = c.readClock();
  float t = from;
  while (since(from, t) < kNoticeSeconds) {
    c.idle();
    t = c.readClock();
  }
  eraseNotice(c);
  if (g.state.shotTime != 0) g.state.shotTime = before(g.state.shotTime, -since(from, t));
}

void continueMain(Game& g, const std::string& worldFile, int64_t musicPlace) {
  GameState& s = g.state;
  Console& c = g.console;
  c.openWorldFile(worldFile);
  if (s.midiLoaded != 0) {
    // The driver gets the tune again; the record keeps what the driver
    // answered last.
    const std::string keyInput = s.keyInput;
    midiLoad(g, s.midiFileName);
    s.keyInput = keyInput;
    if (musicPlace >= 0 && midiResume(g, musicPlace) == 0) {
      if (c.exitNote().empty()) c.setExitNote("MIDI music could not start");
      c.fatalError(201);
    }
  }
  c.present();
  mainLoop(g, true);
}

}  // namespace qor
