// The "?" console: the input field, the word table, the cell clearing, the
// shake and the tones.
#include <set>

#include "shell/shell.h"
#include "support/shell_helpers.h"
#include "world/glyphs.h"
#include "world/world.h"

namespace qor::test {
namespace {

// A game in play: counters as at the start, the sidebar drawn, the player
// in the middle of board 1.
void setUp(ShellRig& rig) {
  GameState& s = rig.state();
  s.health = 100;
  s.boardNumber = 1;
  s.boardDrawn = 1;
  // Row 12, column 30 lies well inside a board of 23 rows and 59 columns, so a zap from here has
  // all four neighbours to clear.
  s.playerRow = 12;
  s.playerCol = 30;
  // The sidebar is drawn after the state is filled in. The checks on the blanks around the input
  // field rely on its blue background being there.
  drawSidebar(rig.game());
}

// The result is empty when the console came back to its caller, and holds the exit status when a
// word ended the program. If the key script runs out while the console still wants a key, the run
// stops there and rig.waiting() is true.
std::optional<int> openConsole(ShellRig& rig) {
  return rig.run([](Game& g) { cheatConsole(g); });
}

// The defaults match the state that setUp leaves, so a default Counters stands for "no word took
// effect".
struct Counters {
  float health = 100, ammo = 0, torches = 0, gems = 0, score = 0, keys = 0;
};

Counters countersOf(const GameState& s) {
  Counters c{s.health, s.ammo, s.torches, s.gems, s.score, 0};
  // Keys count from 1 to 7 and only their sum is kept, so 7 means the full set when each is held
  // once.
  for (int k = 1; k <= 7; ++k) c.keys += s.key(k);
  return c;
}

TEST(CheatConsole, WordTable) {
  const Counters none;
  Counters ammo = none, torch = none, gems = none, score = none, health = none, keys = none,
           beta = none;
  ammo.ammo = 5;
  torch.torches = 3;
  gems.gems = 5;
  score.score = 100;
  health.health = 150;
  keys.keys = 7;
  // The wanted values are totals after the word, not amounts added: health 1100 is the starting
  // 100 plus 1000.
  beta = {1100, 100, 100, 100, 1000, 7};
  // A word counts when the text begins with it, so "ammox" still gives ammo. In
  // "amxo{Bksp}{Bksp}mo" the two steps back land on the x, m and o overwrite "xo", and the field
  // reads "ammo". In the last case the first ten keys, "gemsgemsge", fill the field and give gems;
  // the "ammo" behind them must not count.
  struct Case {
    const char* keys;
    Counters want;
  } cases[] = {
      {"ammo{Enter}", ammo},
      {"AMMO{Enter}", ammo},
      {"ammox{Enter}", ammo},
      {"torch{Enter}", torch},
      {"TORCH{Enter}", torch},
      {"gems{Enter}", gems},
      {"GEMS{Enter}", gems},
      {"score{Enter}", score},
      {"SCORE{Enter}", score},
      {"health{Enter}", health},
      {"HEALTHY{Enter}", health},
      {"healthy{Enter}", health},
      {"keys{Enter}", keys},
      {"KEYS{Enter}", keys},
      {"beta1{Enter}", beta},
      {"BETA1{Enter}", beta},
      // Mixed case, a text that only starts a word, an extended key first,
      // nothing at all: no word.
      {"Ammo{Enter}", none},
      {"aMMO{Enter}", none},
      {"amm{Enter}", none},
      {"{Up}ammo{Enter}", none},
      {"{Enter}", none},
      {"xammo{Enter}", none},
      // A backspace later in the field steps back; the next key replaces
      // the character there. A backspace just before Enter takes it back.
      {"amxo{Bksp}{Bksp}mo{Enter}", ammo},
      {"ammo{Bksp}{Enter}", none},
      {"{Bksp}{Bksp}ammo{Enter}", ammo},
      // The tenth position ends the reading: the rest are keys for the game.
      {"gemsgemsgeammo{Enter}", gems},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Each case gets a rig of its own, so the totals of one word never carry over into the next.
    ShellRig rig(c.keys);
    setUp(rig);
    EXPECT_FALSE(openConsole(rig).has_value());
    EXPECT_FALSE(rig.waiting());
    const Counters got = countersOf(rig.state());
    // All six counters are compared for every word, so a word that also changed a counter it
    // should leave alone fails here.
    EXPECT_EQ(got.health, c.want.health);
    EXPECT_EQ(got.ammo, c.want.ammo);
    EXPECT_EQ(got.torches, c.want.torches);
    EXPECT_EQ(got.gems, c.want.gems);
    EXPECT_EQ(got.score, c.want.score);
    EXPECT_EQ(got.keys, c.want.keys);
    // The field vanishes into the blue sidebar; its neighbours stay.
    EXPECT_TRUE(textAt(rig.screen(), 6, 65, std::string(10, ' '), attr(0, 1)));
    EXPECT_TRUE(textAt(rig.screen(), 6, 60, std::string(5, ' '), attr(15, 1)));
    EXPECT_TRUE(textAt(rig.screen(), 6, 75, std::string(6, ' '), attr(15, 1)));
  }
}

TEST(CheatConsole, BetaTwiceAddsUpAndKeepsKeys) {
  // The console is called directly here, so the "?" between the two words is an ordinary key that
  // the test has to take out itself.
  ShellRig rig("beta1{Enter}?BETA1{Enter}");
  setUp(rig);
  // One key is held beforehand. If the word added keys instead of setting them, the sum would end
  // above 7.
  rig.state().key(3) = 1;
  openConsole(rig);
  // Left in the script, the "?" would become the first character of the second field, and "?BETA1"
  // begins with no word.
  ASSERT_EQ(rig.console().waitKey(), "?");
  openConsole(rig);
  const Counters got = countersOf(rig.state());
  EXPECT_EQ(got.health, 2100);
  EXPECT_EQ(got.ammo, 200);
  EXPECT_EQ(got.torches, 200);
  EXPECT_EQ(got.gems, 200);
  EXPECT_EQ(got.score, 2000);
  EXPECT_EQ(got.keys, 7);
}

TEST(CheatConsole, FieldShowsEchoPromptAndBackspaces) {
  // No script here presses Enter, so the console is caught with its field still open. The case
  // with {Up} gives its string a length of 2 because the zero byte would otherwise end it; with
  // the eight blanks it fills the ten columns.
  struct Case {
    const char* keys;
    std::string field;  // columns 65..74, all white on black
  } cases[] = {
      {"", "_         "},
      {"am", "am_       "},
      {"{Bksp}", "_         "},
      {"abc{Bksp}", "ab_       "},        // the underscore covers the c
      {"abc{Bksp}{Bksp}", "a_        "},  // the prompt's blanks reach column 74
      {"{Up}", std::string("\0_", 2) +
                   "        "},  // a blank for the zero byte; the prompt covers the glyph
      {"123456789", "123456789_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ShellRig rig(c.keys);
    setUp(rig);
    openConsole(rig);
    // Once the console closes, the field is blanked, so the comparison below only means something
    // while it still waits.
    ASSERT_TRUE(rig.waiting());
    EXPECT_TRUE(textAt(rig.screen(), 6, 65, c.field, attr(15, 0)));
    // The blanks that follow the prompt must stop at column 74 and leave the sidebar's own colours
    // beside it.
    EXPECT_TRUE(textAt(rig.screen(), 6, 75, std::string(6, ' '), attr(15, 1)));
  }
}

TEST(CheatConsole, TenthCharacterEndsTheInputAtOnce) {
  ShellRig rig("zapzapzapz");
  setUp(rig);
  // A wall directly above the player serves as the witness: it can only vanish if "zap" was
  // recognised at the start of the ten characters.
  rig.map().glyph[mapSlot(cellIndex(1, 11, 30))] = kShadeWallGlyph;
  EXPECT_FALSE(openConsole(rig).has_value());
  EXPECT_FALSE(rig.waiting()) << "no Enter is waited for";
  EXPECT_EQ(rig.map().glyph[mapSlot(cellIndex(1, 11, 30))], 0);
}

TEST(CheatConsole, QuitEndsThroughTheExitScreenWithoutTheClosingTone) {
  for (const char* word : {"quit{Enter}", "QUITE{Enter}"}) {
    SCOPED_TRACE(word);
    ShellRig rig(word);
    setUp(rig);
    // With the speaker on and the rest as set up, an ordinary close sounds for 5 ticks. Only under
    // this setting does the count of 0 below show that quitting skips the tone.
    rig.state().speakerEnabled = 1;
    const auto status = openConsole(rig);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(textAt(rig.screen(), 1, 1, "QOR Beta v 0.4.2", attr(15, 0)));
    EXPECT_TRUE(textAt(rig.screen(), 19, 1, "Exiting.", attr(15, 0)));
    rig.settle();
    EXPECT_EQ(rig.toneTicks(), 0);
  }
}

TEST(CheatConsole, QuakeShakesAndChangesNothing) {
  ShellRig rig("quake{Enter}");
  setUp(rig);
  // State and screen are copied, not referenced, so that they still hold the old values after the
  // console has run.
  const GameState before = rig.state();
  const Page screenBefore = rig.screen();
  openConsole(rig);
  const std::vector<int>& writes = rig.host().crtWrites();
  // The count is 128 rounds of 256 writes, each round running 1, 2 and so on to 255 and then 0.
  // Index 32766 is 127 * 256 + 254, the 255 of the last round. The size is asserted first because
  // the lines below index into the list.
  ASSERT_EQ(writes.size(), 32768u);
  EXPECT_EQ(writes[0], 1);
  EXPECT_EQ(writes[254], 255);
  EXPECT_EQ(writes[255], 0);
  EXPECT_EQ(writes[32766], 255);
  EXPECT_EQ(writes.back(), 0);
  // The last write has to be 0, or the picture would stay shifted after the shake.
  EXPECT_EQ(rig.console().display().crtPresetRowScan, 0);
  const GameState& after = rig.state();
  EXPECT_EQ(after.playerRow, before.playerRow);
  EXPECT_EQ(after.playerCol, before.playerCol);
  EXPECT_EQ(countersOf(after).health, countersOf(before).health);
  EXPECT_EQ(countersOf(after).score, countersOf(before).score);
  // Row 6 is left out because the closed field leaves its blanks there in another colour than
  // before.
  for (int r = 1; r <= 25; ++r)
    if (r != 6) {
      EXPECT_EQ(rig.screen()[r - 1], screenBefore[r - 1]) << "row " << r;
    }
}

// Tones, in clock ticks: the refusal (3) sounds always, the closing one (5)
// only with the speaker chosen, no MIDI play started and not quiet.
TEST(CheatConsole, RefusalAndClosingTones) {
  // The tones add up: a backspace in the empty field gives 3, the close gives 5, and both together
  // give 8. Quiet mode or a started MIDI play removes the 5 but never the 3.
  struct Case {
    const char* keys;
    float speaker, quiet;
    bool midiStarted;
    double ticks;
  } cases[] = {
      {"{Enter}", 1, 0, false, 5},        {"nothing{Enter}", 1, 0, false, 5},
      {"{Enter}", 0, 0, false, 0},        {"{Enter}", 1, 1, false, 0},
      {"{Enter}", 1, 0, true, 0},         {"{Bksp}{Enter}", 0, 0, false, 3},
      {"{Bksp}{Enter}", 1, 1, true, 3},   {"{Bksp}{Enter}", 1, 0, false, 8},
      {"a{Bksp}{Enter}", 0, 0, false, 0},  // a later backspace is no refusal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " speaker " + std::to_string(c.speaker) + " quiet " +
                 std::to_string(c.quiet) + (c.midiStarted ? " midi" : ""));
    ShellRig rig(c.keys);
    setUp(rig);
    rig.state().speakerEnabled = c.speaker;
    rig.state().quietMode = c.quiet;
    // A start time 10 before the present clock reading stands for a play already begun.
    if (c.midiStarted) rig.state().midiStartTime = rig.console().readClock() - 10;
    openConsole(rig);
    rig.settle();
    // Half a tick of tolerance still keeps the possible sums 0, 3, 5 and 8 apart.
    EXPECT_NEAR(rig.toneTicks(), c.ticks, 0.5);
  }
}

// ---- zap

constexpr int kWall = kShadeWallGlyph;

// Paints board `board` on the screen and in the map: every cell a wall,
// board 1 and 2 apart by colour.
void paintBoard(ShellRig& rig, int board) {
  // Map and screen are painted alike, but the screen holds one board at a time, so the board
  // painted last is the one seen.
  Console& c = rig.console();
  for (int r = 1; r <= 23; ++r)
    for (int col = 1; col <= 59; ++col) {
      const size_t i = mapSlot(
          cellIndex(static_cast<float>(board), static_cast<float>(r), static_cast<float>(col)));
      rig.map().glyph[i] = kWall;
      // Board 1 gets colour 6 and board 2 colour 7, so a cell taken from the wrong board shows up
      // in the comparison.
      rig.map().fg[i] = static_cast<float>(board + 5);
      rig.map().bg[i] = 2;
      c.moveCursor(static_cast<float>(r), static_cast<float>(col));
      c.setColour(static_cast<float>(board + 5), 2);
      c.writeText(std::string(1, static_cast<char>(kWall)));
    }
}

TEST(CheatConsole, ZapClearsTheNeighboursInsideTheBoard) {
  // The positions cover the middle, each of the four edges and each of the four corners, so every
  // neighbour is left out at least once for lying outside the board.
  struct Case {
    int board, row, col;
  } cases[] = {{1, 12, 30}, {1, 1, 30},  {1, 23, 30}, {2, 12, 1}, {2, 12, 59},
               {1, 1, 1},   {2, 23, 59}, {1, 23, 1},  {2, 1, 59}};
  for (const Case& c : cases) {
    SCOPED_TRACE("board " + std::to_string(c.board) + " row " + std::to_string(c.row) + " col " +
                 std::to_string(c.col));
    ShellRig rig("zap{Enter}");
    setUp(rig);
    paintBoard(rig, 1);
    paintBoard(rig, 2);
    paintBoard(rig, c.board);  // the board in play is the one on the screen
    // Turns 1 into 2 and 2 into 1.
    const int other = 3 - c.board;
    GameState& s = rig.state();
    s.boardNumber = static_cast<float>(c.board);
    s.playerRow = static_cast<float>(c.row);
    s.playerCol = static_cast<float>(c.col);
    // Every third slot is marked, so the map holds both values and a marker set or cleared by
    // mistake would be noticed.
    for (size_t i = 0; i < static_cast<size_t>(kMapSize); ++i)
      rig.map().marker[i] = i % 3 == 0 ? 1 : 0;
    const WorldMap mapBefore = rig.map();
    const Page before = rig.screen();
    openConsole(rig);

    std::set<std::pair<int, int>> cleared;
    // Only the cells above, below, left and right are expected to go. Diagonal cells and the
    // player's own cell must stay.
    for (auto [dr, dc] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
      const int r = c.row + dr, col = c.col + dc;
      if (r >= 1 && r <= 23 && col >= 1 && col <= 59) cleared.insert({r, col});
    }
    // Checks the expected set itself: 4 cells in the middle, 3 on an edge, and 3 - 1 = 2 in a
    // corner.
    const size_t expectedCount =
        (c.row == 1 || c.row == 23 ? 3u : 4u) - (c.col == 1 || c.col == 59 ? 1u : 0u);
    EXPECT_EQ(cleared.size(), expectedCount);

    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) {
        if (r == 6 && col >= 65 && col <= 74) continue;  // the field
        const bool zapped = cleared.count({r, col}) > 0;
        // A cleared cell differs between screen and map: on the screen it is a space in white on
        // black, in the map its glyph and both colours are 0.
        const Cell want =
            zapped ? Cell{32, static_cast<uint8_t>(attr(15, 0))} : before[r - 1][col - 1];
        // An assertion ends the whole test at the first wrong cell, which avoids up to 2000
        // messages for one mistake.
        ASSERT_EQ(rig.cell(r, col), want) << "screen row " << r << " col " << col;
        // The sidebar and the rows below the board have no map cell, so their position must not
        // reach cellIndex.
        if (r > 23 || col > 59) continue;
        const size_t i = mapSlot(
            cellIndex(static_cast<float>(c.board), static_cast<float>(r), static_cast<float>(col)));
        const size_t j = mapSlot(
            cellIndex(static_cast<float>(other), static_cast<float>(r), static_cast<float>(col)));
        ASSERT_EQ(rig.map().glyph[i], zapped ? 0 : kWall) << "map row " << r << " col " << col;
        ASSERT_EQ(rig.map().fg[i], zapped ? 0 : mapBefore.fg[i]);
        ASSERT_EQ(rig.map().bg[i], zapped ? 0 : 2);
        ASSERT_EQ(rig.map().glyph[j], kWall) << "the other board is left alone";
      }
    EXPECT_EQ(rig.map().marker, mapBefore.marker) << "markers are kept";
    EXPECT_EQ(rig.map().glyph[0], 0);
    EXPECT_EQ(s.playerRow, c.row);
    EXPECT_EQ(s.playerCol, c.col);
  }
}

TEST(CheatConsole, ZapOverAStartCellKeepsItAsTheStart) {
  ShellRig rig("zap{Enter}");
  setUp(rig);
  paintBoard(rig, 1);
  // The zap will clear this cell's glyph and colours, while the marker that makes it the start
  // must survive.
  rig.map().marker[mapSlot(cellIndex(1, 12, 31))] = 1;  // right of the player
  openConsole(rig);
  const size_t i = mapSlot(cellIndex(1, 12, 31));
  EXPECT_EQ(rig.map().marker[i], 1);
  EXPECT_EQ(rig.map().glyph[i], 0);

  // The next draw of the board puts the player there, black on black.
  GameState& s = rig.state();
  s.worldLoadPending = 0;
  s.drawCursor = boardBase(1);
  // A place away from the start cell, so that row 12 and column 31 below can only come from
  // drawBoard moving the player.
  s.playerRow = 5;
  s.playerCol = 5;
  drawBoard(rig.game());
  EXPECT_EQ(s.playerRow, 12);
  EXPECT_EQ(s.playerCol, 31);
  // The player takes over the glyph and colours of the start cell, which the zap has set to 0; the
  // painted wall would have given colours 6 and 2.
  EXPECT_EQ(s.playerGlyph, 0);
  EXPECT_EQ(s.playerFg, 0);
  EXPECT_EQ(s.playerBg, 0);
}

}  // namespace
}  // namespace qor::test
