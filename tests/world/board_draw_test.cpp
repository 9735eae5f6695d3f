// The board draw and the sidebar, checked cell by cell on the screen.
#include <gtest/gtest.h>

#include <cstring>

#include "support/play_rig.h"
#include "world/glyphs.h"
#include "world/world.h"

namespace qor {
namespace {

using test::PlayRig;

struct Look {
  int ch, attr;
};

// Takes the 1-based row and column the tests use; the page's arrays count from 0.
Look cellOf(const Page& p, int r, int c) { return {p[r - 1][c - 1].ch, p[r - 1][c - 1].attr}; }

TEST(BoardDraw, EveryCellFromTheMapOnBothPagesInOrder) {
  PlayRig rig;
  // Board 2 gets a pattern of its own; board 1 differs, so reading the wrong
  // board shows.
  for (int r = 1; r <= kBoardRows; ++r)
    for (int c = 1; c <= kBoardCols; ++c) {
      rig.put(1, r, c, 'n', 2, 0);
      // The codes run from 33 to 122, so no cell holds a control code. Foregrounds cover 0..31 and
      // backgrounds 0..15, to bring in the values that do not fit the attribute byte directly.
      rig.put(2, r, c, 33 + (r * 59 + c) % 90, (r + c) % 32, (r * c) % 16);
    }
  rig.s().boardNumber = 2;
  rig.place(5, 5);
  rig.s().drawCursor = boardBase(2);
  drawBoard(rig.g());
  const TextScreen& scr = rig.g().console.screen();
  EXPECT_EQ(rig.s().drawCursor, 2 * kBoardCells + 1);
  EXPECT_EQ(rig.s().boardDrawn, 1);
  EXPECT_EQ(scr.activePage, 0);
  EXPECT_EQ(scr.visiblePage, 0);
  // With both pages equal, checking page 0 cell by cell below covers page 1 too.
  EXPECT_EQ(scr.pages[0], scr.pages[1]);
  for (int r = 1; r <= kBoardRows; ++r)
    for (int c = 1; c <= kBoardCols; ++c) {
      const int f = (r + c) % 32, b = (r * c) % 16;
      const Look l = cellOf(scr.pages[0], r, c);
      ASSERT_EQ(l.ch, 33 + (r * 59 + c) % 90) << r << "," << c;
      // The background keeps its low three bits, and a foreground of 16 or more becomes its low
      // four bits plus the blink bit 128. At row 5, column 15, f is 20 and b is 11, so the
      // attribute is 3 * 16 + 4 + 128 = 180.
      ASSERT_EQ(l.attr, (b % 8) * 16 + f % 16 + (f >= 16 ? 128 : 0)) << r << "," << c;
    }
  // The sidebar came along from page 1, "Loading...." with it.
  EXPECT_EQ(rig.text(4, 65, 11), "Loading....");
}

TEST(BoardDraw, TheLastStartCellWinsAndTheLookIsTakenFromIt) {
  PlayRig rig;
  // The last argument marks a start cell. Both cells have it, with different glyphs and colours,
  // so a look taken from the wrong one shows.
  rig.put(1, 3, 3, 1, 14, 1, 1);
  rig.put(1, 9, 40, 8, 12, 4, 1);  // later in row-major order
  rig.draw();
  EXPECT_EQ(rig.s().playerRow, 9);
  EXPECT_EQ(rig.s().playerCol, 40);
  EXPECT_EQ(rig.s().playerGlyph, 8);  // code 8 stays the look
  EXPECT_EQ(rig.s().playerFg, 12);
  EXPECT_EQ(rig.s().playerBg, 4);
  EXPECT_EQ(rig.s().prevRow, 9);
}

TEST(BoardDraw, StartCellInTheLastCellOfTheSouthBoard) {
  PlayRig rig;
  // Row 23, column 59 of board 2 is the very last cell of the world, where a search that ends one
  // cell early would miss the marker.
  rig.put(2, 23, 59, 2, 15, 0, 1);
  rig.s().boardNumber = 2;
  rig.draw();
  EXPECT_EQ(rig.s().playerRow, 23);
  EXPECT_EQ(rig.s().playerCol, 59);
}

TEST(BoardDraw, WithoutAStartCellTheFirstDrawPlacesAFaceTopLeftAndLaterDrawsKeepThePosition) {
  PlayRig rig;
  rig.draw();
  EXPECT_EQ(rig.s().playerRow, 1);
  EXPECT_EQ(rig.s().playerCol, 1);
  EXPECT_EQ(rig.s().playerGlyph, 2);
  EXPECT_EQ(rig.code(1, 1), 2);
  EXPECT_EQ(rig.attr(1, 1), 0x0F);

  // A position other than (1, 1), so that falling back to the top left again would show. Clearing
  // boardDrawn asks for a new draw while the player's state stays.
  rig.s().playerRow = 7;
  rig.s().playerCol = 8;
  rig.s().boardDrawn = 0;
  rig.draw();
  EXPECT_EQ(rig.s().playerRow, 7);
  EXPECT_EQ(rig.s().playerCol, 8);
}

TEST(BoardDraw, ControlCodesInCellsActAsTheyDoInText) {
  PlayRig rig;
  for (int c = 1; c <= kBoardCols; ++c) rig.put(1, 2, c, 'a', 7, 0);
  rig.put(1, 2, 58, 9, 14, 4);    // a tab near the edge: blanks run into the sidebar
  // Sits below the tab's row and above the 'z', so the clear separates what must vanish from what
  // must remain.
  rig.put(1, 5, 3, 12, 7, 0, 1);  // a form feed that is also the start cell
  rig.put(1, 6, 1, 'z', 7, 0);
  rig.draw();
  // The clear came at row 5, so only what was drawn after it remains.
  EXPECT_EQ(rig.code(2, 1), 32);
  EXPECT_EQ(rig.code(6, 1), 'z');
  // The start cell with code 12 is drawn as the control, the player as a face.
  EXPECT_EQ(rig.s().playerGlyph, 2);

  // A second game without the form feed, since the clear in the first wiped row 2 and the tab's
  // blanks with it.
  PlayRig tab;
  for (int c = 1; c <= kBoardCols; ++c) tab.put(1, 2, c, 'a', 7, 0);
  tab.put(1, 2, 58, 9, 14, 4);
  tab.place(10, 10);
  tab.draw();
  EXPECT_EQ(tab.code(2, 57), 'a');
  EXPECT_EQ(tab.code(2, 58), 32);
  EXPECT_EQ(tab.code(2, 59), 'a');  // the next cell is drawn over the blank
  // The tab at column 58 fills up to the stop at column 65, so blanks cover 58..64 in the tab
  // cell's own colours: 4 * 16 + 14 = 0x4E. The sidebar's title starts at column 63 in 0x70, so
  // finding 0x4E there means the board's output came after it.
  for (int c = 60; c <= 64; ++c) {
    EXPECT_EQ(tab.code(2, c), 32) << c;
    EXPECT_EQ(tab.attr(2, c), 0x4E) << c;
  }
}

TEST(Sidebar, AFreshGameByRowAndColumn) {
  PlayRig rig;
  rig.draw();
  struct Text {
    int row, col;
    const char* text;
    int attr;
  };
  // The last entry is the place of the "Loading...." notice: eleven blanks in 0x11, where
  // foreground and background are the same colour.
  const Text texts[] = {
      {1, 60, "      - - - - -      ", 0x1F},
      {2, 63, "      QOR      ", 0x70},
      {5, 61, "Midi Time:", 0x1F},
      {5, 71, "   0", 0x1E},
      {5, 75, " secs.", 0x1F},
      {7, 65, "Health:", 0x1E},
      {7, 72, " 100 ", 0x1E},
      {8, 67, "Ammo:", 0x1E},
      {8, 72, " 0 ", 0x1E},
      {9, 64, "Torches:", 0x1E},
      {10, 67, "Gems:", 0x1E},
      {11, 66, "Score:", 0x1E},
      {11, 72, " 0 ", 0x1E},
      {12, 67, "Keys:", 0x1E},
      {14, 62, " M ", 0x70},
      {14, 65, " Stop Music     ", 0x1F},
      {15, 62, " B ", 0x30},
      {15, 65, " Be quiet", 0x1F},
      {18, 72, " Move    ", 0x1F},
      {19, 66, " Space", 0x70},
      {21, 65, " Save game      ", 0x1F},
      {23, 62, " Q ", 0x70},
      {4, 65, "           ", 0x11},
  };
  // The text is compared over its full length, the attribute only at its first cell.
  for (const Text& t : texts) {
    EXPECT_EQ(rig.text(t.row, t.col, static_cast<int>(std::strlen(t.text))), t.text) << t.row;
    EXPECT_EQ(rig.attr(t.row, t.col), t.attr) << t.row << "," << t.col;
  }
  // Row, character code and attribute of the item pictures, which all stand in column 62.
  const int items[][3] = {{7, 2, 0x1F},
                          {8, kAmmoGlyph, 0x1B},
                          {9, kTorchGlyph, 0x16},
                          {10, kGemGlyph, 0x1B},
                          {12, kKeyGlyph, 0x1F}};
  for (const auto& it : items) {
    EXPECT_EQ(rig.code(it[0], 62), it[1]);
    EXPECT_EQ(rig.attr(it[0], 62), it[2]);
  }
  // Columns 73..79 hold one cell for each of the seven key slots, blank while the key is not held.
  for (int k = 73; k <= 79; ++k) EXPECT_EQ(rig.code(12, k), 32);
  EXPECT_EQ(rig.code(18, 68), 24);
  EXPECT_EQ(rig.code(18, 71), 27);
}

TEST(Sidebar, AllKeysInTheirColoursAndTheModeLabels) {
  PlayRig rig;
  rig.s().keyHeld.fill(1);
  rig.s().quietMode = 1;
  rig.s().musicStopped = 1;
  rig.draw();
  // Indexed by key slot, on background 1: slot 3 stands in column 76 with attribute 0x10 + 11 =
  // 0x1B.
  const int colours[] = {15, 9, 10, 11, 12, 13, 14};
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(rig.code(12, 73 + k), kKeyGlyph);
    EXPECT_EQ(rig.attr(12, 73 + k), 0x10 + colours[k]);
  }
  // Each label names what the key will do next, so both differ from those of a fresh game. The
  // music label is padded to the 16 columns of " Stop Music     ", which leaves no remains of the
  // longer or shorter text.
  EXPECT_EQ(rig.text(15, 65, 9), " Be noisy");
  EXPECT_EQ(rig.text(14, 65, 16), " Start Music    ");
}

TEST(Sidebar, ThePauseShowsItsNoticeWaitsForAKeyAndBlanksIt) {
  // Watches each presented screen, because the notice is already blanked again when refreshStatus
  // returns and could not be seen from outside.
  struct NoticeHost : HeadlessHost {
    using HeadlessHost::HeadlessHost;
    std::string seen;
    void present(const TextScreen& s, const DisplayState& d) override {
      HeadlessHost::present(s, d);
      std::string t;
      for (int c = 66; c <= 74; ++c) t += static_cast<char>(s.at(s.visiblePage, 4, c).ch);
      if (t == "Paused...") seen = t;
    }
  };
  // The script holds the key back for two seconds, which lets the check on host.now() tell a real
  // wait from a pause that ended at once.
  test::HeadlessGame run(std::make_unique<NoticeHost>(0, test::scriptOf("{wait 2}x")));
  NoticeHost& host = static_cast<NoticeHost&>(*run.host);
  Game& g = *run;
  g.state.boardDrawn = 1;
  g.state.paused = 1;
  refreshStatus(g);
  EXPECT_EQ(host.seen, "Paused...");
  EXPECT_GT(host.now(), 2.0);  // it waited for the key
  EXPECT_EQ(g.state.paused, 0);
  EXPECT_EQ(g.console.screen().at(0, 4, 66).ch, 32);
  EXPECT_EQ(g.console.screen().at(0, 4, 66).attr, 0x11);
}

TEST(Sidebar, AMusicClockOf10000SecondsRunsPastTheRow) {
  test::HeadlessGame run("", 20000);
  Game& g = *run;
  // Together with the 20000 given to the game above, this makes 10000 seconds of music, one digit
  // more than the four-column field at 71..74 holds.
  g.state.midiStartTime = 10000;
  g.state.boardDrawn = 1;
  refreshStatus(g);
  std::string row5, row6;
  for (int c = 61; c <= 80; ++c) row5 += static_cast<char>(g.console.screen().at(0, 5, c).ch);
  for (int c = 1; c <= 2; ++c) row6 += static_cast<char>(g.console.screen().at(0, 6, c).ch);
  // The percent sign precedes a number too wide for its field. Ten characters of label, six of
  // "%10000" and four of " sec" reach column 80, so the final "s." wraps to the next row.
  EXPECT_EQ(row5, "Midi Time:%10000 sec");
  EXPECT_EQ(row6, "s.");
  EXPECT_NEAR(g.state.midiTimeShown, 10000, 0.06);  // the clock moves in timer ticks
}

TEST(Sidebar, ARefreshThatWouldChangeNothingLeavesTheScreenAsAFullOneWould) {
  // The same steps on two games, one of them forgetting its last refresh
  // each time (so it writes everything again): screen, cursor and colour
  // stay the same after every step.
  struct Step {
    const char* what;
    void (*change)(Game&);
  };
  // The steps build on one another: neither game is reset between them, so a later step also runs
  // with the earlier changes in place.
  const Step steps[] = {
      {"nothing changed", [](Game&) {}},
      {"a sidebar cell overwritten",
       [](Game& g) {
         g.console.moveCursor(7, 73);
         g.console.writeText("X");
       }},
      {"the cursor moved, no cell changed", [](Game& g) { g.console.moveCursor(20, 3); }},
      {"the colour changed, no cell changed", [](Game& g) { g.console.setColour(4, 2); }},
      {"the other page made active", [](Game& g) { g.console.selectPages(1, 0); }},
      {"back to page 0", [](Game& g) { g.console.selectPages(0, 0); }},
      {"a counter, a key and a mode",
       [](Game& g) {
         g.state.ammo = 7;
         g.state.keyHeld[2] = 1;
         g.state.quietMode = 1;
       }},
      {"the board being drawn", [](Game& g) { g.state.boardDrawn = 0; }},
      {"the music clock a second on", [](Game& g) { g.state.midiStartTime -= 1; }},
  };
  test::HeadlessGame a, b;
  for (Game* g : {&*a, &*b}) {
    g->state.boardDrawn = 1;
    g->state.midiStartTime = 12 * 3600 - 30;
    drawSidebar(*g);
  }
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (Game* g : {&*a, &*b}) {
      step.change(*g);
      // Only `b` forgets what it last showed, so its first refresh writes in full and serves as
      // the reference for `a`.
      if (g == &*b) g->statusShown.valid = false;
      refreshStatus(*g);
      refreshStatus(*g);  // once more: this one is passed by in `a`
    }
    const TextScreen &sa = a->console.screen(), &sb = b->console.screen();
    EXPECT_EQ(sa.pages, sb.pages);
    EXPECT_EQ(sa.cursorRow, sb.cursorRow);
    EXPECT_EQ(sa.cursorCol, sb.cursorCol);
    EXPECT_EQ(sa.attribute, sb.attribute);
    EXPECT_EQ(a->state.midiTimeShown, b->state.midiTimeShown);
  }
  // Equal screens could both be out of date, so this checks that the ammo count of 7 really
  // arrived, behind its leading blank.
  EXPECT_EQ(a->console.screen().at(0, 8, 72).ch, ' ');
  EXPECT_EQ(a->console.screen().at(0, 8, 73).ch, '7');
}

}  // namespace
}  // namespace qor
