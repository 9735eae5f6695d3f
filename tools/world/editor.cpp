// The board editor's document (editor.h).
#include "editor.h"

#include "world/glyphs.h"
#include "world/rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "frontend/media/output_file.h"
#include "world/world_input.h"
#include "world/world_source.h"

namespace qor::tool {

namespace {

WorldFile emptyWorld() {
  // Only the header and the flag are set; all else keeps the defaults of WorldFile. The copy takes
  // kWorldHeaderSize characters, so that constant must not outgrow the literal.
  WorldFile w;
  const char* header = "QORWORLD";
  std::copy(header, header + kWorldHeaderSize, w.header.begin());
  w.flag = 'L';
  return w;
}

// The built-in legend's cell for a character of a world source.
CellRecord legendCell(char32_t ch) {
  for (const LegendEntry& e : builtInLegend())
    if (e.ch == ch) return e.cell;
  // A character the legend lacks gives a default cell, not an error.
  return CellRecord{};
}

}  // namespace

std::vector<std::pair<int, int>> lineCells(int r1, int c1, int r2, int c2) {
  std::vector<std::pair<int, int>> out;
  const int dr = std::abs(r2 - r1), dc = std::abs(c2 - c1);
  const int sr = r1 < r2 ? 1 : -1, sc = c1 < c2 ? 1 : -1;
  // `err` weighs column steps against row steps. From (1,1) to (2,3) it starts at 2 - 1 = 1: the
  // first round moves the column only, to (1,2), the second moves both, to (2,3).
  int err = dc - dr, r = r1, c = c1;
  for (;;) {
    out.push_back({r, c});
    if (r == r2 && c == c2) break;
    // Taken once for both tests, so that the change to `err` in the first cannot sway the second;
    // when both pass, the step is diagonal.
    const int e2 = 2 * err;
    if (e2 > -dr) {
      err -= dr;
      c += sc;
    }
    if (e2 < dc) {
      err += dc;
      r += sr;
    }
  }
  return out;
}

// `saved_` copies `world_`, which works because `world_` is declared first in the class. A new
// document thus starts unmodified.
EditorDoc::EditorDoc() : world_(emptyWorld()), saved_(world_) {}
EditorDoc::EditorDoc(const WorldFile& world) : world_(world), saved_(world) {}

void EditorDoc::move(int dr, int dc) { moveTo(row + dr, col + dc); }

void EditorDoc::moveTo(int r, int c) {
  row = std::clamp(r, 1, kBoardRows);
  col = std::clamp(c, 1, kBoardCols);
}

// A step is a copy of the whole world from before the change, so this must run before the first
// put. A new step also ends the chance to redo.
void EditorDoc::begin() {
  undo_.push_back(world_);
  redo_.clear();
  joinNext_ = false;
}

void EditorDoc::end() {
  // A step that changed nothing is no step.
  if (!undo_.empty() && undo_.back() == world_) undo_.pop_back();
}

// Cells off the board are dropped silently; paste relies on this to cut a block at the edge. It
// records no undo itself, so callers open a step first.
void EditorDoc::put(int r, int c, const CellRecord& cell) {
  if (r < 1 || r > kBoardRows || c < 1 || c > kBoardCols) return;
  // One start cell a board: placing one moves it.
  if (cell.marker == 1)
    for (int rr = 1; rr <= kBoardRows; ++rr)
      for (int cc = 1; cc <= kBoardCols; ++cc) {
        // The built-in start cell is emptied whole, while a cell of another look that carries the
        // marker keeps its look and loses only the marker.
        CellRecord& other = world_.at(board, rr, cc);
        if (other.marker != 1) continue;
        if (other == legendCell(U'@'))
          other = CellRecord{};
        else
          other.marker = 0;
      }
  // Must come after the sweep above: a start cell placed on itself has just been cleared there and
  // has to be written back.
  if (world_.at(board, r, c) == cell) return;
  world_.at(board, r, c) = cell;
}

void EditorDoc::place() { placeAt(row, col); }

void EditorDoc::placeAt(int r, int c) {
  // Not ended here: a drag that follows joins this step.
  begin();
  put(r, c, brush);
  joinNext_ = true;
}

// Undo, redo and the steps of other tools clear joinNext_, so a stroke after one of them opens its
// own step. A placeAt followed by three paintAt calls is undone at once.
void EditorDoc::paintAt(int r, int c) {
  if (!joinNext_) begin();
  put(r, c, brush);
  joinNext_ = true;
}

void EditorDoc::putCell(int r, int c, const CellRecord& cell, bool newStep) {
  if (newStep || !joinNext_) begin();
  put(r, c, cell);
  joinNext_ = true;
}

void EditorDoc::erase() {
  begin();
  put(row, col, CellRecord{});
  end();
}

void EditorDoc::fillRect(int r1, int c1, int r2, int c2) {
  begin();
  // The corners may come in any order. With a start cell as brush each put takes the marker from
  // the one before, so the last cell, bottom right, ends up with it.
  for (int r = std::min(r1, r2); r <= std::max(r1, r2); ++r)
    for (int c = std::min(c1, c2); c <= std::max(c1, c2); ++c) put(r, c, brush);
  end();
}

void EditorDoc::outlineRect(int r1, int c1, int r2, int c2) {
  begin();
  const int top = std::min(r1, r2), bottom = std::max(r1, r2);
  const int left = std::min(c1, c2), right = std::max(c1, c2);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      if (r == top || r == bottom || c == left || c == right) put(r, c, brush);
  end();
}

void EditorDoc::drawLine(int r1, int c1, int r2, int c2) {
  begin();
  for (const auto& [r, c] : lineCells(r1, c1, r2, c2)) put(r, c, brush);
  end();
}

void EditorDoc::floodFill() {
  // A copy, not a reference: the cell under the cursor is overwritten during the fill, and the
  // others are still compared with its old value.
  const CellRecord target = here();
  // A start cell in the brush goes to the cell under the cursor only.
  CellRecord fill = brush;
  const bool start = fill.marker == 1;
  if (start) fill.marker = 0;
  if (target == brush) return;
  begin();
  // Each cell is taken at most once, whatever the brush: the work and the
  // memory are bounded by the board's 23 x 59 cells.
  std::vector<bool> seen(static_cast<size_t>(kBoardRows * kBoardCols), false);
  std::vector<std::pair<int, int>> todo = {{row, col}};
  while (!todo.empty()) {
    const auto [r, c] = todo.back();
    todo.pop_back();
    // Neighbours are pushed unchecked, so this test must come before the index is worked out from
    // them.
    if (r < 1 || r > kBoardRows || c < 1 || c > kBoardCols) continue;
    const size_t at = static_cast<size_t>((r - 1) * kBoardCols + (c - 1));
    // `seen` is needed because `fill` can equal `target`: a wall brush with the start marker, used
    // on plain walls, fills with plain walls, and without it the loop would never end.
    if (seen[at] || !(world_.at(board, r, c) == target)) continue;
    seen[at] = true;
    put(r, c, fill);
    todo.insert(todo.end(), {{r + 1, c}, {r - 1, c}, {r, c + 1}, {r, c - 1}});
  }
  if (start) put(row, col, brush);
  end();
}

Block EditorDoc::copyBlock(int r1, int c1, int r2, int c2) const {
  Block b;
  const int top = std::min(r1, r2), left = std::min(c1, c2);
  // Both corners belong to the block, hence the 1: rows 2 to 4 make 3. Both must lie on the board,
  // as no check is made here.
  b.rows = std::abs(r2 - r1) + 1;
  b.cols = std::abs(c2 - c1) + 1;
  for (int r = 0; r < b.rows; ++r)
    for (int c = 0; c < b.cols; ++c) b.cells.push_back(cellAt(top + r, left + c));
  return b;
}

void EditorDoc::paste(const Block& block) {
  if (block.cells.empty()) return;
  begin();
  for (int r = 0; r < block.rows; ++r)
    for (int c = 0; c < block.cols; ++c)
      put(row + r, col + c, block.cells[static_cast<size_t>(r * block.cols + c)]);
  end();
}

void EditorDoc::toggleExit(Edge edge) {
  // No end() is needed, since the byte always changes. Any open value closes to 0 and opens again
  // as 1, so only undo brings back a 5.
  begin();
  uint8_t& e = world_.exits[edge];
  e = e ? 0 : 1;
}

void EditorDoc::replaceWorld(const WorldFile& world) {
  begin();
  world_ = world;
  end();
}

bool EditorDoc::undo() {
  if (undo_.empty()) return false;
  // The present world is kept before it is overwritten, so that redo can return to it.
  redo_.push_back(world_);
  world_ = undo_.back();
  undo_.pop_back();
  joinNext_ = false;
  return true;
}

bool EditorDoc::redo() {
  if (redo_.empty()) return false;
  // Pushed directly, not through begin(), which would clear the very list being read.
  undo_.push_back(world_);
  world_ = redo_.back();
  redo_.pop_back();
  joinNext_ = false;
  return true;
}

bool EditorDoc::element(char key, int colour, CellRecord& out) {
  // Keeps the letter within sixteen: colour 4 gives the key "e" and the door "E", and 17 wraps to
  // 1, "b".
  colour &= 15;
  switch (key) {
    case '1':
      out = legendCell(U'#');
      return true;
    case '2':
      out = legendCell(U'%');
      return true;
    case '3':
      out = legendCell(U'&');
      return true;
    case '4':
      out = legendCell(U':');
      return true;
    case '5':
      out = legendCell(U'+');
      return true;
    case '6':
      out = legendCell(U'*');
      return true;
    case '7':
      out = legendCell(U'!');
      return true;
    case '8':
      out = legendCell(U'=');
      return true;
    case '9':
      out = legendCell(static_cast<char32_t>(U'a' + colour));
      return true;
    case '0':
      out = legendCell(static_cast<char32_t>(U'A' + colour));
      return true;
    case '@':
      out = legendCell(U'@');
      return true;
    default:
      return false;
  }
}

int EditorDoc::brushColour() const {
  // The mask drops the blink: a foreground of 20 gives 4.
  return brush.glyph == kDoorGlyph ? brush.bg & 15 : brush.fg & 15;
}

WorldFile withStartAt(const WorldFile& world, int board, int row, int col) {
  WorldFile w = world;
  // The player looks as the board's own start cell (the one a draw puts
  // them on), which the game shows blank once they have left it.
  CellRecord start = legendCell(U'@');
  int sr = 0, sc = 0;
  // The search reads the untouched `world` while the changes go to `w`. The winning start cell
  // lends its look and is then emptied.
  if (rules::winningStartCell([&](int r, int c) { return world.at(board, r, c).marker; }, sr, sc)) {
    start = world.at(board, sr, sc);
    w.at(board, sr, sc) = CellRecord{};
  }
  for (int r = 1; r <= kBoardRows; ++r)
    for (int c = 1; c <= kBoardCols; ++c)
      if (w.at(board, r, c).marker == 1) w.at(board, r, c).marker = 0;
  // Written last, or the loop above would strip its marker. It also restores the cell when the
  // chosen place is the old start itself.
  w.at(board, row, col) = start;
  return w;
}

std::string withWorldExtension(const std::string& name) {
  return namesWorldFile(name) || namesWorldSource(name) ? name : name + ".QOR";
}

std::string playCommand(const std::string& path) {
  // The game adds ".QOR" itself and finds the file in any case.
  std::string name = path;
  if (namesWorldFile(name)) name.resize(name.size() - 4);
  const bool plain = !name.empty() && name.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789._/+-") == std::string::npos;
  // A name that begins with "-" would be read as an option, so it goes on to the quoted form
  // behind "-- ".
  if (plain && name[0] != '-') return "qor " + name;
  std::string quoted = "'";
  // A quote inside the name closes the quoting, adds an escaped quote and opens it again: it's
  // becomes 'it'\''s'.
  for (const char ch : name) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return "qor " + (name[0] == '-' ? std::string("-- ") : std::string()) + quoted + "'";
}

bool saveAtomically(const std::string& path, const std::string& bytes, std::string& error,
                    bool backup) {
  // Only a regular file is replaced (a link is followed to the file it
  // names): never a folder, a device or a FIFO, which a plain write would
  // turn into a regular file (/dev/null, for root).
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = "cannot save as " + path + ": " +
            (S_ISDIR(st.st_mode) ? "it is a folder" : "it is a device or FIFO, not a file");
    return false;
  }
  // Reached with a regular file or when stat fails, as it does for a new name; open() then reports
  // what stands in the way.
  OutputFile out;
  if (!out.open(path, error)) return false;
  out.write(bytes.data(), bytes.size());  // commit names a failure
  // The old file stays as FILE~ (the file a link names, beside it).
  return out.commit(error, backup ? out.target() + "~" : "");
}

const char* PlayInventory::counterName(int i) {
  // The order must match the indexes in applyInventory. `i` is not checked and must be 0 to 3.
  static const char* const kNames[kCounters] = {"Health", "Ammo", "Torches", "Gems"};
  return kNames[i];
}

void applyInventory(const PlayInventory& inventory, GameState& s) {
  s.health = static_cast<float>(inventory.counters[0]);
  s.ammo = static_cast<float>(inventory.counters[1]);
  s.torches = static_cast<float>(inventory.counters[2]);
  s.gems = static_cast<float>(inventory.counters[3]);
  // The game's keys count from 1, the array from 0. A key not held is set to 0 too, so nothing
  // from before stays.
  for (int k = 1; k <= 7; ++k) s.key(k) = inventory.keys[static_cast<size_t>(k - 1)] ? 1.0f : 0.0f;
}

}  // namespace qor::tool
