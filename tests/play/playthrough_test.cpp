// A whole play-through, through the main loop and its key dispatch: pick-ups, a
// key and its door, a shot that breaks a wall, and a crossing to the south.
#include <gtest/gtest.h>

#include "support/play_rig.h"

namespace qor::test {
namespace {

std::string times(int n, const std::string& key) {
  std::string s;
  for (int i = 0; i < n; ++i) s += key;
  return s;
}

TEST(Playthrough, PickUpsADoorAShotAndACrossing) {
  PlayRig r("{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right} {wait 1}" +
            times(22, "{Down}") + "{wait 1}");
  r.board(1, {"", " @agxhxkD     ~"});
  r.board(2, {"", "", "", "", "    @"});
  r.put(2, 1, 10, 'S', 7, 0);
  r.exits(0, 1, 0, 0);
  r.s().speakerEnabled = 1;
  r.runMainLoop();

  const GameState& s = r.s();
  EXPECT_EQ(s.ammo, 4);
  EXPECT_EQ(s.gems, 1);
  EXPECT_EQ(s.score, 10);
  EXPECT_EQ(s.health, 151);
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(s.key(k), 0) << "the key went into the door";
  for (int col : {3, 4, 6, 8, 9, 15}) EXPECT_TRUE(r.mapCellEmpty(1, 2, col)) << col;
  EXPECT_EQ(s.shotTime, 0);
  EXPECT_EQ(s.shotCol, 15) << "the shot broke the wall";

  EXPECT_EQ(s.exitWord, "South");
  EXPECT_EQ(s.boardNumber, 2);
  EXPECT_EQ(s.playerRow, 5);
  EXPECT_EQ(s.playerCol, 5);
  EXPECT_EQ(r.code(1, 10), 'S');
  EXPECT_EQ(r.code(5, 5), 2);
  EXPECT_EQ(r.text(7, 72, 5), " 151 ");
  EXPECT_EQ(r.text(8, 72, 3), " 4 ");
  EXPECT_EQ(r.text(11, 72, 4), " 10 ");
  EXPECT_EQ(r.text(4, 65, 11), std::string(11, ' ')) << "the loading notice is gone";
}

}  // namespace
}  // namespace qor::test
