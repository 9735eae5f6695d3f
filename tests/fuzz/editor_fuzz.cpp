// Any bytes as a stream of editor operations on a new world: every
// operation ends (libFuzzer's -timeout catches one that does not), its
// memory stays within a board's worth (-rss_limit_mb), and each board keeps
// at most one start cell.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "editor.h"

using namespace qor;

namespace {

// Walks the whole board, whose rows and columns count from 1, and adds one for each cell whose
// marker is 1.
int startCells(const tool::EditorDoc& d, int board) {
  int n = 0;
  for (int r = 1; r <= kBoardRows; ++r)
    for (int c = 1; c <= kBoardCols; ++c) n += d.world().at(board, r, c).marker == 1;
  return n;
}

}  // namespace

// The document and the clip live through the whole input, so each operation works on what earlier
// ones left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tool::EditorDoc d;
  tool::Block clip;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    const uint8_t arg = i + 1 < size ? data[i + 1] : 0;
    // Any byte gives a place counted from 1: the remainder picks the row, the quotient the column.
    // So 0 is row 1, column 1, and kBoardRows is row 1, column 2.
    const int r = 1 + arg % kBoardRows, c = 1 + (arg / kBoardRows) % kBoardCols;
    switch (b % 16) {
      case 0:
        // Steps run from -2 to 2 each way: 7 gives 0 and -1. The argument byte is not skipped, so
        // it is also the next operation.
        d.move(static_cast<int>(arg % 5) - 2, static_cast<int>(arg / 5 % 5) - 2);
        break;
      case 1:
        d.moveTo(r, c);
        ++i;
        break;
      case 2:
        // The string has 11 characters, so the index stops at 10 and never reaches its closing
        // zero.
        tool::EditorDoc::element(static_cast<char>("1234567890@"[arg % 11]), arg % 16, d.brush);
        ++i;
        break;
      case 3:
        d.brush.marker = d.brush.marker == 1 ? 0 : 1;
        break;
      case 4:
        d.place();
        break;
      case 5:
        d.paintAt(r, c);
        ++i;
        break;
      case 6:
        d.erase();
        break;
      case 7:
        d.fillRect(d.row, d.col, r, c);
        ++i;
        break;
      case 8:
        d.drawLine(d.row, d.col, r, c);
        ++i;
        break;
      case 9:
        d.floodFill();
        break;
      case 10:
        clip = d.copyBlock(d.row, d.col, r, c);
        ++i;
        break;
      case 11:
        // The clip may still be empty here, as a paste can come before the first copy.
        d.paste(clip);
        break;
      case 12:
        d.undo();
        break;
      case 13:
        d.redo();
        break;
      case 14:
        d.switchBoard();
        break;
      default:
        d.pick();
        break;
    }
    // Checked after every operation, so an abort points at the one that added the second start.
    for (int board = 1; board <= 2; ++board)
      if (startCells(d, board) > 1) {
        std::fprintf(stderr, "fuzz check failed: board %d has %d start cells\n", board,
                     startCells(d, board));
        std::abort();
      }
  }
  return 0;
}
