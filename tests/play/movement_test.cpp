// The move tick: walls, floor, the start cell, board edges and crossings.
#include <gtest/gtest.h>

#include "support/game_run.h"
#include "support/play_rig.h"
#include "support/shell_helpers.h"
#include "support/temp_dir.h"
#include "world/glyphs.h"

namespace qor::test {
namespace {

TEST(Walking, EachWallKindRefusesTheStepAndTheScreenStaysAsItWas) {
  for (int wall : {kSolidWallGlyph, kShadeWallGlyph, kSpadeWallGlyph}) {
    PlayRig r;
    r.board(1, {"", " @"});
    r.put(1, 2, 3, wall, 7, 0);
    r.draw();
    const Page before = r.page();
    r.press(kRight);
    EXPECT_EQ(r.s().playerRow, 2) << wall;
    EXPECT_EQ(r.s().playerCol, 2) << wall;
    EXPECT_EQ(r.s().moveWord, "Right") << wall;
    EXPECT_EQ(r.page(), before) << wall;
  }
}

TEST(Walking, AnyOtherCodeIsFloorAndIsRepaintedFromTheMapWhenLeft) {
  struct Case {
    int glyph, fg, bg;
  };
  for (Case k : {Case{kBreakableGlyph, 6, 0}, Case{0, 0, 0}, Case{32, 7, 1}, Case{'X', 12, 3},
                 Case{255, 7, 0}}) {
    PlayRig r;
    r.board(1, {"", " @"});
    r.put(1, 2, 3, k.glyph, k.fg, k.bg);
    r.draw();
    r.press(kRight);
    EXPECT_EQ(r.s().playerCol, 3) << k.glyph;
    EXPECT_EQ(r.page()[1][2], (Cell{2, attr(15, 0)})) << k.glyph;
    // The start cell is never repainted: a white-on-black blank stays.
    EXPECT_EQ(r.page()[1][1], (Cell{32, attr(15, 0)})) << k.glyph;
    r.press(kRight);
    EXPECT_EQ(r.page()[1][2],
              (Cell{static_cast<uint8_t>(k.glyph), static_cast<uint8_t>(attr(k.fg, k.bg))}))
        << k.glyph;
    r.press(kLeft);
    r.press(kLeft);
    r.press(kUp);
    EXPECT_EQ(r.page()[1][1], (Cell{32, attr(15, 0)})) << "left the start cell again";
  }
}

TEST(Walking, AKeyThatDoesNotMoveActsOnThePlayersOwnCharacter) {
  PlayRig r;
  r.place(5, 5);
  r.draw();
  EXPECT_EQ(r.s().health, 100);
  r.s().playerGlyph = 3;  // a player that looks like a heart
  r.press(" ");
  EXPECT_EQ(r.s().health, 100) << "the screen still shows the old look under the player";
  r.press(" ");
  r.press("x");
  EXPECT_EQ(r.s().health, 200);
  EXPECT_EQ(r.code(5, 5), 3);
}

// The edges: a closed one keeps the player on the board, an open one
// carries them to the opposite edge and has the board drawn again.
TEST(Edges, ClosedEdgesClampAndOpenEdgesCrossToTheRightBoard) {
  struct Case {
    int board;
    std::string key;
    int row, col;
    int exitByte;
    int wantBoard, wantRow, wantCol;
    const char* word;
  };
  const Case cases[] = {
      {1, kUp, 1, 5, 0, 1, 1, 5, ""},         {1, kUp, 1, 5, 1, 1, 23, 5, "North"},
      {1, kDown, 23, 5, 0, 1, 23, 5, ""},     {1, kDown, 23, 5, 255, 2, 1, 5, "South"},
      {1, kRight, 7, 59, 0, 1, 7, 59, ""},    {1, kRight, 7, 59, 1, 1, 7, 1, "East"},
      {1, kLeft, 7, 1, 0, 1, 7, 1, ""},       {1, kLeft, 7, 1, 9, 1, 7, 59, "West"},
      {2, kDown, 23, 5, 1, 2, 1, 5, "South"}, {2, kUp, 1, 5, 1, 1, 23, 5, "North"},
      {2, kLeft, 7, 1, 1, 2, 7, 59, "West"},
  };
  for (const Case& k : cases) {
    PlayRig r;
    const int e = k.exitByte;
    if (k.key == kUp) r.exits(e, 0, 0, 0);
    if (k.key == kDown) r.exits(0, e, 0, 0);
    if (k.key == kRight) r.exits(0, 0, e, 0);
    if (k.key == kLeft) r.exits(0, 0, 0, e);
    r.put(1, 12, 30, 'N', 7, 0);
    r.put(2, 12, 30, 'S', 7, 0);
    r.s().boardNumber = static_cast<float>(k.board);
    r.place(k.row, k.col);
    r.draw();
    // Changed in the map only: it shows once the board is drawn again.
    r.put(1, 12, 31, 'R', 7, 0);
    r.put(2, 12, 31, 'R', 7, 0);
    r.press(k.key);
    const std::string what = std::string(k.word) + " from board " + std::to_string(k.board);
    EXPECT_EQ(r.s().boardNumber, k.wantBoard) << what;
    EXPECT_EQ(r.s().playerRow, k.wantRow) << what;
    EXPECT_EQ(r.s().playerCol, k.wantCol) << what;
    EXPECT_EQ(r.s().exitWord, k.word) << what;
    EXPECT_EQ(r.code(12, 30), k.wantBoard == 1 ? 'N' : 'S') << what;
    EXPECT_EQ(r.code(12, 31), *k.word ? 'R' : 0) << what << ": drawn again only after a crossing";
    EXPECT_EQ(r.code(k.wantRow, k.wantCol), 2) << what;
  }
}

TEST(Edges, AllFourClosedKeepThePlayerOnTheBoard) {
  PlayRig r;
  r.place(2, 2);
  r.draw();
  for (const std::string& k : {kUp, kUp, kUp, kLeft, kLeft, kLeft}) r.press(k);
  EXPECT_EQ(r.s().playerRow, 1);
  EXPECT_EQ(r.s().playerCol, 1);
  for (int i = 0; i < 70; ++i) r.press(kRight);
  for (int i = 0; i < 30; ++i) r.press(kDown);
  EXPECT_EQ(r.s().playerRow, 23);
  EXPECT_EQ(r.s().playerCol, 59);
  EXPECT_EQ(r.s().boardDrawn, 1);
  EXPECT_EQ(r.s().exitWord, "");
}

// The tick that crosses goes on against the screen of the board being left.
TEST(Edges, ACrossingsTickTakesFromTheScreenLeftAndEmptiesTheBoardEntered) {
  PlayRig r;
  r.exits(0, 1, 0, 0);
  r.put(1, 1, 5, 4, 11, 0);  // a gem shows where the player comes in
  r.put(2, 1, 5, 3, 12, 0);  // the south board has a heart at that place
  r.place(23, 5);
  r.draw();
  r.press(kDown);
  EXPECT_EQ(r.s().boardNumber, 2);
  EXPECT_EQ(r.s().gems, 1);
  EXPECT_EQ(r.s().health, 101) << "the gem was taken, not the heart";
  EXPECT_TRUE(r.mapCellEmpty(2, 1, 5)) << "the cell emptied is on the board entered";
  EXPECT_EQ(r.mapCell(1, 1, 5)[0], 4) << "the gem stays on the north board";
}

TEST(Edges, AWallWhereTheCrossingLandsPutsThePlayerBackOnTheEdge) {
  PlayRig r;
  r.exits(0, 0, 1, 0);
  r.put(1, 7, 1, kSolidWallGlyph, 7, 0);
  r.place(7, 59);
  r.draw();
  r.press(kRight);
  EXPECT_EQ(r.s().exitWord, "East");
  EXPECT_EQ(r.s().playerCol, 59);
  EXPECT_EQ(r.s().boardDrawn, 1);
  EXPECT_EQ(r.code(7, 59), 2);
  EXPECT_EQ(r.code(7, 1), kSolidWallGlyph);
}

// The whole program on a world file of zeros: the player starts top left
// and walks inside the closed edges.
TEST(Walking, AWholeRunOnAnEmptyWorld) {
  TempDir dir;
  dir.write("E.QOR", std::string(10869, '\0'));
  GameRun run = runGame(dir.str(), {"E"}, startKeys() + "{Up}{Left}{Right}{Right}{Down}{wait 1}");
  EXPECT_EQ(run.state().playerRow, 2);
  EXPECT_EQ(run.state().playerCol, 3);
  EXPECT_EQ(run.cell(2, 3).ch, 2);
  // No start cell: every cell left is repainted from the map, black.
  EXPECT_EQ(run.cell(1, 1), (Cell{0, 0}));
  EXPECT_EQ(run.cell(1, 3), (Cell{0, 0}));
}

}  // namespace
}  // namespace qor::test
