// The shot: firing, its flight over blank cells, what stops it, breaking
// 177, and how the main loop carries it on or ends it.
#include <gtest/gtest.h>

#include <algorithm>

#include "play/play.h"
#include "support/play_rig.h"
#include "support/shell_helpers.h"
#include "world/glyphs.h"

namespace qor::test {
namespace {

using Spots = std::vector<std::pair<int, int>>;

// Where the shot was seen, each place once, in order.
Spots seen(PlayRig& r) {
  Spots s = r.host().shotSeen;
  s.erase(std::unique(s.begin(), s.end()), s.end());
  return s;
}

Spots rowSpots(int row, int from, int to) {
  Spots s;
  for (int c = from; c <= to; ++c) s.emplace_back(row, c);
  return s;
}

bool boardAreaEqual(const Page& a, const Page& b) {
  for (int r = 0; r < 23; ++r)
    for (int c = 0; c < 59; ++c)
      if (!(a[r][c] == b[r][c])) return false;
  return true;
}

const char* const kShotTune = "MBO2L32>c<c<c";

TEST(Firing, WithoutAmmunitionNothingHappensAtAll) {
  PlayRig r;
  r.board(1, {"", " @"});
  r.s().speakerEnabled = 1;
  r.draw();
  r.press(kRight);
  r.s().health = 555;  // would show on a status refresh
  const Page before = r.page();
  fireShot(r.g());
  EXPECT_EQ(r.page(), before) << "no sidebar refresh";
  EXPECT_TRUE(r.queued().empty());
  EXPECT_EQ(r.s().ammo, 0);
  EXPECT_EQ(r.s().shotTime, 0);
  EXPECT_EQ(r.s().shotWord, "");
}

TEST(Firing, BeforeAnyArrowKeyTheAmmunitionIsSpentButNothingFlies) {
  PlayRig r;
  r.board(1, {"", " @"});
  r.s().speakerEnabled = 1;
  r.s().ammo = 2;
  r.draw();
  r.press(" ");
  EXPECT_EQ(r.s().ammo, 1);
  EXPECT_EQ(r.text(8, 72, 3), " 1 ");
  EXPECT_EQ(r.s().shotTime, 0);
  EXPECT_EQ(r.s().shotWord, "");
  r.press(" ");  // fires again at once
  EXPECT_EQ(r.s().ammo, 0);
  EXPECT_EQ(r.queued(), entriesOf({kShotTune, kShotTune}));
  EXPECT_TRUE(seen(r).empty());
}

// Facing the edge, or a cell that is not a blank: the first step ends the
// shot, the ammunition is spent and nothing is drawn or changed.
TEST(Firing, ACellThatIsNotBlankOrTheEdgeEndsTheShotAtOnce) {
  struct Case {
    const char* what;
    char next;  // the cell right of the player, at column 3
    int playerCol;
  };
  const Case cases[] = {{"wall", '#', 2},
                        {"gem", 'g', 2},
                        {"door", 'D', 2},
                        {"letter", 'x', 2},
                        {"board edge", ' ', 59}};
  for (const Case& k : cases) {
    PlayRig r;
    r.board(1, {"", std::string("  ") + k.next});
    r.s().ammo = 1;
    r.place(2, k.playerCol - 1);
    r.draw();
    r.press(kRight);  // onto column 2 (or 59), or refused by the edge
    ASSERT_EQ(r.s().playerCol, k.playerCol) << k.what;
    const Page before = r.page();
    const std::vector<float> cell = r.mapCell(1, 2, 3);
    r.press(" ");
    EXPECT_EQ(r.s().ammo, 0) << k.what;
    EXPECT_EQ(r.s().shotTime, 0) << k.what;
    EXPECT_TRUE(seen(r).empty()) << k.what;
    EXPECT_TRUE(boardAreaEqual(r.page(), before)) << k.what;
    EXPECT_EQ(r.mapCell(1, 2, 3), cell) << k.what;
  }
}

TEST(Firing, TheDirectionIsThatOfARefusedStep) {
  PlayRig r;
  r.board(1, {"", "  #", " @ "});
  r.s().ammo = 1;
  r.draw();
  r.press(kRight);  // (3,3)
  r.press(kUp);     // refused by the wall
  ASSERT_EQ(r.s().playerRow, 3);
  r.press(" ");
  EXPECT_EQ(r.s().shotWord, "Up");
  EXPECT_EQ(r.s().shotTime, 0) << "stopped by the wall above, not flying right";
  EXPECT_TRUE(seen(r).empty());
}

// Over spaces in colour and empty cells to a gem, which stops it untouched;
// the path is left as white-on-black blanks, one cell per clock tick.
TEST(Flight, OverBlankCellsToAnItemThatStopsItUntouched) {
  PlayRig r;
  r.board(1, {"", " @....   g"});
  r.s().ammo = 1;
  r.draw();
  r.press(kRight);  // the player on (2,3)
  const double t0 = r.host().now();
  r.press(" ");
  const int passes = r.fly();
  EXPECT_EQ(passes, 6)
      << "five steps, then the pass that meets the gem; the space bar made the first";
  EXPECT_EQ(seen(r), rowSpots(2, 4, 9));
  for (int c = 4; c <= 9; ++c) EXPECT_EQ(r.page()[1][c - 1], (Cell{32, attr(15, 0)})) << c;
  EXPECT_EQ(r.code(2, 10), 4);
  EXPECT_EQ(r.mapCell(1, 2, 10)[0], 4);
  EXPECT_EQ(r.mapCell(1, 2, 4), (std::vector<float>{32, 7, 1, 0}))
      << "the map keeps the coloured blank";
  EXPECT_EQ(r.s().shotStep, 7);
  const double took = r.host().now() - t0;
  EXPECT_GT(took, 6 * 0.05);
  EXPECT_LT(took, 6 * 0.12);
}

TEST(Flight, UpDownAndLeftToTheBoardEdge) {
  struct Case {
    std::string key;
    Spots path;
  };
  Spots left, up, down;
  for (int c = 19; c >= 1; --c) left.emplace_back(12, c);
  for (int row = 11; row >= 1; --row) up.emplace_back(row, 20);
  for (int row = 13; row <= 23; ++row) down.emplace_back(row, 20);
  for (const Case& k : {Case{kLeft, left}, Case{kUp, up}, Case{kDown, down}}) {
    PlayRig r;
    r.put(1, 12, 20, 2, 15, 0, 1);
    r.put(1, 12, 19, kSolidWallGlyph, 7, 0);  // refuses every step, so the player stays
    r.put(1, 11, 20, kSolidWallGlyph, 7, 0);
    r.put(1, 13, 20, kSolidWallGlyph, 7, 0);
    r.s().ammo = 1;
    r.draw();
    r.press(k.key);
    // The walls are only on the screen's copy: empty the screen cells.
    r.g().console.moveCursor(12, 19);
    r.g().console.writeText(" ");
    r.g().console.moveCursor(11, 20);
    r.g().console.writeText(" ");
    r.g().console.moveCursor(13, 20);
    r.g().console.writeText(" ");
    r.press(" ");
    r.fly();
    EXPECT_EQ(seen(r), k.path) << k.path.size();
  }
}

// A 177 cell: emptied in the map, still shown; it stops every later shot.
TEST(Breaking, TheScreenKeeps177AndASecondShotStopsThereToo) {
  PlayRig r;
  r.board(1, {"", " @.. ~ ~"});
  r.s().ammo = 2;
  r.draw();
  r.press(kRight);  // (2,3)
  r.press(" ");
  r.fly();
  EXPECT_EQ(seen(r), rowSpots(2, 4, 5));
  EXPECT_EQ(r.s().ammo, 1);
  EXPECT_TRUE(r.mapCellEmpty(1, 2, 6));
  EXPECT_EQ(r.code(2, 6), kBreakableGlyph);
  EXPECT_EQ(r.s().shotCol, 6) << "the origin moved onto the broken cell";
  r.host().shotSeen.clear();
  r.press(" ");
  r.fly();
  EXPECT_EQ(seen(r), rowSpots(2, 4, 5));
  EXPECT_EQ(r.s().ammo, 0);
  EXPECT_EQ(r.code(2, 6), kBreakableGlyph);
  EXPECT_EQ(r.mapCell(1, 2, 8)[0], kBreakableGlyph) << "the wall behind was not reached";
  // Walked over and left, the broken cell shows as empty.
  for (int i = 0; i < 4; ++i) r.press(kRight);
  EXPECT_EQ(r.page()[1][5], (Cell{0, 0}));
}

// The main loop ends a shot whose last step is 0.3 s old or more (here
// after a pause), so the space bar fires again.
TEST(MainLoop, AShotHeldByAPauseIsEndedAndTheSpaceBarFiresAgain) {
  PlayRig r("{Right} p{wait 2}x {wait 6}");
  r.board(1, {"", " @"});
  r.s().ammo = 2;
  r.runMainLoop();
  EXPECT_EQ(r.s().ammo, 0);
  EXPECT_EQ(r.s().shotTime, 0);
  const Spots s = seen(r);
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.front(), (std::pair<int, int>{2, 4}));
  EXPECT_EQ(s.back(), (std::pair<int, int>{2, 59})) << "the second shot flew to the edge";
  const auto restart = std::find(s.begin() + 1, s.end(), std::pair<int, int>{2, 4});
  ASSERT_NE(restart, s.end()) << "a second shot";
  EXPECT_LT(restart - s.begin(), 10) << "the first shot was ended by the pause";
}

TEST(MainLoop, NoStepIsMadeJustAfterMidnightWithoutAShot) {
  PlayRig r("{wait 1}", 0.01);
  r.board(1, {"", " @"});
  // What an earlier shot left behind.
  r.s().shotWord = "Right";
  r.s().shotRow = 2;
  r.s().shotCol = 2;
  r.s().shotStep = 1;
  r.runMainLoop();
  EXPECT_TRUE(seen(r).empty());
  EXPECT_EQ(r.s().shotStep, 1);
  EXPECT_GT(r.host().now(), 0.5) << "the loop ran on";
}

// The last step before midnight is a few hundredths old just after it: the
// shot goes on.
TEST(MainLoop, AStepJustBeforeMidnightIsNotStale) {
  PlayRig r("{wait 1}", 0.07);
  r.board(1, {"", " @"});
  r.draw();
  GameState& s = r.s();
  s.shotWord = "Right";
  s.shotRow = 2;
  s.shotCol = 2;
  s.shotStep = 1;
  s.shotTime = 86399.95f;
  continueShot(r.g());
  EXPECT_EQ(seen(r), rowSpots(2, 3, 3));
  EXPECT_EQ(s.shotStep, 2);
  EXPECT_NE(s.shotTime, 0);
}

}  // namespace
}  // namespace qor::test
