#pragma once
// The board editor's document: a world being edited, the cursor, the brush
// (the cell that Space places) and the drawing tools, with undo and redo
// without limit. The screen and the keys are in editor_app.cpp.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "world/game_state.h"
#include "world/world_file.h"

namespace qor::tool {

// The cells of Bresenham's line between two cells, both ends included, in
// order from the first.
std::vector<std::pair<int, int>> lineCells(int r1, int c1, int r2, int c2);

struct Block {
  int rows = 0, cols = 0;
  std::vector<CellRecord> cells;  // row by row
};

class EditorDoc {
 public:
  EditorDoc();
  explicit EditorDoc(const WorldFile& world);

  const WorldFile& world() const { return world_; }
  // Changed since it was opened or saved: undoing back to that state is
  // no change.
  bool modified() const { return !(world_ == saved_); }
  void markSaved() { saved_ = world_; }

  int board = 1;  // 1 north, 2 south
  int row = 1, col = 1;
  CellRecord brush{219, 7, 0, 0};

  const CellRecord& cellAt(int r, int c) const { return world_.at(board, r, c); }
  const CellRecord& here() const { return cellAt(row, col); }

  void move(int dr, int dc);
  void moveTo(int r, int c);

  // Every change is one step of undo.
  void place();                // the brush at the cursor
  void placeAt(int r, int c);  // the brush at a cell
  void paintAt(int r, int c);  // the brush at a cell, joined to the last step (a drag)
  // Any cell at a cell: a new step, or joined to the last (a draw stroke,
  // a text typed).
  void putCell(int r, int c, const CellRecord& cell, bool newStep);
  void erase();  // an empty cell at the cursor
  void fillRect(int r1, int c1, int r2, int c2);
  void outlineRect(int r1, int c1, int r2, int c2);  // its edge cells only
  void drawLine(int r1, int c1, int r2, int c2);
  void floodFill();  // the 4-connected run of cells like the one under the cursor
  Block copyBlock(int r1, int c1, int r2, int c2) const;
  void paste(const Block& block);  // its top-left corner at the cursor, cut at the board's edge
  void toggleExit(Edge edge);
  void replaceWorld(const WorldFile& world);  // all of it, as one step (a rescue opened)
  void switchBoard() { board = 3 - board; }
  void pick() { brush = here(); }

  bool undo();
  bool redo();
  size_t undoDepth() const { return undo_.size(); }

  // The brush of an element: 1..9 and 0 as on the number keys, '@' the
  // start cell; keys and doors take `colour` (0..15). False for other keys.
  static bool element(char key, int colour, CellRecord& out);
  // The colour a key or door made now would have: the brush's door colour
  // (its background) or its foreground.
  int brushColour() const;

 private:
  void begin();  // a new undo step
  void end();    // its end: dropped when nothing changed
  void put(int r, int c, const CellRecord& cell);

  WorldFile world_;
  WorldFile saved_;  // as it was opened or last saved
  bool joinNext_ = false;
  std::vector<WorldFile> undo_, redo_;
};

// The world with the player's start cell on `board` at (row, col) in place
// of what was there, in the look of the board's start cell (a white face
// where it has none); that cell is left empty, as the game shows it once
// the player has left it, and every other start cell of the board loses
// its marker.
WorldFile withStartAt(const WorldFile& world, int board, int row, int col);

// What play from here starts with: the counters and the keys held. By
// default what a game starts with.
struct PlayInventory {
  static constexpr int kCounters = 4;  // health, ammunition, torches, gems
  static constexpr int kLargest = 99999;
  std::array<int, kCounters> counters{100, 0, 0, 0};
  std::array<bool, 7> keys{};  // keys 1..7 at [0]..[6]
  static const char* counterName(int i);
  // Lines 0..3 the counters, 4..10 the keys.
  static constexpr int kLines = kCounters + 7;
};
// Puts the inventory into a record set to its initial values.
void applyInventory(const PlayInventory& inventory, GameState& s);

// The name a world is saved under so that the game finds it: ".QOR" added
// to a name that ends in neither ".QOR" nor ".world" (in any case).
std::string withWorldExtension(const std::string& name);
// The command that plays the world file or source at `path`, as an author
// types it: "qor COPY", "qor mine.world", "qor 'my worlds/W'".
std::string playCommand(const std::string& path);

// Writes `bytes` to `path` as one step: a temporary file in the same
// folder, flushed to the disk, then renamed over the file; the old file is
// kept as `path~` when `backup` (else an existing `path~` stays as it is).
// False with `error` set; the old file is then untouched.
// The environment variable QOR_EDIT_SAVE_HOOK=abort makes it die between
// the write and the rename (for tests).
bool saveAtomically(const std::string& path, const std::string& bytes, std::string& error,
                    bool backup = true);

}  // namespace qor::tool
