// The sidebar: columns 60..80 of rows 1..23, right of the board. The fixed
// part is drawn before every board draw; the status refresh writes the
// changing values over it and carries out a pause.
#include <array>
#include <cmath>
#include <utility>

#include "console/joined.h"
#include "world/game.h"
#include "world/glyphs.h"
#include "world/world.h"

namespace qor {

namespace {

struct Segment {
  int fg, bg;
  const char* text;
};

std::string ch(int code) { return std::string(1, static_cast<char>(code)); }

void row(Console& c, int r, std::initializer_list<Segment> segments) {
  c.moveCursor(r, 60);
  size_t i = 0;
  for (const Segment& s : segments) {
    c.setColour(s.fg, s.bg);
    if (++i == segments.size())
      c.writeLine(s.text);
    else
      c.writeText(s.text);
  }
}

// The label row of a counter: item character in column 62.
void itemRow(Console& c, int r, int itemFg, const std::string& item, int labelCol,
             const char* label) {
  c.moveCursor(r, 60);
  c.setColour(itemFg, 1);
  c.writeText(item);
  c.moveCursor(r, labelCol);
  c.setColour(14, 1);
  c.writeLine(label);
}

constexpr int kKeyColours[7] = {15, 9, 10, 11, 12, 13, 14};

// One value of the status: cursor, colours, the text with a line end.
void lineAt(Console& c, int r, int col, int fg, int bg, const std::string& text) {
  c.moveCursor(r, col);
  c.setColour(fg, bg);
  c.writeLine(text);
}

}  // namespace

void drawSidebar(Game& g) {
  Console& c = g.console;
  const std::string blanks21(21, ' ');
  row(c, 1, {{15, 1, "      - - - - -      "}});
  row(c, 2, {{15, 1, "   "}, {0, 7, "      QOR      "}, {15, 1, "   "}});
  row(c, 3, {{15, 1, "      - - - - -      "}});
  for (int r = 4; r <= 6; ++r) row(c, r, {{15, 1, blanks21.c_str()}});
  itemRow(c, 7, 15, "  " + ch(2) + "  ", 65, "Health:         ");
  itemRow(c, 8, 11, "  " + ch(kAmmoGlyph) + "    ", 67, "Ammo:         ");
  itemRow(c, 9, 6, "  " + ch(kTorchGlyph) + " ", 64, "Torches:         ");
  itemRow(c, 10, 11, "  " + ch(4) + "    ", 67, "Gems:         ");
  row(c, 11, {{14, 1, "      Score:         "}});
  itemRow(c, 12, 15, "  " + ch(kKeyGlyph) + "    ", 67, "Keys:         ");
  row(c, 13, {{15, 1, blanks21.c_str()}});
  row(c, 14, {{15, 1, "  "}, {0, 7, " M "}, {15, 1, " Music on       "}});
  row(c, 15, {{15, 1, "  "}, {0, 3, " B "}, {15, 1, " Be quiet       "}});
  row(c, 16, {{15, 1, "  "}, {0, 7, " H "}, {15, 1, " Help           "}});
  row(c, 17, {{15, 1, blanks21.c_str()}});
  const std::string arrows = joined(" ", ch(24), ch(25), ch(26), ch(27));
  row(c, 18, {{15, 1, "       "}, {0, 3, arrows.c_str()}, {15, 1, " Move    "}});
  row(c, 19, {{15, 1, "      "}, {0, 7, " Space"}, {15, 1, " Shoot   "}});
  row(c, 20, {{15, 1, blanks21.c_str()}});
  row(c, 21, {{15, 1, "  "}, {0, 7, " S "}, {15, 1, " Save game      "}});
  row(c, 22, {{15, 1, "  "}, {0, 3, " P "}, {15, 1, " Pause          "}});
  row(c, 23, {{15, 1, "  "}, {0, 7, " Q "}, {15, 1, " Quit           "}});
}

void refreshStatus(Game& g) {
  Console& c = g.console;
  GameState& s = g.state;

  if (s.paused == 1) {
    lineAt(c, 4, 66, 30, 1, "Paused...");
    c.waitKey();
    lineAt(c, 4, 66, 1, 1, "         ");
    s.paused = 0;
  }

  float shown = 0;
  musicClock(c, s.midiStartTime, shown);
  float kept = 0;
  musicClock(c, s.midiStartTime, kept);
  s.midiTimeShown = kept;

  // Everything the writes below depend on (the clock as the "####" form
  // rounds it). The same as at the last refresh, with no change to the
  // screen and the cursor and colours where that refresh left them: the
  // writes would change nothing, so they are passed by.
  const std::array<float, 16> values = {
      s.health,    s.ammo,         s.torches,    s.gems,           s.score,  s.key(1),
      s.key(2),    s.key(3),       s.key(4),     s.key(5),         s.key(6), s.key(7),
      s.quietMode, s.musicStopped, s.boardDrawn, std::round(shown)};
  Game::StatusShown& last = g.statusShown;
  const TextScreen& screen = std::as_const(c).screen();
  if (last.valid && last.values == values && last.activity == c.activity() &&
      last.cursorRow == screen.cursorRow && last.cursorCol == screen.cursorCol &&
      last.activePage == screen.activePage && last.attribute == screen.attribute)
    return;

  c.moveCursor(5, 61);
  c.setColour(15, 1);
  c.writeText("Midi Time:");
  c.setColour(14, 1);
  c.writeFormatted("####", shown);
  c.setColour(15, 1);
  c.writeLine(" secs.");

  const float* counters[] = {&s.health, &s.ammo, &s.torches, &s.gems, &s.score};
  for (int i = 0; i < 5; ++i) {
    c.moveCursor(7 + i, 72);
    c.setColour(14, 1);
    c.writeNumberLine(*counters[i]);
  }

  for (int k = 1; k <= 7; ++k) {
    if (s.key(k) == 1) lineAt(c, 12, 72 + k, kKeyColours[k - 1], 1, ch(kKeyGlyph));
    if (s.key(k) == 0) lineAt(c, 12, 72 + k, 15, 1, " ");
  }

  if (s.quietMode == 0) lineAt(c, 15, 65, 15, 1, " Be quiet");
  if (s.quietMode == 1) lineAt(c, 15, 65, 15, 1, " Be noisy");
  if (s.musicStopped == 1) lineAt(c, 14, 65, 15, 1, " Start Music    ");
  if (s.musicStopped == 0) lineAt(c, 14, 65, 15, 1, " Stop Music     ");

  if (s.boardDrawn == 0) lineAt(c, 4, 65, 30, 1, "Loading....");
  if (s.boardDrawn == 1) lineAt(c, 4, 65, 1, 1, "           ");

  last = {true,
          values,
          c.activity(),
          screen.cursorRow,
          screen.cursorCol,
          screen.activePage,
          screen.attribute};
}

}  // namespace qor
