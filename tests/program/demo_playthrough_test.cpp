// A scripted play-through of the real program on the bundled demo world: the
// ammunition by the start, two shots at the shaded wall of the treasure room
// below, a gem and a heart in that room, the light blue key in the garden
// maze (a gem on the way), the blue gatehouse door, and the way down through
// the gap in the bottom edge to the caves. The dumps are written only when
// the run ends, so the program runs once for each growing prefix of the
// script and both dumps are checked after every step.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "console/joined.h"
#include "support/game_run.h"
#include "support/program_run.h"
#include "world/glyphs.h"

namespace qor::test {
namespace {

// "8R 5L 1D" -> eight {Right}, five {Left}, one {Down}; "S" fires and lets a
// second pass so that the shot's flight ends before the next key.
std::string moves(const std::string& plan) {
  std::istringstream in(plan);
  std::string out;
  for (std::string t; in >> t;) {
    if (t == "S") {
      out += " {wait 1}";
      continue;
    }
    const char* key = t.back() == 'U'   ? "{Up}"
                      : t.back() == 'D' ? "{Down}"
                      : t.back() == 'L' ? "{Left}"
                                        : "{Right}";
    for (int i = std::stoi(t); i > 0; --i) out += key;
  }
  return out;
}

constexpr Cell kEmpty{0, 0};               // an emptied map cell, drawn again
constexpr Cell kPlayer{kFaceGlyph, 0x0F};  // the demo's start cell: white smiley on black
constexpr Cell kShotPath{32, 0x0F};        // a space left white on black by a shot
constexpr Cell kBreakable{kBreakableGlyph, 0x07};

struct Step {
  const char* what;
  const char* plan;
  int row, col;  // where the player stands afterwards
  int health, gems, score, ammo, blueKey;
  std::function<void(const ProgramRun&)> screen;  // the checks of this step's cells
};

TEST(DemoPlaythrough, GemHeartKeyDoorShotsAndCrossingAgreeInBothDumps) {
  TempDir dir;
  std::filesystem::copy_file(QOR_BINARY_DIR "/worlds/DEMO.QOR", dir.path() / "DEMO.QOR");

  const Step steps[] = {
      {"start", "", 13, 5, 100, 0, 0, 0, 0,
       [](const ProgramRun& r) {
         EXPECT_EQ(r.code(13, 13), kAmmoGlyph);  // the ammunition ahead
         EXPECT_EQ(r.cell(17, 8), kBreakable);
       }},
      {"ammunition", "8R", 13, 13, 100, 0, 0, 5, 0, {}},
      {"aim down", "5L 1D", 14, 8, 100, 0, 0, 5, 0,
       [](const ProgramRun& r) {
         EXPECT_EQ(r.cell(13, 13), kEmpty) << "the ammunition is gone from the map";
         EXPECT_EQ(r.word("moveWord"), "Down");
       }},
      {"shot breaks the wall", "S", 14, 8, 100, 0, 0, 4, 0,
       [](const ProgramRun& r) {
         EXPECT_EQ(r.cell(15, 8), kShotPath);
         EXPECT_EQ(r.cell(16, 8), kShotPath);
         EXPECT_EQ(r.cell(17, 8), kBreakable) << "the screen keeps the broken wall";
         EXPECT_EQ(r.cell(18, 8), kEmpty);
         EXPECT_EQ(r.number("shotRow"), 17) << "the origin moved onto the broken cell";
         EXPECT_EQ(r.number("shotCol"), 8);
         EXPECT_EQ(r.number("shotTime"), 0);
       }},
      {"second shot stops there", "S", 14, 8, 100, 0, 0, 3, 0,
       [](const ProgramRun& r) {
         EXPECT_EQ(r.cell(17, 8), kBreakable);
         EXPECT_EQ(r.cell(18, 8), kEmpty) << "nothing flew beyond the wall";
         EXPECT_EQ(r.number("shotRow"), 17);
         EXPECT_EQ(r.number("shotStep"), 3);
         EXPECT_EQ(r.number("shotTime"), 0);
       }},
      {"through the broken wall", "4D", 18, 8, 100, 0, 0, 3, 0,
       [](const ProgramRun& r) {
         EXPECT_EQ(r.cell(17, 8), kEmpty) << "the broken wall, drawn from the map";
         EXPECT_EQ(r.cell(15, 8), kEmpty);
       }},
      {"gem", "1D 1L", 19, 7, 101, 1, 10, 3, 0, {}},
      {"heart", "2L", 19, 5, 151, 1, 10, 3, 0,
       [](const ProgramRun& r) {
         EXPECT_EQ(r.cell(19, 7), kEmpty) << "the gem is gone from the map";
         EXPECT_EQ(r.code(19, 3), 4) << "the gem not walked on stays";
       }},
      {"key, over a gem in the maze", "3R 2U 6U 10R 2U 5L 1U 2L 1U 3L 1U 2L 1U 2L 2U 1L", 3, 3, 152,
       2, 20, 3, 1,
       [](const ProgramRun& r) {
         EXPECT_EQ(r.cell(19, 5), kEmpty) << "the heart is gone from the map";
         EXPECT_EQ(r.cell(9, 13), kEmpty) << "the maze's gem too";
         EXPECT_EQ(r.cell(12, 74), (Cell{kKeyGlyph, 0x19})) << "slot 2 on the sidebar, light blue";
       }},
      {"door", "1R 2D 2R 1D 2R 1D 3R 1D 2R 1D 6R 2D 11R 7D", 18, 30, 152, 2, 20, 3, 0,
       [](const ProgramRun& r) {
         EXPECT_EQ(r.cell(3, 3), kEmpty) << "the key is gone from the map";
         EXPECT_EQ(r.cell(12, 74), (Cell{32, 0x1F})) << "the key was used up";
       }},
      {"to the edge", "5D", 23, 30, 152, 2, 20, 3, 0,
       [](const ProgramRun& r) {
         EXPECT_EQ(r.cell(18, 30), kEmpty) << "the opened door is gone from the map";
         EXPECT_EQ(r.cell(18, 26).ch, kShadeWallGlyph) << "its walls stay";
         EXPECT_EQ(r.word("exitWord"), "");
       }},
      {"crossing south", "1D", 3, 30, 152, 2, 20, 3, 0,
       [](const ProgramRun& r) {
         EXPECT_EQ(r.number("boardNumber"), 2);
         EXPECT_EQ(r.word("exitWord"), "South");
         EXPECT_EQ(r.cell(1, 45), kEmpty) << "the caves' top edge has its gap here";
         EXPECT_EQ(r.cell(1, 30).ch, kSolidWallGlyph);
         EXPECT_EQ(r.code(4, 2), kShadeWallGlyph);
       }},
  };

  std::string script = startKeys(true);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    script += moves(step.plan);
    const ProgramRun r = runProgram(dir, "DEMO", script);
    ASSERT_EQ(r.status, 0) << dir.read("err.txt");

    EXPECT_EQ(r.number("playerRow"), step.row);
    EXPECT_EQ(r.number("playerCol"), step.col);
    EXPECT_EQ(r.cell(step.row, step.col), kPlayer);
    EXPECT_EQ(r.number("health"), step.health);
    EXPECT_EQ(r.number("gems"), step.gems);
    EXPECT_EQ(r.number("score"), step.score);
    EXPECT_EQ(r.number("ammo"), step.ammo);
    EXPECT_EQ(r.list("keyHeld"), (std::vector<double>{0, double(step.blueKey), 0, 0, 0, 0, 0}));
    if (std::string(step.what) != "crossing south") {
      EXPECT_EQ(r.number("boardNumber"), 1);
    }
    // The sidebar shows the same counters as the state.
    EXPECT_EQ(r.text(7, 72, 5), joined(" ", std::to_string(step.health), " "));
    EXPECT_EQ(r.text(8, 72, 3), joined(" ", std::to_string(step.ammo), " "));
    EXPECT_EQ(r.text(10, 72, 3), joined(" ", std::to_string(step.gems), " "));
    EXPECT_EQ(r.text(11, 72, 2 + static_cast<int>(std::to_string(step.score).size())),
              joined(" ", std::to_string(step.score), " "));
    if (step.screen) step.screen(r);
  }
}

}  // namespace
}  // namespace qor::test
