// Whole runs of the program on the headless host: start-up, the shell's
// screens and the main loop together, checked through the dumps.

#include "support/program_run.h"
#include "support/shell_helpers.h"

namespace qor::test {
namespace {

// Runs build/qor in `dir` on a world file of 10869 zero bytes named W.QOR.
ProgramRun runQor(const TempDir& dir, const std::string& keys) {
  dir.write("W.QOR", std::string(10869, '\0'));
  return runProgram(dir, "W.QOR", keys);
}

bool hasField(const std::string& json, const std::string& field, const std::string& value) {
  return json.find("\"" + field + "\": " + value) != std::string::npos;
}

// The MIDI name prompt, the key after the title, then the configuration:
// K, C, N for the music, Y for the speaker, and the last key.
const std::string kToPlay = "X{Enter} kcny ";

TEST(ScriptedRun, HelpCheatAndQuit) {
  TempDir dir;
  const ProgramRun run = runQor(dir, kToPlay + "H{Up}{Up}{Down}x{Enter}?beta1{Enter}Q");
  EXPECT_EQ(run.status, 0);
  for (const auto& [field, value] : {std::pair{"health", "1100"},
                                     {"ammo", "100"},
                                     {"gems", "100"},
                                     {"torches", "100"},
                                     {"score", "1000"},
                                     {"keyHeld", "[1, 1, 1, 1, 1, 1, 1]"},
                                     {"musicEnabled", "0"},
                                     {"speakerEnabled", "1"},
                                     {"helpTop", "5"}})
    EXPECT_TRUE(hasField(run.state, field, value)) << field << " " << value << " in\n" << run.state;
  const Page& p = run.screen;
  EXPECT_TRUE(textAt(p, 1, 1, "QOR Beta v 0.4.2", attr(15, 0)));
  EXPECT_TRUE(textAt(p, 7, 1, "MANY thanks to Kex for the Screen mode help that", attr(15, 0)));
  EXPECT_TRUE(textAt(p, 10, 1, "Comments/Questions?", attr(15, 0)));
  EXPECT_TRUE(textAt(p, 17, 1, "(Maybe...)", attr(1, 0)));
  EXPECT_TRUE(textAt(p, 19, 1, "Exiting.", attr(15, 0)));
  for (int row = 20; row <= 24; ++row)
    EXPECT_TRUE(textAt(p, row, 1, std::string(80, ' '), attr(15, 0)));
}

TEST(ScriptedRun, LeavingHelpDrawsTheBoardAgain) {
  TempDir dir;
  const ProgramRun run = runQor(dir, kToPlay + "H{Up}{Enter}");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(hasField(run.state, "boardDrawn", "1"));
  const Page& p = run.screen;
  // No trace of the window: the board of zeros and the sidebar again.
  for (int row = 3; row <= 21; ++row)
    for (int col = 6; col <= 54; ++col)
      EXPECT_EQ(p[row - 1][col - 1].attr >> 4, 0) << row << "," << col;
  EXPECT_TRUE(textAt(p, 2, 63, "      QOR      ", attr(0, 7)));
}

}  // namespace
}  // namespace qor::test
