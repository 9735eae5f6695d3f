#pragma once
// Runs the real program (build/qor) on the headless host in a folder and
// reads back what it leaves: the exit status, the screen dump (.cells) and
// the state dump (JSON).
#include <filesystem>
#include <string>
#include <vector>

#include "console/text_screen.h"
#include "support/temp_dir.h"

namespace qor::test {

struct ProgramRun {
  int status = -1;
  Page screen{};
  std::string state;  // the JSON text of the state dump

  Cell cell(int row, int col) const { return screen[row - 1][col - 1]; }
  int code(int row, int col) const { return cell(row, col).ch; }
  // CP437 bytes of `length` cells from (row, col).
  std::string text(int row, int col, int length) const;

  // One field of the state dump: a number, a text (without its quotes) or
  // a list of numbers. A field that is missing fails the test and gives
  // NaN, "<missing>" or an empty list.
  double number(const std::string& field) const;
  std::string word(const std::string& field) const;
  std::vector<double> list(const std::string& field) const;
};

// Runs `build/qor --frontend=headless ARGS` in `dir` with the key script
// `keys` (written to keys.txt there), dumping to F.cells and F.json. Its
// settings file is DIR/config/qor/qor.conf.
ProgramRun runProgram(const TempDir& dir, const std::string& args, const std::string& keys);

// Parses a .cells dump: 25 lines of 80 "CCAA" hex fields.
Page readCells(const std::filesystem::path& file);

}  // namespace qor::test
