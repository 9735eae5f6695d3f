// Whole runs of the program on the headless host: start-up, the shell's
// screens and the main loop together, checked through the dumps.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/shell_helpers.h"

namespace qor::test {
namespace {

std::string readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Parses a .cells dump into a page.
Page readCells(const std::filesystem::path& p) {
  Page page{};
  std::istringstream in(readFile(p));
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      std::string field;
      in >> field;
      EXPECT_EQ(field.size(), 4u) << "row " << r + 1 << " col " << c + 1;
      const unsigned v = static_cast<unsigned>(std::stoul(field, nullptr, 16));
      page[r][c] = Cell{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)};
    }
  return page;
}

struct RunResult {
  int status = -1;
  Page screen{};
  std::string state;
};

// Runs build/qor in `dir` on a world file of 10869 zero bytes named W.QOR.
RunResult runQor(const TempDir& dir, const std::string& keys) {
  std::ofstream(dir.path() / "W.QOR", std::ios::binary) << std::string(10869, '\0');
  std::ofstream(dir.path() / "keys.txt", std::ios::binary) << keys;
  const std::string cmd = "cd '" + dir.path().string() + "' && '" QOR_BINARY_DIR "/qor' --frontend=headless" +
                          " --keys-file=keys.txt --screen-dump=F.cells --state-dump=F.json W.QOR";
  RunResult run;
  const int rc = std::system(cmd.c_str());
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  run.screen = readCells(dir.path() / "F.cells");
  run.state = readFile(dir.path() / "F.json");
  return run;
}

bool hasField(const std::string& json, const std::string& field, const std::string& value) {
  return json.find("\"" + field + "\": " + value) != std::string::npos;
}

// The MIDI name prompt, the key after the title, then the configuration:
// K, C, N for the music, Y for the speaker, and the last key.
const std::string kToPlay = "X{Enter} kcny ";

TEST(ScriptedRun, HelpCheatAndQuit) {
  TempDir dir;
  const RunResult run = runQor(dir, kToPlay + "H{Up}{Up}{Down}x{Enter}?beta1{Enter}Q");
  EXPECT_EQ(run.status, 0);
  for (const auto& [field, value] : {std::pair{"health", "1100"}, {"ammo", "100"}, {"gems", "100"},
                                     {"torches", "100"}, {"score", "1000"}, {"keyHeld", "[1, 1, 1, 1, 1, 1, 1]"},
                                     {"musicEnabled", "0"}, {"speakerEnabled", "1"}, {"helpTop", "5"}})
    EXPECT_TRUE(hasField(run.state, field, value)) << field << " " << value << " in\n" << run.state;
  const Page& p = run.screen;
  EXPECT_TRUE(textAt(p, 1, 1, "QOR Beta v 0.4.2", attr(15, 0)));
  EXPECT_TRUE(textAt(p, 7, 1, "MANY thanks to Kex for the Screen mode help that", attr(15, 0)));
  EXPECT_TRUE(textAt(p, 10, 1, "Comments/Questions?", attr(15, 0)));
  EXPECT_TRUE(textAt(p, 17, 1, "(Maybe...)", attr(1, 0)));
  EXPECT_TRUE(textAt(p, 19, 1, "Exiting.", attr(15, 0)));
  for (int row = 20; row <= 24; ++row) EXPECT_TRUE(textAt(p, row, 1, std::string(80, ' '), attr(15, 0)));
}

TEST(ScriptedRun, LeavingHelpDrawsTheBoardAgain) {
  TempDir dir;
  const RunResult run = runQor(dir, kToPlay + "H{Up}{Enter}");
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
