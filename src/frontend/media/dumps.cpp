/*
 * Turns a text page and the game's state into files that can be read or compared. A page becomes
 * UTF-8 text, hex cells or a PNG, chosen by the ending of the path; the state becomes JSON with
 * one field to a line. The text builders only return strings, and the two write functions at the
 * end put results on disk, handing back failure as false with an error text.
 */
#include "frontend/media/dumps.h"

#include <cstdio>

#include "console/cp437.h"
#include "frontend/media/output_file.h"
#include "frontend/media/png_file.h"
#include "frontend/media/psf_font.h"
#include "frontend/media/raster.h"

namespace qor {

// Each row ends in a newline and keeps its trailing blanks, so every cell of the page gives one
// character.
std::string screenText(const Page& page) {
  std::string out;
  for (const auto& row : page) {
    for (const Cell& c : row) out += cp437ToUtf8(c.ch);
    out += '\n';
  }
  return out;
}

// Four hex digits a cell, the character code before the attribute: '2' in attribute 1Eh gives
// 321E. Cells are parted by one space, which is what firstCellDifference splits on.
std::string screenCells(const Page& page) {
  std::string out;
  char buf[8];
  for (const auto& row : page) {
    for (size_t c = 0; c < row.size(); ++c) {
      std::snprintf(buf, sizeof buf, "%02X%02X", row[c].ch, row[c].attr);
      if (c) out += ' ';
      out += buf;
    }
    out += '\n';
  }
  return out;
}

namespace {

std::string jsonString(const std::string& bytes) {
  std::string out = "\"";
  for (char b : bytes) {
    // Plain char may be signed; without the cast, codes from 128 up could turn negative and fall
    // into the control character branch.
    const auto u = static_cast<uint8_t>(b);
    if (u == '"' || u == '\\') {
      out += '\\';
      out += b;
    } else if (u < 32 || u == 127) {
      // The escape takes six characters and the terminating zero, so 8 bytes are enough.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else if (u >= 128) {
      out += cp437ToUtf8(u);
    } else {
      out += b;
    }
  }
  return out + "\"";
}

// Nine significant digits: whole numbers below 1000000000 print in full without a decimal point,
// while 1234567890 becomes 1.23456789e+09.
std::string jsonNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

std::string jsonRegs(const RegisterBlock& r) {
  const std::pair<const char*, uint16_t> fields[] = {
      {"ax", r.ax}, {"bx", r.bx}, {"cx", r.cx},       {"dx", r.dx}, {"bp", r.bp},
      {"si", r.si}, {"di", r.di}, {"flags", r.flags}, {"ds", r.ds}, {"es", r.es}};
  std::string o;
  for (const auto& [name, value] : fields)
    o += (o.empty() ? "{\"" : ", \"") + std::string(name) + "\": " + std::to_string(value);
  return o + "}";
}

}  // namespace

// The order of the calls below is the order of the lines in the dump. firstFieldDifference
// compares line by line, so a field added or moved here shows up as a difference against dumps
// written earlier.
std::string stateJson(const GameState& s, const TextScreen& screen) {
  std::string o;
  auto field = [&](const char* name, const std::string& value) {
    // Takes a value that is already JSON, so arrays and objects go in through it directly; num and
    // text format theirs first.
    o += (o.empty() ? "{\n  \"" : ",\n  \"") + std::string(name) + "\": " + value;
  };
  auto num = [&](const char* name, double v) { field(name, jsonNumber(v)); };
  auto text = [&](const char* name, const std::string& v) { field(name, jsonString(v)); };
  num("musicEnabled", s.musicEnabled);
  num("speakerEnabled", s.speakerEnabled);
  num("boardNumber", s.boardNumber);
  text("keyInput", s.keyInput);
  num("drawCursor", s.drawCursor);
  num("playerRow", s.playerRow);
  num("playerCol", s.playerCol);
  num("prevRow", s.prevRow);
  num("prevCol", s.prevCol);
  num("playerGlyph", s.playerGlyph);
  num("playerFg", s.playerFg);
  num("playerBg", s.playerBg);
  num("gems", s.gems);
  num("health", s.health);
  num("ammo", s.ammo);
  num("torches", s.torches);
  num("score", s.score);
  std::string keys = "[";
  // The whole array stays on one line, so a change in one key is reported as the keyHeld field.
  for (size_t k = 0; k < s.keyHeld.size(); ++k) keys += (k ? ", " : "") + jsonNumber(s.keyHeld[k]);
  field("keyHeld", keys + "]");
  num("boardDrawn", s.boardDrawn);
  num("quietMode", s.quietMode);
  num("paused", s.paused);
  num("worldLoadPending", s.worldLoadPending);
  num("musicStopped", s.musicStopped);
  num("helpTop", s.helpTop);
  num("helpTopPrev", s.helpTopPrev);
  text("moveWord", s.moveWord);
  text("shotWord", s.shotWord);
  num("shotStep", s.shotStep);
  num("shotRow", s.shotRow);
  num("shotCol", s.shotCol);
  num("exitNorth", s.exitNorth);
  num("exitSouth", s.exitSouth);
  num("exitEast", s.exitEast);
  num("exitWest", s.exitWest);
  text("exitWord", s.exitWord);
  num("shotTime", s.shotTime);
  num("midiTimeShown", s.midiTimeShown);
  num("shotHit", s.shotHit);
  num("restoreLeftCell", s.restoreLeftCell);
  num("shotBreaks", s.shotBreaks);
  text("midiFileName", s.midiFileName);
  field("inRegs", jsonRegs(s.inRegs));
  field("outRegs", jsonRegs(s.outRegs));
  num("midiLoaded", s.midiLoaded);
  num("midiStartTime", s.midiStartTime);
  num("midiVector", s.midiVector);
  text("worldFileName", s.worldFileName);
  // The cursor comes from the screen, not from the game state.
  field("cursor", "{\"row\": " + std::to_string(screen.cursorRow) +
                      ", \"col\": " + std::to_string(screen.cursorCol) + "}");
  return o + "\n}\n";
}

bool writeTextFile(const std::string& path, const std::string& text, std::string& error) {
  return writeWholeFile(path, text, error);
}

bool writeScreenDump(const std::string& path, const Page& page, std::string& error,
                     const std::string& fontPath) {
  // The endings are matched exactly, in lower case; any other name gets plain text.
  if (path.ends_with(".png")) {
    const auto font = loadFont(fontPath, error);
    // The font is read for a PNG only, and when it cannot be loaded no picture is written.
    return font && writePng(path, rasterise(page, *font, RasterState{}), error);
  }
  if (path.ends_with(".cells")) return writeTextFile(path, screenCells(page), error);
  return writeTextFile(path, screenText(page), error);
}

}  // namespace qor
